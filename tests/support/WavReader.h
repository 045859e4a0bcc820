#pragma once

#include <QString>
#include <vector>

// A 16-bit stereo WAV as the program's file output writes it.
struct Wav
{
    int rate = 0;
    std::vector<float> level; // per frame: the larger of |left| and |right|, 0..1

    static Wav read(const QString& path);
    // Frames counted in milliseconds.
    double ms(size_t frames) const { return rate ? 1000.0 * double(frames) / rate : 0; }
    // [start, end) frames of each stretch louder than threshold, with gaps shorter than
    // bridgeMs joined.
    std::vector<std::pair<size_t, size_t>> soundRuns(float threshold, double bridgeMs) const;
    bool anySound(float threshold, size_t from = 0, size_t to = size_t(-1)) const;
};
