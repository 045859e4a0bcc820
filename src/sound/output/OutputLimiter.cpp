#include "OutputLimiter.h"

#include <algorithm>
#include <cmath>

namespace {
// Long enough not to follow the waveform of a bass note, short enough that the song comes back
// to its own level between loud passages.
constexpr double kHoldSeconds = 0.010;
constexpr double kReleaseSeconds = 0.150;
} // namespace

OutputLimiter::OutputLimiter(double sampleRate)
    : m_release(float(std::exp(-1.0 / (kReleaseSeconds * sampleRate)))),
      m_hold(int(kHoldSeconds * sampleRate))
{}

void OutputLimiter::process(float* left, float* right, int frames)
{
    for (int i = 0; i < frames; ++i) {
        if (m_holding > 0)
            --m_holding;
        else
            m_gain = 1 - (1 - m_gain) * m_release;
        const float peak = std::max(std::abs(left[i]), std::abs(right[i]));
        if (peak * m_gain > kCeiling) {
            m_gain = kCeiling / peak;
            m_holding = m_hold;
        }
        left[i] *= m_gain;
        right[i] *= m_gain;
    }
}
