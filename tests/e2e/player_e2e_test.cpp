// The built program, used as a person would: check folder mode, type a folder of songs,
// press play, hear two different songs one after the other, press stop.
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SoundFonts.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Song k is one flute note of its own pitch, 600 ms long (720 ms heard with its release), then
// 400 ms of the song's silence: the pitch tells the songs apart, and the silence keeps a song
// played twice from running into itself.
const int kKeys[] = {60, 67, 76}; // C4, G4, E5: no fundamental is another's harmonic
const std::vector<double> kHz = {261.63, 392.00, 659.26};

QByteArray song(int k)
{
    return makeSmf({{0, 576, kKeys[k], 110, 73 /* flute */, 0}}, 384);
}

std::vector<Wav::Heard> songsHeard(const QString& wav)
{
    return Wav::read(wav).tonesHeard(kHz, 0.01f, 150, 200);
}

TEST(PlayerEndToEnd, TypedFolderPlaysSongAfterSongUntilStopped)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no X server";
    ProgramRun run(&x);
    ASSERT_TRUE(QDir().mkpath(run.dir() + QStringLiteral("/songs")));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(writeFile(run.dir() + QStringLiteral("/songs/%1.mid").arg(k), song(k)));
    ASSERT_TRUE(run.start());
    const QString w = x.waitForWindow(QStringLiteral("Zuvola version 1.06"));
    ASSERT_FALSE(w.isEmpty()) << "the main window did not appear";
    ASSERT_TRUE(TestApp::waitFor([&] { return x.isViewable(w); }, 15000));
    // Positions from the window's description, below the menu bar.
    const int menu = x.geometry(w).height - 449;
    ASSERT_GT(menu, 10);
    x.click(w, 24, menu + 88 + 56);  // IsDir
    x.click(w, 150, menu + 88 + 94); // DirName
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
               run.dir() + QStringLiteral("/songs")});
    x.click(w, 213, menu + 68); // 再生

    // Two different songs, one after the other, each heard whole.
    std::vector<Wav::Heard> heard;
    auto twoDifferent = [&] {
        heard = songsHeard(run.wav());
        for (size_t j = 1; j < heard.size(); ++j)
            if (heard[j].tone != heard[j - 1].tone)
                return true;
        return false;
    };
    ASSERT_TRUE(TestApp::waitFor(twoDifferent, 60000)) << "songs heard: " << heard.size();
    for (size_t j = 0; j + 1 < heard.size(); ++j) // the last may still be playing
        EXPECT_NEAR(heard[j].ms, 720, 120) << "song " << j << " of tone " << heard[j].tone;

    x.click(w, 125, menu + 68); // 停止
    const qint64 stoppedAt = run.wavFrames();
    // The output runs on for a while after the stop, rendering what a sound card would get.
    ASSERT_TRUE(
        TestApp::waitFor([&] { return run.wavFrames() > stoppedAt + 44100 * 3 / 4; }, 20000));
    EXPECT_FALSE(Wav::read(run.wav()).anySound(0.004f, size_t(stoppedAt) + 44100 / 2))
        << "sound half a second after the stop";

    // Alt+F4: the window manager asks the window to close.
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
    x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(run.process().waitForFinished(30000));
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << "crashed at the end";
    EXPECT_EQ(run.process().exitCode(), 0);
}

// What the desktop hears of the player (MPRIS), through Debian's playerctl.
QString playbackStatus(const PrivateBus& bus)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("playerctl"),
            {QStringLiteral("--player=zuvola"), QStringLiteral("status")});
    if (!p.waitForFinished(15000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The program started playing a folder of songs by itself (auto-start, folder mode), on a
// session bus of the test's own.
QByteArray folderSettings(const QString& folder)
{
    return "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n\"AutoRun\"=\"1\"\n"
           "\"IsDir\"=\"1\"\n\"SUBDir\"=\"0\"\n\"DirName\"=\"" +
           folder.toUtf8() + "\"\n";
}

// A folder of three songs of which one is no MIDI file: the chain plays the two good ones, and
// what the desktop hears is the truth all along.
TEST(PlayerEndToEnd, AFileThatIsNoSongGivesWayAndTheStateStaysTrue)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QTemporaryDir songs;
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(writeFile(songs.path() + QStringLiteral("/%1.mid").arg(k), song(k)));
    ASSERT_TRUE(writeFile(songs.path() + QStringLiteral("/2.mid"), "not a song at all"));
    ProgramRun run(nullptr, folderSettings(songs.path()));
    run.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(
        TestApp::waitFor([&] { return playbackStatus(bus) == QLatin1String("Playing"); }, 20000));
    // A minute of songs of one second: the bad one is picked, given way to, and not again.
    QElapsedTimer clock;
    clock.start();
    int checks = 0;
    while (clock.elapsed() < 60000) {
        ASSERT_EQ(playbackStatus(bus), QStringLiteral("Playing"))
            << "at " << clock.elapsed() << " ms";
        ++checks;
        TestApp::processFor(250);
    }
    EXPECT_GT(checks, 50);
    const std::vector<Wav::Heard> heard = songsHeard(run.wav());
    EXPECT_GE(heard.size(), 40u) << "the chain went on";
    for (int tone : {0, 1})
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(),
                                [&](const Wav::Heard& h) { return h.tone == tone; }))
            << "song " << tone << " never played";
    EXPECT_TRUE(run.endsCleanly());
}

// Game music: a song that marks its loop with controller 111, and one that marks it with
// loopStart and loopEnd, each play their intro, two passes and a five-second fade (the
// defaults), then the next song starts (here the same one: the folder holds it alone).
TEST(PlayerEndToEnd, ASongWithALoopPlaysTwoPassesAndFadesOutBeforeTheNext)
{
    // Organ notes: the intro, the loop's two, the outro after a marked loop.
    const std::vector<double> hz = {261.63, 392.00, 329.63, 698.46}; // C4, G4, E4, F5
    enum
    {
        Intro,
        First,
        Second,
        Outro
    };
    for (LoopMarks marks : {LoopMarks::Controller, LoopMarks::Markers}) {
        SCOPED_TRACE(marks == LoopMarks::Markers ? "markers" : "controller 111");
        QTemporaryDir songs;
        ASSERT_TRUE(writeFile(songs.path() + QStringLiteral("/loop.mid"),
                              makeLoopingSmf(marks, 19, 60, 67, 64, 77)));
        ProgramRun run(nullptr, folderSettings(songs.path()));
        ASSERT_TRUE(run.start());
        // 7.5 s of the song, then the next one's intro.
        std::vector<Wav::Stretch> heard;
        auto nextStarted = [&] {
            heard = Wav::read(run.wav()).stretches(hz, 0.01f, 60);
            return heard.size() > 5 && heard.back().tone == Intro &&
                   heard.back().atMs - heard.front().atMs > 7000;
        };
        ASSERT_TRUE(TestApp::waitFor(nextStarted, 20000)) << heard.size() << " stretches";
        EXPECT_TRUE(run.endsCleanly());
        ASSERT_EQ(heard.front().tone, int(Intro));
        // The intro, then two passes at full level, half a second a note.
        for (size_t i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(heard[i].tone, i % 2 ? int(First) : int(Second));
            EXPECT_NEAR(heard[i].atMs - heard.front().atMs, 500.0 * double(i), 40.0);
        }
        // Then the loop goes on, falling to silence over five seconds, and the next song
        // starts when it has.
        const Wav::Stretch& next = heard.back();
        EXPECT_NEAR(next.atMs - heard.front().atMs, 7500.0, 300.0);
        for (size_t i = 5; i + 1 < heard.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NE(heard[i].tone, int(Outro));
            EXPECT_NE(heard[i].tone, int(Intro));
            // Each note quieter than the same note a pass before.
            EXPECT_LT(heard[i].peak, heard[i - 2].peak * 1.02f) << "the fade rose";
        }
        EXPECT_LT(heard[heard.size() - 2].peak, 0.4f * heard[(heard.size() - 2) % 2 ? 1 : 2].peak)
            << "no fade heard";
    }
}

// Nothing in the folder can be played: stopped, and said so.
TEST(PlayerEndToEnd, WhenNoSongCanBePlayedTheProgramSaysStopped)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QTemporaryDir songs;
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(writeFile(songs.path() + QStringLiteral("/%1.mid").arg(k), "not a song"));
    ProgramRun run(nullptr, folderSettings(songs.path()));
    run.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(TestApp::waitFor([&] { return !playbackStatus(bus).isEmpty(); }, 20000))
        << "the player never came on the bus";
    // The start has tried both by now.
    TestApp::processFor(3000);
    EXPECT_EQ(playbackStatus(bus), QStringLiteral("Stopped"));
    EXPECT_TRUE(run.endsCleanly());
}

// Two real songs of very different loudness (Debian's openttd-openmsx: a loud one, 18 LU over
// a quiet one with FluidR3_GM), the quiet one following the loud one in the chain, come out
// of the file output within 1 LU of each other. The first starts unmeasured and glides to its
// gain in its first seconds; the next is measured while the first plays.
TEST(PlayerEndToEnd, ALoudSongAndAQuietOneComeOutAlike)
{
    const QString folder = QStringLiteral("/usr/share/games/openttd/baseset/openmsx/");
    const QString loud = folder + QStringLiteral("ttsong_iii_imuh3.mid");
    const QString quiet = folder + QStringLiteral("coconut_run2.mid");
    NEED_SOUNDFONT(kFluidR3);
    NEED_SOUNDFONT(loud.toUtf8());
    NEED_SOUNDFONT(quiet.toUtf8());
    // The quiet one alone in the folder the chain picks from.
    QTemporaryDir songs;
    ASSERT_TRUE(QFile::copy(quiet, songs.path() + QStringLiteral("/quiet.mid")));
    QString error;
    const double loudSeconds =
        double(standardMidiFileLengthUs(loadStandardMidiFile(QFile::encodeName(loud), &error))) /
        1e6;
    ASSERT_GT(loudSeconds, 30);
    ProgramRun run(nullptr,
                   "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                   "\"IsDir\"=\"1\"\n\"SUBDir\"=\"0\"\n\"DirName\"=\"" +
                       songs.path().toUtf8() + "\"\n",
                   ProgramRun::fileOutput()
                       .replace("TimGM6mb", "FluidR3_GM")
                       .replace("\"EvenLoudness\"=\"0\"", "\"EvenLoudness\"=\"1\""));
    ASSERT_TRUE(run.start({loud}));
    const auto rate = 44100;
    const auto secondStarts = qint64(loudSeconds * rate);
    ASSERT_TRUE(TestApp::waitFor([&] { return run.wavFrames() > secondStarts + 40 * rate; },
                                 int(loudSeconds * 1000) + 90000));
    EXPECT_TRUE(run.endsCleanly());
    const Wav wav = Wav::read(run.wav());
    ASSERT_EQ(wav.rate, rate);
    // The output starts with the first song: the second follows it without a gap.
    const double loudHeard = wav.loudness(20 * rate, size_t(secondStarts - 2 * rate));
    const double quietHeard =
        wav.loudness(size_t(secondStarts + 2 * rate), size_t(secondStarts + 40 * rate));
    EXPECT_NEAR(loudHeard, quietHeard, 1.0);
    EXPECT_GT(quietHeard, -30) << "not silence";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
