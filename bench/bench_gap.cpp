// The silence a song change adds, heard from outside the built program. One song of one second
// is the whole list, so the chain plays it again and again: a 100 ms C at its start, a 100 ms
// G half a second later, then the song's own silence to its end. Each note's onset is found in
// what came out and told by its pitch. From a G to the next song's C is half a second plus the
// added gap; from a C to the G of the same song is half a second plus nothing, which shows
// what the output itself adds (a sound server that ran dry inserts silence).
//   1. the "file" driver: the WAV the program writes in real time, period by period;
//   2. the automatic output (pulseaudio) into a private PulseAudio server, recorded from its
//      sink's monitor.
//
//   bench_gap [seconds] [SoundFont]   (default: 30 s of songs, FluidR3_GM.sf2)
#include "ProgramRun.h"
#include "PulseServer.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr double kHalfMs = 500;
constexpr double kC = 523.25, kG = 783.99; // keys 72 and 79

QByteArray listStore(const QString& song)
{
    return "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n\"AutoRun\"=\"1\"\n"
           "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
           "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
           song.toUtf8() + "\"\n";
}

struct Onset
{
    double ms;
    bool c; // the song's first note, or its second
};

// Where the level first passes a quarter of the loudest; the next is looked for 400 ms on,
// when the note before has died away.
std::vector<Onset> onsets(const Wav& wav)
{
    std::vector<Onset> found;
    if (wav.level.empty())
        return found;
    const float threshold = 0.25f * *std::max_element(wav.level.begin(), wav.level.end());
    const auto window = size_t(wav.rate / 25);
    for (size_t i = 0; i + window < wav.level.size(); ++i) {
        if (wav.level[i] <= threshold)
            continue;
        found.push_back({wav.ms(i), wav.tonePower(kC, i, i + window) >
                                        wav.tonePower(kG, i, i + window)});
        i += size_t(0.4 * wav.rate);
    }
    return found;
}

struct Spread
{
    std::vector<double> v;
    void print(const char* what) const
    {
        if (v.empty()) {
            std::printf("  %s: none\n", what);
            return;
        }
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        std::printf("  %s over %zu: mean %.2f ms, median %.2f, least %.2f, worst %.2f\n", what,
                    s.size(), std::accumulate(s.begin(), s.end(), 0.0) / double(s.size()),
                    s[s.size() / 2], s.front(), s.back());
    }
};

void report(const char* what, const Wav& wav)
{
    const std::vector<Onset> heard = onsets(wav);
    Spread added, within;
    for (size_t i = 1; i < heard.size(); ++i) {
        const double d = heard[i].ms - heard[i - 1].ms - kHalfMs;
        if (!heard[i - 1].c && heard[i].c)
            added.v.push_back(d);
        else if (heard[i - 1].c && !heard[i].c)
            within.v.push_back(d);
    }
    std::printf("%s:\n", what);
    added.print("added gap at a song change (target: at most 2 ms)");
    within.print("the same half second inside a song (0 when the output adds nothing)");
}

void playFor(ProgramRun& run, int seconds)
{
    run.start();
    TestApp::processFor(seconds * 1000);
    run.endsCleanly();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const QByteArray soundFont = argc > 2 ? QByteArray(argv[2])
                                          : QByteArray("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    XSession x(true);
    if (!x.ok()) {
        std::printf("no X server\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString song = dir.path() + QStringLiteral("/one.mid");
    writeFile(song, makeSmf({{0, 96, 72, 100, 0, 0}, {480, 96, 79, 100, 0, 0}}, 384));
    std::printf("%s, %d s of one-second songs\n", soundFont.constData(), seconds);

    {
        ProgramRun run(&x, listStore(song),
                       "\"SoundFont\"=\"" + soundFont +
                           "\"\n\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"%WAV%\"\n");
        playFor(run, seconds);
        report("file driver (WAV)", Wav::read(run.wav()));
    }
    {
        PulseServer server;
        if (!server.start() || !server.startRecording()) {
            std::printf("no PulseAudio server\n");
            return 0;
        }
        ProgramRun run(&x, listStore(song), "\"SoundFont\"=\"" + soundFont + "\"\n");
        const QProcessEnvironment env = server.clientEnvironment();
        for (const QString& name : env.keys())
            run.setEnv(name, env.value(name));
        playFor(run, seconds);
        report("PulseAudio sink's monitor", server.recorded());
    }
    return 0;
}
