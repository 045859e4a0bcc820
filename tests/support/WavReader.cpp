/*
 * Loads 16-bit stereo WAV data and measures what can be heard in it. read() finds the samples and
 * fromPcm() turns them into three views: a peak level for each frame, a mono mix and the
 * interleaved stereo. Silence is judged on the level, pitch on the mono mix and loudness on the
 * stereo samples. tonesHeard() and stretches() combine the silence and pitch tests to tell which
 * of the given tones sounded and when. Positions are frame indices and ranges exclude their end.
 */
#include "WavReader.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ebur128.h>

Wav Wav::read(const QString& path)
{
    Wav wav;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray d = f.readAll();
    if (d.size() < 44 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE")
        return wav;
    // Chunks start after the 12-byte RIFF header, and other chunks may precede the data. With a
    // 16-byte fmt chunk at 12, the next chunk is at 12 + 8 + 16 = 36 and its content at 44.
    qsizetype at = 12, data = -1;
    while (at + 8 <= d.size()) {
        quint32 len;
        std::memcpy(&len, d.constData() + at + 4, 4);
        if (d.mid(at, 4) == "fmt ")
            std::memcpy(&wav.rate, d.constData() + at + 12, 4);
        if (d.mid(at, 4) == "data") {
            data = at + 8;
            break;
        }
        // Chunks are padded to an even length, and the pad byte is not counted in len.
        at += 8 + qsizetype(len) + (len & 1);
    }
    if (data < 0)
        return wav;
    // The data size in the header lags while the program runs: take what is in the file.
    return fromPcm(wav.rate, d.mid(data));
}

Wav Wav::fromPcm(int rate, const QByteArray& d)
{
    Wav wav;
    wav.rate = rate;
    // A frame is two 16-bit samples; an incomplete frame at the end is dropped.
    const qsizetype frames = d.size() / 4;
    wav.level.resize(size_t(frames));
    wav.mono.resize(size_t(frames));
    wav.stereo.resize(size_t(2 * frames));
    const auto* s = reinterpret_cast<const int16_t*>(d.constData());
    for (qsizetype i = 0; i < frames; ++i) {
        // The level is the louder channel and the mono value the mean of both: left 16384 with
        // right 0 gives 0.5 and 0.25. Widening to int first lets -32768 become 32768, a level of
        // exactly 1.
        wav.level[size_t(i)] =
            float(std::max(std::abs(int(s[2 * i])), std::abs(int(s[2 * i + 1])))) / 32768.0f;
        wav.mono[size_t(i)] = float(int(s[2 * i]) + int(s[2 * i + 1])) / 65536.0f;
        wav.stereo[size_t(2 * i)] = float(s[2 * i]) / 32768.0f;
        wav.stereo[size_t(2 * i + 1)] = float(s[2 * i + 1]) / 32768.0f;
    }
    return wav;
}

// Integrated loudness by EBU R128, in LUFS. It is NaN if the meter cannot be created, and negative
// infinity when the range is silent or too short for one measuring block.
double Wav::loudness(size_t from, size_t to) const
{
    to = std::min(to, mono.size());
    ebur128_state* meter = ebur128_init(2, unsigned(rate), EBUR128_MODE_I);
    double lufs = std::nan("");
    if (!meter)
        return lufs;
    if (from < to)
        ebur128_add_frames_float(meter, stereo.data() + 2 * from, to - from);
    ebur128_loudness_global(meter, &lufs);
    ebur128_destroy(&meter);
    return lufs;
}

std::vector<std::pair<size_t, size_t>> Wav::soundRuns(float threshold, double bridgeMs) const
{
    std::vector<std::pair<size_t, size_t>> runs;
    const auto bridge = size_t(bridgeMs * rate / 1000.0);
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] <= threshold)
            continue;
        // The end of a run is one past its last loud frame, so the difference is the number of
        // quiet frames between. At 48000 Hz a bridge of 10 ms is 480 frames: after a run ending at
        // 100, sound at 580 extends it and sound at 581 starts another.
        if (!runs.empty() && i - runs.back().second <= bridge)
            runs.back().second = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    return runs;
}

bool Wav::anySound(float threshold, size_t from, size_t to) const
{
    for (size_t i = from; i < std::min(to, level.size()); ++i)
        if (level[i] > threshold)
            return true;
    return false;
}

// Goertzel's algorithm: a two-term recurrence that yields the power at one frequency without a
// full transform. For a steady tone the result still grows with the length of the range, so
// compare only values taken over equal lengths.
double Wav::tonePower(double hz, size_t from, size_t to) const
{
    to = std::min(to, mono.size());
    if (from >= to || rate <= 0)
        return 0;
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = mono[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(to - from);
}

// Judges whole windows one by one and drops an incomplete one at the end. Silence of at least
// gapMs or a change of tone ends a stretch. hz must not be empty, because the strongest entry is
// indexed.
std::vector<Wav::Heard> Wav::tonesHeard(const std::vector<double>& hz, float threshold,
                                        double gapMs, double minMs) const
{
    const size_t window = size_t(rate) / 25; // 40 ms
    std::vector<Heard> heard;
    int tone = -1;        // the stretch's tone so far, -1 for none yet
    size_t start = 0;     // where the stretch began
    size_t lastSound = 0; // the end of its last window with sound
    // Drops a stretch that never had a clear tone or is shorter than minMs. Its length runs to the
    // last window with sound, so the silence that ended it is not counted.
    auto close = [&] {
        if (tone >= 0 && ms(lastSound - start) >= minMs)
            heard.push_back({tone, ms(lastSound - start)});
        tone = -1;
    };
    bool inStretch = false;
    for (size_t at = 0; window > 0 && at + window <= level.size(); at += window) {
        if (!anySound(threshold, at, at + window)) {
            // Silence is measured to the end of this window: with gapMs at 100, the third silent
            // window, at 120 ms, closes the stretch.
            if (inStretch && ms(at + window - lastSound) >= gapMs) {
                close();
                inStretch = false;
            }
            continue;
        }
        if (!inStretch) {
            inStretch = true;
            start = at;
        }
        lastSound = at + window;
        std::vector<double> power;
        for (double f : hz)
            power.push_back(tonePower(f, at, at + window));
        const auto best = std::max_element(power.begin(), power.end()) - power.begin();
        double second = 0;
        for (size_t i = 0; i < power.size(); ++i)
            if (long(i) != best)
                second = std::max(second, power[i]);
        // The strongest tone must have eight times the power of the runner-up. A window that fails
        // still extends the stretch, but leaves its tone as it was.
        if (power[size_t(best)] < 8 * second)
            continue; // no tone dominates: a boundary
        if (tone >= 0 && tone != int(best)) {
            // Another tone with no silence between: a new stretch begins here.
            lastSound = at;
            close();
            start = at;
            lastSound = at + window;
        }
        tone = int(best);
    }
    if (inStretch)
        close();
    return heard;
}

// Unlike tonesHeard(), this gives one entry for each run of sound, even if the pitch changes
// within it. A run that begins before fromFrame is left out, even when it lasts beyond it.
std::vector<Wav::Stretch> Wav::stretches(const std::vector<double>& hz, float threshold,
                                         double bridgeMs, size_t fromFrame) const
{
    std::vector<Stretch> found;
    const size_t ms = size_t(rate / 1000);
    for (const auto& [from, to] : soundRuns(threshold, bridgeMs)) {
        if (from < fromFrame)
            continue;
        // Only the first 150 ms decide the tone, so later notes bridged into the same run do not
        // affect it; the peak level is taken over the whole run.
        const size_t end = std::min(to, from + 150 * ms);
        int best = 0;
        for (size_t t = 1; t < hz.size(); ++t)
            if (tonePower(hz[t], from, end) > tonePower(hz[size_t(best)], from, end))
                best = int(t);
        found.push_back({this->ms(from), best,
                         *std::max_element(level.begin() + long(from), level.begin() + long(to))});
    }
    return found;
}
