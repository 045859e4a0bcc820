#include "VoiceLevels.h"

#include <algorithm>
#include <cmath>

namespace {

double decibels(float gain)
{
    return 20.0 * std::log10(std::max(gain, 1e-6f));
}

// FluidSynth adds a voice's generator offsets (fluid_voice_gen_incr) in centibels to what the
// SoundFont and the modulators give, and clips the sum to 0..1440 cB (144 dB).
double attenuationOf(double dB)
{
    return std::clamp(10.0 * (VoiceLevels::kHeadroomDB - dB), 0.0, 1440.0);
}

} // namespace

float VoiceLevels::headroom()
{
    return float(std::pow(10.0, kHeadroomDB / 20.0));
}

VoiceLevels::VoiceLevels(fluid_synth_t* synth, double sampleRate)
    : m_synth(synth), m_rate(sampleRate),
      m_voices(size_t(std::max(fluid_synth_get_polyphony(synth), 1)) + 1)
{}

void VoiceLevels::songStarts(float gain)
{
    m_songFrom = m_newest;
    m_dB = m_targetDB = decibels(gain);
    m_appliedCb = attenuationOf(m_dB);
}

void VoiceLevels::glideTo(float gain)
{
    m_targetDB = decibels(gain);
    m_dBPerFrame = std::abs(m_targetDB - m_dB) / (kGlideSeconds * m_rate);
}

void VoiceLevels::voicesStarted()
{
    m_newest = attenuate(m_newest, m_appliedCb);
}

void VoiceLevels::beforeBlock(int frames)
{
    if (!gliding() || !m_synth)
        return;
    const double most = m_dBPerFrame * frames;
    m_dB += std::clamp(m_targetDB - m_dB, -most, most);
    const double cB = attenuationOf(m_dB);
    attenuate(m_songFrom, cB - m_appliedCb);
    m_appliedCb = cB;
}

long long VoiceLevels::attenuate(long long newerThan, double cB)
{
    if (!m_synth)
        return newerThan;
    fluid_synth_get_voicelist(m_synth, m_voices.data(), int(m_voices.size()) - 1, -1);
    long long newest = newerThan;
    for (fluid_voice_t* v : m_voices) {
        if (!v)
            break;
        const long long id = fluid_voice_get_id(v);
        if (id <= newerThan)
            continue;
        newest = std::max(newest, id);
        if (cB != 0) {
            fluid_voice_gen_incr(v, GEN_ATTENUATION, float(cB));
            fluid_voice_update_param(v, GEN_ATTENUATION);
        }
    }
    // FluidSynth hands a voice's changes to its renderer only as a call into the synthesizer
    // returns (FluidSynth 2.3, fluid_synth_api_exit); without one they would wait for the next
    // event, the last note of a chord sounding unchanged until then.
    fluid_synth_get_gain(m_synth);
    return std::max(newest, m_newest);
}

float VoiceLevels::gain() const
{
    return float(std::pow(10.0, m_dB / 20.0));
}

float VoiceLevels::target() const
{
    return float(std::pow(10.0, m_targetDB / 20.0));
}
