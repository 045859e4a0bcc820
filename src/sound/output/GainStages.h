#pragma once

#include "LevelGlide.h" // rampGain
#include "OutputLimiter.h"

// Every gain the music goes through on its way out of the synthesizer, in their order (each
// song's own level, evening it out to the others, is set on its voices before: VoiceLevels):
//   1. the volume: the synthesizer renders at the default volume's gain (synth.gain, with
//      VoiceLevels' headroom taken back on each voice), and this stage takes it to the volume
//      chosen, reverb and chorus with the notes, so that a new volume is heard as soon as the
//      output lets it;
//   2. the fade of a loop's last pass;
//   3. the limiter, which keeps the mix under full scale.
// Stages 1 and 2 move block by block, each change ramped across its block; the limiter runs
// over each period as a whole. Audio thread, or the engine's mutex held.
class GainStages
{
public:
    explicit GainStages(double sampleRate = 44100) : m_limiter(sampleRate) {}

    // The volume's gain against the synthesizer's own, from the next block on.
    void setVolume(float gain) { m_volumeTo = gain; }
    float volume() const { return m_volumeTo; }

    // A fading song's gain from the next block on, 1.0 to 0.0; resetFade goes back to full at
    // once.
    void fadeTo(float gain) { m_fadeTo = gain; }
    void resetFade() { m_fadeFrom = m_fadeTo = 1.0f; }

    // Stages 1 and 2 over one block of the driver's buffers (effects buffers of a driver's own
    // move with the dry ones).
    void applyToBlock(int nfx, float* fx[], int nout, float* out[], int len)
    {
        rampGain(out, nout, len, m_volumeFrom, m_volumeTo);
        rampGain(fx, nfx, len, m_volumeFrom, m_volumeTo);
        m_volumeFrom = m_volumeTo;
        rampGain(out, nout, len, m_fadeFrom, m_fadeTo);
        rampGain(fx, nfx, len, m_fadeFrom, m_fadeTo);
        m_fadeFrom = m_fadeTo;
    }
    // Stage 3 over a whole period of the dry pair.
    void limit(int nout, float* out[], int len)
    {
        if (nout >= 2)
            m_limiter.process(out[0], out[1], len);
    }

private:
    float m_volumeFrom = 1.0f, m_volumeTo = 1.0f;
    float m_fadeFrom = 1.0f, m_fadeTo = 1.0f;
    OutputLimiter m_limiter;
};
