#pragma once

// Keeps the mixed output under full scale. General MIDI songs differ by 20 dB in loudness and
// many peak far above their average, so no fixed gain makes typical songs loud enough without
// clipping the loud ones: where a song would go over the ceiling, its level is turned down at
// once, held, and brought back slowly. Both channels get the same gain, so the stereo image
// stays. Below the ceiling the output passes unchanged.
class OutputLimiter
{
public:
    static constexpr float kCeiling = 0.891f; // -1 dBFS: room for the sound server's resampling

    explicit OutputLimiter(double sampleRate = 44100);
    // In place; the state carries from one period to the next.
    void process(float* left, float* right, int frames);
    float gain() const { return m_gain; }

private:
    float m_gain = 1;
    float m_release; // the share of the reduction kept from one frame to the next
    int m_hold;      // frames the gain stays down after a peak
    int m_holding = 0;
};
