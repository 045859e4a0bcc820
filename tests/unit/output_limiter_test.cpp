// The output limiter: transparent below its ceiling, never above it, back to the song's own
// level after a loud passage, the same whatever the periods.
#include "OutputLimiter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double kRate = 44100;

struct Stereo
{
    std::vector<float> left, right;
    void add(double seconds, float leftAmplitude, float rightAmplitude, double hz = 220)
    {
        fade(seconds, leftAmplitude, leftAmplitude, rightAmplitude / leftAmplitude, hz);
    }
    // From one amplitude to another, the right channel at a share of the left.
    void fade(double seconds, float from, float to, float rightShare = 1, double hz = 220)
    {
        const auto n = size_t(seconds * kRate);
        for (size_t i = 0; i < n; ++i) {
            const auto s = float(std::sin(2 * M_PI * hz * double(left.size()) / kRate));
            const float a = from + (to - from) * float(i) / float(n);
            left.push_back(a * s);
            right.push_back(rightShare * a * s);
        }
    }
    // The loudest sample of [from, to) seconds.
    float peak(double from, double to) const
    {
        float p = 0;
        for (auto i = size_t(from * kRate); i < std::min(left.size(), size_t(to * kRate)); ++i)
            p = std::max({p, std::abs(left[i]), std::abs(right[i])});
        return p;
    }
};

Stereo limited(Stereo in, int period)
{
    OutputLimiter limiter(kRate);
    for (size_t at = 0; at < in.left.size(); at += size_t(period)) {
        const int n = int(std::min(in.left.size() - at, size_t(period)));
        limiter.process(in.left.data() + at, in.right.data() + at, n);
    }
    return in;
}

TEST(OutputLimiterTest, BelowTheCeilingTheOutputIsUnchanged)
{
    Stereo in;
    in.add(1.0, 0.85f, -0.3f);
    const Stereo out = limited(in, 64);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(OutputLimiterTest, LoudPassagesAreHeldAtTheCeilingAndTheSongComesBackAfter)
{
    struct Loud
    {
        const char* what;
        float from, to;
    };
    // A fading passage lets the gain come back while it is still too loud.
    for (const Loud& loud : {Loud{"just full scale", 1.0f, 1.0f}, Loud{"12 dB over", 4.0f, 4.0f},
                             Loud{"30 dB over", 30.0f, 30.0f}, Loud{"fading", 6.0f, 1.2f}}) {
        SCOPED_TRACE(loud.what);
        Stereo in;
        in.add(0.5, 0.5f, 0.5f);
        in.fade(1.0, loud.from, loud.to);
        in.add(1.5, 0.5f, 0.5f);
        const Stereo out = limited(in, 64);
        EXPECT_FLOAT_EQ(out.peak(0, 0.5), 0.5f) << "touched before the loud passage";
        // (Its division may round up by one step of a float.)
        EXPECT_LE(out.peak(0.5, 3.0), std::nextafter(OutputLimiter::kCeiling, 1.0f));
        // Turned down to the ceiling, not further.
        EXPECT_GT(out.peak(1.3, 1.5), 0.99f * OutputLimiter::kCeiling);
        // Still down just after it, its own level again a second later.
        EXPECT_LT(out.peak(1.5, 1.52), 0.49f);
        EXPECT_NEAR(out.peak(2.5, 3.0), 0.5f, 0.005f);
    }
}

TEST(OutputLimiterTest, BothChannelsAreTurnedDownAlike)
{
    Stereo in;
    in.add(0.5, 3.0f, 0.6f); // loud on the left only
    const Stereo out = limited(in, 64);
    for (size_t i = size_t(0.1 * kRate); i < out.left.size(); i += 997) {
        if (std::abs(in.left[i]) > 0.1f) {
            EXPECT_NEAR(out.right[i] / out.left[i], 0.2f, 1e-4f) << "frame " << i;
        }
    }
}

TEST(OutputLimiterTest, ThePeriodDoesNotChangeTheResult)
{
    Stereo in;
    in.add(0.3, 0.4f, 0.4f);
    in.fade(0.3, 2.5f, 1.0f, 0.6f, 97);
    in.add(0.6, 0.7f, 0.2f, 1000);
    const Stereo one = limited(in, int(in.left.size()));
    for (int period : {1, 64, 1024}) {
        SCOPED_TRACE(period);
        const Stereo out = limited(in, period);
        EXPECT_EQ(out.left, one.left);
        EXPECT_EQ(out.right, one.right);
    }
}

} // namespace
