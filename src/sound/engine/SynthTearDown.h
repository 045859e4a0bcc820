#pragma once

#include <fluidsynth.h>

// Every synthesizer of the program (the playing one, the loader's, the reading ahead's, the
// silent one that finds a song's presets, the loudness meter's) goes the same way with the
// settings it was made of: the synthesizer first, since it reads them to its end. Either may
// be none; both are left none.
inline void deleteSynth(fluid_synth_t*& synth, fluid_settings_t*& settings)
{
    if (synth)
        delete_fluid_synth(synth);
    if (settings)
        delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
}
