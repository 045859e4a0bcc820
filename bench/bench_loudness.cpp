// The loudness of real General MIDI songs at the default volume. Each song is rendered offline
// on a synthesizer made as the engine makes it (its settings, the gain of the default volume,
// what the song plays held as the engine holds it, and the channels set before it plays),
// through the engine's own mix (reverb and chorus
// into the two outputs as every driver gets them, then the output limiter), in the drivers'
// period, through its musical end and the release tails. Printed per song: the RMS from the
// first to the last sound and the sample peak of what goes out, in dBFS (1.0 is full scale: a
// full-scale sine reads -3 dBFS RMS); the synthesizer's own peak before the limiter; how long
// and how far the limiter turned the song down. Per SoundFont: the spread, and the full-volume
// gain that would put the median song at the target.
//
// Then the evening out: each song's loudness and true peak as the program measures them
// (songLoudness, with the processor time it takes per minute of music), and its integrated
// loudness (EBU R128) as heard, out of the limiter, with the songs evened out to the program's
// target (their gains held by their peaks), by the first rule (-15 LUFS, peaks not looked at),
// and without; how much of the time the limiter is below unity with the songs evened out; and
// how closely the song's envelope out of the limiter follows the same song at its gain without
// one (the correlation of their RMS in 50 ms windows), evened out and by the first rule. Per
// SoundFont: the spread between the 10th and the 90th percentile of each, the lowest
// correlations, and the median measured loudness.
//
//   bench_loudness [-g full-volume-gain] [-s seconds] [-t target-dBFS] [SoundFont...]
//                  [-- song.mid...]
//
// Without songs: every .mid of Debian's openttd-openmsx and planetblupi-music-midi. Without
// SoundFonts: FluidR3_GM.sf2 and TimGM6mb.sf2. -s renders only each song's first seconds; -g
// tries another full-volume gain than the program's.
#include "BenchSupport.h"
#include "LoudnessMeter.h"
#include "OutputLimiter.h"
#include "SmfFile.h"
#include "SongChannels.h"
#include "SongLoudness.h"
#include "SongSounds.h"
#include "SoundFontLoader.h"
#include "SynthEngine.h"
#include "SynthRender.h"
#include "SynthSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ebur128.h>
#include <memory>
#include <vector>

namespace {

const QByteArrayList kSoundFonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                    "/usr/share/sounds/sf2/TimGM6mb.sf2"};
constexpr float kSilence = 0.001f; // -60 dBFS: before the first and after the last sound
constexpr double kTailSeconds = 3; // at most, after the musical end
constexpr float kOneDecibelDown = 0.891f;

double dB(double v)
{
    return v > 0 ? 20 * std::log10(v) : -999;
}

using Meter = std::unique_ptr<ebur128_state, void (*)(ebur128_state*)>;

Meter newMeter(double rate)
{
    return Meter(ebur128_init(2, unsigned(rate), EBUR128_MODE_I),
                 [](ebur128_state* st) { ebur128_destroy(&st); });
}

void addFrames(ebur128_state* meter, const float* left, const float* right, int frames)
{
    std::vector<float> both(size_t(2 * frames));
    for (int i = 0; i < frames; ++i) {
        both[size_t(2 * i)] = left[i];
        both[size_t(2 * i + 1)] = right[i];
    }
    ebur128_add_frames_float(meter, both.data(), size_t(frames));
}

double integrated(ebur128_state* meter)
{
    double lufs = 0;
    ebur128_loudness_global(meter, &lufs);
    return lufs;
}

// A song's envelope, the RMS of each 50 ms, as heard and at a clean gain (no limiter), and how
// closely the one follows the other: Pearson's correlation over the windows with sound.
class Envelopes
{
public:
    explicit Envelopes(double rate) : m_window(qint64(rate / 20)) {}
    void add(const float* cleanLeft, const float* cleanRight, const float* left, const float* right,
             int frames)
    {
        for (int i = 0; i < frames; ++i) {
            m_clean += double(cleanLeft[i]) * cleanLeft[i] + double(cleanRight[i]) * cleanRight[i];
            m_heard += double(left[i]) * left[i] + double(right[i]) * right[i];
            if (++m_frames < m_window)
                continue;
            const double clean = std::sqrt(m_clean / double(2 * m_window));
            if (clean > kSilence) {
                m_cleanRms.push_back(clean);
                m_heardRms.push_back(std::sqrt(m_heard / double(2 * m_window)));
            }
            m_clean = m_heard = 0;
            m_frames = 0;
        }
    }
    double correlation() const
    {
        const auto n = double(m_cleanRms.size());
        if (n < 2)
            return 1;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (size_t i = 0; i < m_cleanRms.size(); ++i) {
            const double x = m_cleanRms[i], y = m_heardRms[i];
            sx += x;
            sy += y;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
        const double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
        return vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 1;
    }

private:
    qint64 m_window;
    qint64 m_frames = 0;
    double m_clean = 0, m_heard = 0;
    std::vector<double> m_cleanRms, m_heardRms;
};

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Level
{
    QString song;
    double measured = 0;   // LUFS, as the program measures it
    double measureCpu = 0; // seconds of processor it took
    double measuredSeconds = 0;
    double heard = 0;        // LUFS out of the limiter, all songs at one gain
    double heardEven = 0;    // LUFS out of the limiter, evened out
    double heardEvenOld = 0; // the same by the first rule: -15 LUFS, peaks not looked at
    double truePeak = 0;     // dBTP, as the program measures it
    double evenLimited = 0;  // of the time, evened out, the limiter below unity
    double envelope = 0;     // evened out: correlation with the song at its gain, no limiter
    double envelopeOld = 0;  // the same by the first rule
    double seconds = 0;      // from the first to the last sound
    double rms = 0;          // linear, what goes out
    double peak = 0;         // linear, what goes out
    double synthPeak = 0;    // linear, before the limiter
    double limitedShare = 0; // of the time, turned down by more than 1 dB
};

// Renders one song; false when it cannot be read or the SoundFont cannot be loaded.
bool measure(const QByteArray& soundFont, const QString& path, float gain, double maxSeconds,
             Level* level)
{
    QString error;
    const QByteArray smf = loadStandardMidiFile(QFile::encodeName(path), &error);
    if (smf.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    LoadedSynth made = SoundFontLoader::make(soundFont, gain);
    if (!made.synth) {
        std::fprintf(stderr, "%s\n", qPrintable(made.error));
        return false;
    }
    // As the program measures it, on a synthesizer of its own at the measuring gain.
    {
        LoadedSynth measuring = SoundFontLoader::make(soundFont, LoudnessMeter::kGain);
        const double before = threadSeconds();
        const auto lufs = songLoudness(measuring, smf, LoudnessMeter::kLongestMinutes * 60.0, {},
                                       &level->truePeak);
        level->measureCpu = threadSeconds() - before;
        level->measured = lufs ? *lufs : std::nan("");
        measuring.free();
        level->measuredSeconds = std::min(double(standardMidiFileLengthUs(smf)) / 1e6,
                                          LoudnessMeter::kLongestMinutes * 60.0);
    }
    // Evened out: what is heard through a second limiter after the song's gain.
    LevelGlide even, evenOld;
    even.jumpTo(gainToTarget(level->measured, SynthEngine::kLoudnessTarget, level->truePeak));
    evenOld.jumpTo(gainToTarget(level->measured, -15));
    InheritingMutex synthMutex;
    SongSounds sounds(synthMutex);
    sounds.use(made.synth, made);
    sounds.show(sounds.hold(smf));
    double rate = 44100;
    fluid_settings_getnum(made.settings, "synth.sample-rate", &rate);
    int period = 64;
    fluid_settings_getint(made.settings, "audio.period-size", &period);
    OutputLimiter limiter(rate), evenLimiter(rate), evenOldLimiter(rate);
    Envelopes envelopes(rate), envelopesOld(rate);
    Meter heard = newMeter(rate), heardEven = newMeter(rate), heardEvenOld = newMeter(rate);
    qint64 evenLimitedFrames = 0;
    float leastGain = 1;
    qint64 limitedFrames = 0;

    resetSongChannels(made.synth);
    fluid_player_t* player = new_fluid_player(made.synth);
    fluid_player_add_mem(player, smf.constData(), size_t(smf.size()));
    fluid_player_play(player);

    std::vector<float> left(static_cast<size_t>(period)), right(static_cast<size_t>(period));
    std::vector<float> evenLeft(left.size()), evenRight(right.size());
    std::vector<float> oldLeft(left.size()), oldRight(right.size());
    std::vector<float> cleanLeft(left.size()), cleanRight(right.size());
    const auto limit = qint64(maxSeconds * rate);
    qint64 frame = 0, first = -1, last = -1, tailEnd = -1;
    // The sum runs over every frame from the start; what came before the first sound is taken
    // off at the end.
    double sum = 0, sumBeforeFirst = 0, sumToLast = 0, peak = 0;
    while (frame < limit) {
        if (tailEnd < 0 && fluid_player_get_status(player) != FLUID_PLAYER_PLAYING)
            tailEnd = frame + qint64(kTailSeconds * rate);
        if (tailEnd >= 0 && frame >= tailEnd)
            break;
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        synthesize(made.synth, period, 0, nullptr, 2, out);
        evenLeft = left;
        evenRight = right;
        float* evenOut[2] = {evenLeft.data(), evenRight.data()};
        even.apply(evenOut, 2, period);
        cleanLeft = evenLeft;
        cleanRight = evenRight;
        evenLimiter.process(evenLeft.data(), evenRight.data(), period);
        if (evenLimiter.gain() < 0.9999f)
            evenLimitedFrames += period;
        envelopes.add(cleanLeft.data(), cleanRight.data(), evenLeft.data(), evenRight.data(),
                      period);
        oldLeft = left;
        oldRight = right;
        float* oldOut[2] = {oldLeft.data(), oldRight.data()};
        evenOld.apply(oldOut, 2, period);
        cleanLeft = oldLeft;
        cleanRight = oldRight;
        evenOldLimiter.process(oldLeft.data(), oldRight.data(), period);
        envelopesOld.add(cleanLeft.data(), cleanRight.data(), oldLeft.data(), oldRight.data(),
                         period);
        addFrames(heardEvenOld.get(), oldLeft.data(), oldRight.data(), period);
        limiter.process(left.data(), right.data(), period);
        addFrames(heard.get(), left.data(), right.data(), period);
        addFrames(heardEven.get(), evenLeft.data(), evenRight.data(), period);
        // Held for 10 ms after each peak: the gain at a period's end is its least.
        leastGain = std::min(leastGain, limiter.gain());
        if (limiter.gain() < kOneDecibelDown)
            limitedFrames += period;
        for (int i = 0; i < period; ++i, ++frame) {
            const double l = left[size_t(i)], r = right[size_t(i)];
            const double m = std::max(std::abs(l), std::abs(r));
            sum += l * l + r * r;
            peak = std::max(peak, m);
            if (m > kSilence) {
                if (first < 0) {
                    first = frame;
                    sumBeforeFirst = sum - (l * l + r * r);
                }
                last = frame;
                sumToLast = sum;
            }
        }
        // The tail ends early once everything has died away.
        if (tailEnd >= 0 && last >= 0 && frame - last > qint64(rate / 2))
            break;
    }
    delete_fluid_player(player);
    sounds.clear();
    made.free();
    if (first < 0)
        return false;
    const qint64 frames = last - first + 1;
    level->song = QFileInfo(path).fileName();
    level->seconds = double(frames) / rate;
    level->rms = std::sqrt((sumToLast - sumBeforeFirst) / double(2 * frames));
    level->peak = peak;
    level->synthPeak = leastGain < 1 ? OutputLimiter::kCeiling / leastGain : peak;
    level->limitedShare = double(limitedFrames) / double(frame);
    level->heard = integrated(heard.get());
    level->heardEven = integrated(heardEven.get());
    level->heardEvenOld = integrated(heardEvenOld.get());
    level->evenLimited = double(evenLimitedFrames) / double(frame);
    level->envelope = envelopes.correlation();
    level->envelopeOld = envelopesOld.correlation();
    return true;
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(q * double(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    double maxSeconds = 1e9, target = -18, fullGain = SynthEngine::gainFor(1.0);
    QByteArrayList soundFonts;
    QStringList songs;
    const QStringList args = app.arguments().mid(1);
    bool songArgs = false;
    for (int i = 0; i < args.size(); ++i) {
        if (songArgs)
            songs << args[i];
        else if (args[i] == QLatin1String("--"))
            songArgs = true;
        else if (args[i] == QLatin1String("-s") && i + 1 < args.size())
            maxSeconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("-g") && i + 1 < args.size())
            fullGain = args[++i].toDouble();
        else if (args[i] == QLatin1String("-t") && i + 1 < args.size())
            target = args[++i].toDouble();
        else
            soundFonts << QFile::encodeName(args[i]);
    }
    if (soundFonts.isEmpty())
        soundFonts = kSoundFonts;
    if (songs.isEmpty())
        songs = realSongs();
    if (songs.isEmpty()) {
        std::printf("no songs (install openttd-openmsx and planetblupi-music-midi)\n");
        return 0;
    }

    const double volume = SynthSettings::kDefaultVolume / 100.0;
    const auto gain = float(fullGain * volume * volume); // as SynthEngine::gainFor
    std::printf("default volume %d: synth.gain %.3f (full volume %.3f)\n",
                SynthSettings::kDefaultVolume, gain, fullGain);
    for (const QByteArray& soundFont : soundFonts) {
        std::printf("\n== %s\n%-30s %7s %8s %9s %9s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n",
                    soundFont.constData(), "song", "seconds", "RMS dBFS", "peak dBFS", "synth pk",
                    "limited", "measured", "true pk", "heard", "even", "even-15", "lim.even",
                    "env.even", "env.-15");
        std::vector<double> rms, peaks, synthPeaks, measured, heard, heardEven, heardEvenOld;
        std::vector<double> envelope, envelopeOld;
        double evenLimitedSum = 0;
        double measureCpu = 0, measuredMinutes = 0;
        QString loudest;
        int limited = 0;
        for (const QString& song : songs) {
            Level level;
            if (!measure(soundFont, song, gain, maxSeconds, &level))
                continue;
            std::printf("%-30s %7.1f %8.1f %9.1f %9.1f %7.1f%% %8.1f %8.1f %8.1f %8.1f %8.1f "
                        "%7.2f%% %8.4f %8.4f\n",
                        qPrintable(level.song), level.seconds, dB(level.rms), dB(level.peak),
                        dB(level.synthPeak), 100 * level.limitedShare, level.measured,
                        level.truePeak, level.heard, level.heardEven, level.heardEvenOld,
                        100 * level.evenLimited, level.envelope, level.envelopeOld);
            if (std::isfinite(level.measured)) {
                measured.push_back(level.measured);
                heard.push_back(level.heard);
                heardEven.push_back(level.heardEven);
                heardEvenOld.push_back(level.heardEvenOld);
                evenLimitedSum += level.evenLimited;
                envelope.push_back(level.envelope);
                envelopeOld.push_back(level.envelopeOld);
            }
            measureCpu += level.measureCpu;
            measuredMinutes += level.measuredSeconds / 60;
            std::fflush(stdout);
            rms.push_back(dB(level.rms));
            peaks.push_back(dB(level.peak));
            if (synthPeaks.empty() ||
                dB(level.synthPeak) > *std::max_element(synthPeaks.begin(), synthPeaks.end()))
                loudest = level.song;
            synthPeaks.push_back(dB(level.synthPeak));
            if (level.synthPeak > level.peak * 1.001)
                ++limited;
        }
        if (rms.empty())
            continue;
        const double median = quantile(rms, 0.5);
        auto count = [](const std::vector<double>& v, double atLeast) {
            return int(std::count_if(v.begin(), v.end(), [&](double x) { return x >= atLeast; }));
        };
        std::printf(
            "%zu songs: RMS median %.1f dBFS (quartiles %.1f to %.1f, range %.1f to %.1f)\n",
            rms.size(), median, quantile(rms, 0.25), quantile(rms, 0.75),
            *std::min_element(rms.begin(), rms.end()), *std::max_element(rms.begin(), rms.end()));
        std::printf("out: highest peak %.1f dBFS, %d songs at or over full scale; the synthesizer "
                    "alone: highest peak %.1f dBFS (%s), %d songs over full scale; %d songs "
                    "limited\n",
                    *std::max_element(peaks.begin(), peaks.end()), count(peaks, 0),
                    *std::max_element(synthPeaks.begin(), synthPeaks.end()), qPrintable(loudest),
                    count(synthPeaks, 0), limited);
        const auto spread = [](const std::vector<double>& v) {
            return quantile(v, 0.9) - quantile(v, 0.1);
        };
        std::printf("loudness as heard (LUFS), 10th to 90th percentile: at one gain %.1f to %.1f "
                    "(%.1f LU), evened out to %.1f: %.1f to %.1f (%.1f LU); full range %.1f LU "
                    "and %.1f LU\n",
                    quantile(heard, 0.1), quantile(heard, 0.9), spread(heard),
                    SynthEngine::kLoudnessTarget, quantile(heardEven, 0.1),
                    quantile(heardEven, 0.9), spread(heardEven),
                    quantile(heard, 1) - quantile(heard, 0),
                    quantile(heardEven, 1) - quantile(heardEven, 0));
        std::printf("the first rule (-15 LUFS, peaks not looked at): %.1f LU, full range %.1f LU; "
                    "evened out, the limiter below unity %.2f%% of the time (mean of the songs)\n",
                    spread(heardEvenOld), quantile(heardEvenOld, 1) - quantile(heardEvenOld, 0),
                    100 * evenLimitedSum / double(std::max<size_t>(heardEven.size(), 1)));
        const auto below = [](const std::vector<double>& v, double than) {
            return std::count_if(v.begin(), v.end(), [&](double x) { return x < than; });
        };
        std::printf("envelope against the same song without a limiter: evened out lowest %.4f "
                    "(%td songs under 0.99), by the first rule lowest %.4f (%td under 0.99)\n",
                    quantile(envelope, 0), below(envelope, 0.99), quantile(envelopeOld, 0),
                    below(envelopeOld, 0.99));
        std::printf("measured loudness median %.1f LUFS; measuring took %.2f s of a core per "
                    "minute of music (%.1f minutes)\n",
                    quantile(measured, 0.5), measureCpu / std::max(measuredMinutes, 1e-9),
                    measuredMinutes);
        // Roughly: the limiter takes a little off the loud songs only.
        std::printf("median at %.1f dBFS: full-volume gain about %.3f (default %.3f)\n", target,
                    fullGain * std::pow(10, (target - median) / 20),
                    gain * std::pow(10, (target - median) / 20));
    }
    return 0;
}
