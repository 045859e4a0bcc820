#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// A 16-bit stereo WAV as the program's file output writes it.
struct Wav
{
    int rate = 0;
    std::vector<float> level;  // per frame: the larger of |left| and |right|, 0..1
    std::vector<float> mono;   // per frame: the mean of left and right, -1..1
    std::vector<float> stereo; // left and right, frame by frame, -1..1

    static Wav read(const QString& path);
    // Headerless 16-bit stereo samples, as a sound server's recorder gives them.
    static Wav fromPcm(int rate, const QByteArray& pcm);
    // Frames counted in milliseconds.
    double ms(size_t frames) const { return rate ? 1000.0 * double(frames) / rate : 0; }
    // [start, end) frames of each stretch louder than threshold, with gaps shorter than
    // bridgeMs joined.
    std::vector<std::pair<size_t, size_t>> soundRuns(float threshold, double bridgeMs) const;
    bool anySound(float threshold, size_t from = 0, size_t to = size_t(-1)) const;
    // The integrated loudness (EBU R128, LUFS) of [from, to) frames; -inf for silence.
    double loudness(size_t from, size_t to) const;
    // The power of one frequency over [from, to) frames (Goertzel).
    double tonePower(double hz, size_t from, size_t to) const;
    // Which of the given tones stretches of sound carry, in order: one entry per stretch of
    // sound (silence of at least gapMs splits them) whose windows are dominated by one tone,
    // as that tone's index. Windows where no tone dominates (the overlap of a release with the
    // next note) are passed over, and so are stretches shorter than minMs.
    struct Heard
    {
        int tone;
        double ms;
    };
    // Each stretch of sound from a frame on (gaps shorter than bridgeMs joined): when it
    // starts, which of the tones is strongest in its first 150 ms, and its peak level.
    struct Stretch
    {
        double atMs;
        int tone;
        float peak;
    };
    std::vector<Stretch> stretches(const std::vector<double>& hz, float threshold, double bridgeMs,
                                   size_t fromFrame = 0) const;
    std::vector<Heard> tonesHeard(const std::vector<double>& hz, float threshold, double gapMs,
                                  double minMs) const;
};
