#pragma once

#include <fluidsynth.h>

// One period of a synthesizer into a driver's buffers: with no effects buffers of the driver's
// own (nfx 0), reverb and chorus are mixed into the dry pair, as every driver the program
// offers gets them. Buffers are added to, as fluid_synth_process does.
inline int synthesize(fluid_synth_t* synth, int len, int nfx, float* fx[], int nout, float* out[])
{
    if (nfx == 0) {
        float* dry[4] = {out[0], out[1], out[0], out[1]};
        return fluid_synth_process(synth, len, 4, dry, nout, out);
    }
    return fluid_synth_process(synth, len, nfx, fx, nout, out);
}
