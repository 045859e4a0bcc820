#pragma once

// What the benchmarks that listen to the built program share: a store that plays one song on
// its own from the start, the onsets of two tones in what came out, and a spread of times.
#include "WavReader.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

// The program's settings: auto-start, and a list of this one song.
inline QByteArray listStoreOf(const QString& song)
{
    return "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n\"AutoRun\"=\"1\"\n"
           "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
           "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
           song.toUtf8() + "\"\n";
}

struct Onset
{
    double ms;
    bool first; // the first tone's, or the second's
};

// Where the level first passes a quarter of the loudest, told by which of two tones is the
// stronger; the next is looked for 400 ms on, when the note before has died away.
inline std::vector<Onset> onsetsOf(const Wav& wav, double firstHz, double secondHz)
{
    std::vector<Onset> found;
    if (wav.level.empty())
        return found;
    const float threshold = 0.25f * *std::max_element(wav.level.begin(), wav.level.end());
    const auto window = size_t(wav.rate / 25);
    for (size_t i = 0; i + window < wav.level.size(); ++i) {
        if (wav.level[i] <= threshold)
            continue;
        found.push_back({wav.ms(i), wav.tonePower(firstHz, i, i + window) >
                                        wav.tonePower(secondHz, i, i + window)});
        i += size_t(0.4 * wav.rate);
    }
    return found;
}

// Prints the mean, median, least and worst of times in milliseconds.
inline void printSpread(const char* what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("  %s: none\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %s over %zu: mean %.2f ms, median %.2f, least %.2f, worst %.2f\n", what,
                v.size(), std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()),
                v[v.size() / 2], v.front(), v.back());
}
