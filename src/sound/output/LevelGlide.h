#pragma once

#include <algorithm>
#include <cmath>

// Multiplies a period's buffers by a gain that goes straight from `from` to `to` across it, so
// that a change of gain has no step in it.
inline void rampGain(float* const* buffers, int count, int len, float from, float to)
{
    if (from == 1.0f && to == 1.0f)
        return;
    const float step = (to - from) / float(std::max(len, 1));
    for (int b = 0; b < count; ++b) {
        float gain = from;
        for (int i = 0; i < len; ++i, gain += step)
            buffers[b][i] *= gain;
    }
}

// A gain over a whole output, taken at once (across the next period, not between two) or
// glided to in a straight line of decibels over kGlideSeconds, period by period, so that it
// comes without a step a listener hears. The engine sets each song's level on its voices
// instead (VoiceLevels, the same glide); the loudness benchmark hears one song at a time
// through this.
class LevelGlide
{
public:
    static constexpr double kGlideSeconds = 1.5;

    void jumpTo(float gain)
    {
        if (m_jumpFrom == 0) // two jumps before a period: from what was heard
            m_jumpFrom = this->gain();
        m_dB = m_targetDB = decibels(gain);
        m_dBPerFrame = 0;
    }
    void glideTo(float gain, double sampleRate)
    {
        m_targetDB = decibels(gain);
        m_dBPerFrame = std::abs(m_targetDB - m_dB) / (kGlideSeconds * sampleRate);
    }
    // The next len frames of buffers, the gain moving on as it goes.
    void apply(float* const* buffers, int count, int len)
    {
        const float from = m_jumpFrom > 0 ? m_jumpFrom : linear(m_dB);
        const double most = m_dBPerFrame * len;
        m_dB += std::clamp(m_targetDB - m_dB, -most, most);
        rampGain(buffers, count, len, from, linear(m_dB));
        m_jumpFrom = 0;
    }
    // The gain reached, or taken at a jump.
    float gain() const { return linear(m_dB); }
    bool gliding() const { return m_dB != m_targetDB; }

private:
    static double decibels(float gain) { return 20.0 * std::log10(std::max(gain, 1e-6f)); }
    static float linear(double dB) { return dB == 0.0 ? 1.0f : float(std::pow(10.0, dB / 20.0)); }

    double m_dB = 0, m_targetDB = 0, m_dBPerFrame = 0;
    float m_jumpFrom = 0; // the gain before a jump, until the period that ramps from it; 0: none
};
