// The media player on the real synthesizer, heard through the "file" audio driver.
#include "DeviceErrors.h"
#include "Exception.h"
#include "LoudnessEstimate.h"
#include "LoudnessMeter.h"
#include "PathCodec.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "SongChannels.h"
#include "SongLoudness.h"
#include "SoundFontFiles.h"
#include "SoundFontLoader.h"
#include "SoundFonts.h"
#include "SynthEngine.h"
#include "SynthSettings.h"
#include "TMediaPlayer.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

const QByteArray kSynthKey = "Software\\ZuvolaPlatform\\Synth";

void setSynthValue(const char* name, const QByteArray& text)
{
    RegistryStore& store = RegistryStore::currentUser();
    store.createKey(kSynthKey);
    store.setValue(kSynthKey, name, RegValue::text(text));
}

class SynthEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NEED_SOUNDFONT(kTimGM6mb);
        // A file of its own: the output lives on across reloads and keeps its file.
        wavPath =
            dir() + QLatin1Char('/') +
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QStringLiteral(".wav");
        setSynthValue("SoundFont", kTimGM6mb);
        setSynthValue("AudioDriver", "file");
        setSynthValue("AudioFile", wavPath.toUtf8());
        // Songs at one gain, as written, unless a test evens them out.
        setSynthValue("EvenLoudness", "0");
        reloadAndWait();
        player.OnNotify = [this](QObject*) {
            values.push_back(player.NotifyValue());
            notified.start();
        };
    }
    void TearDown() override
    {
        player.Close();
        SynthEngine::instance().reload();
    }
    static QString dir() { return TestApp::get().dir(); }
    // The settings read anew and the SoundFont loaded.
    static void reloadAndWait()
    {
        SynthEngine::instance().reload();
        SynthEngine::instance().prepare();
        ASSERT_TRUE(TestApp::waitFor([] { return SynthEngine::instance().synth(); }, 30000));
    }
    QString song(const QString& name, const QByteArray& data)
    {
        const QString path = dir() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, data));
        return path;
    }
    void play(const QString& path)
    {
        player.FileName = path;
        player.Open();
        player.setNotify(true);
        started.start();
        player.Play();
    }
    // Plays first and, when it ends, next, as the window's chain does; afterSecond runs once
    // the second song was asked for.
    void playThenChain(const QString& first, const QString& next,
                       const std::function<void()>& afterSecond = {})
    {
        player.OnNotify = [this, next, afterSecond](QObject*) {
            values.push_back(player.NotifyValue());
            if (values.size() == 1) {
                play(next);
                if (afterSecond)
                    afterSecond();
            }
        };
        play(first);
    }
    QString openError(const QString& path)
    {
        player.FileName = path;
        try {
            player.Open();
        } catch (const EMCIDeviceError& e) {
            EXPECT_FALSE(player.isOpen());
            return e.Message();
        }
        return QStringLiteral("(opened)");
    }

    QString wavPath;
    TMediaPlayer player;
    std::vector<int> values;
    QElapsedTimer started, notified;
};

TEST_F(SynthEngineTest, PlaysIntoTheWavAndReportsTheEndAtTheMusicalEnd)
{
    play(song(QStringLiteral("one.mid"), makeOneNoteSmf(500)));
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    const qint64 tookMs = started.elapsed();
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
    // The player's own "done" would come two seconds after the sound fades.
    EXPECT_GE(tookMs, 450);
    EXPECT_LT(tookMs, 2200);
    TestApp::processFor(400);
    EXPECT_EQ(values.size(), 1u) << "one notification per play";

    const Wav wav = Wav::read(wavPath);
    ASSERT_EQ(wav.rate, 44100);
    const auto runs = wav.soundRuns(0.01f, 50);
    ASSERT_FALSE(runs.empty());
    EXPECT_NEAR(wav.ms(runs[0].second - runs[0].first), 500, 250);
}

TEST_F(SynthEngineTest, StopSilencesAtOnceAndReportsThePlayOnce)
{
    play(song(QStringLiteral("long.mid"), makeOneNoteSmf(4000, 60, 48 /* strings */)));
    auto frames = [&] { return (QFileInfo(wavPath).size() - 44) / 4; };
    ASSERT_TRUE(TestApp::waitFor([&] { return Wav::read(wavPath).anySound(0.01f); }, 10000));
    player.Stop();
    // A period rendered before the stop may still be on its way to the file.
    const qint64 framesAtStop = frames() + 1024;
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 1; }, 10000));
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_ABORTED});
    ASSERT_TRUE(TestApp::waitFor([&] { return frames() > framesAtStop + 8192; }, 10000));
    // The reverb's tail may ring on quietly; the note itself must not.
    EXPECT_FALSE(Wav::read(wavPath).anySound(0.02f, size_t(framesAtStop)));
}

// The chain as the window runs it: the next song is opened and played from the end's report,
// and the loop may be busy for a while before it runs again (a repaint, the tray).
TEST_F(SynthEngineTest, ASongChainedAfterAnotherIsHeardWhenTheLoopIsSlowToComeBack)
{
    const QString first = song(QStringLiteral("first.mid"), makeOneNoteSmf(300, 60));
    const QString second = song(QStringLiteral("second.mid"), makeOneNoteSmf(400, 67));
    // The audio thread renders on while the second song is asked for.
    playThenChain(first, second, [] { QThread::msleep(150); });
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    const Wav wav = Wav::read(wavPath);
    const auto runs = wav.soundRuns(0.01f, 50);
    ASSERT_FALSE(runs.empty());
    // The second note sounds from about 300 ms to 700 ms after the first began.
    const size_t start = runs.front().first, ms = size_t(wav.rate / 1000);
    EXPECT_TRUE(wav.anySound(0.01f, start + 450 * ms, start + 550 * ms))
        << "the second song was silenced";
}

// Where in wav (from `from`) the sound of its frames [at, at + length) comes again, to the frame:
// the lag of the largest correlation within [earliest, latest].
size_t heardAgainAt(const Wav& wav, size_t at, size_t length, size_t earliest, size_t latest)
{
    size_t best = 0;
    double bestSum = -1;
    for (size_t lag = earliest; lag <= latest && lag + length <= wav.mono.size(); ++lag) {
        double sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum += double(wav.mono[at + i]) * wav.mono[lag + i];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The song expected next is cued: the audio thread starts it in the block after the one in which
// the song before ran out, whatever the output's period (here 4096 frames, 93 ms), and the media
// player takes it as it is. A song chained to itself, a drum hit and silence half a second
// long: the second hit comes half a second and at most two 64-frame blocks after the first
// (FluidSynth's own playlist takes one), and there is no third.
TEST_F(SynthEngineTest, ACuedSongFollowsInTheNextBlockWhateverThePeriod)
{
    SynthEngine& engine = SynthEngine::instance();
    fluid_settings_setint(engine.fluidSettings(), "audio.period-size", 4096);
    const QString hit =
        song(QStringLiteral("hit.mid"), makeSmf({{0, 10, 37, 127, 0, 9}}, 470)); // 480 ticks
    const qint64 framesBefore = Wav::read(wavPath).mono.size();
    playThenChain(hit, hit);
    engine.readAhead(encodePath(hit));
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    EXPECT_EQ(values, std::vector<int>(2, TMediaPlayer::MCI_NOTIFY_SUCCESSFUL));
    TestApp::processFor(800);

    const Wav wav = Wav::read(wavPath);
    size_t first = size_t(framesBefore);
    while (first < wav.level.size() && wav.level[first] < 0.01f)
        ++first;
    ASSERT_LT(first + wav.rate, wav.level.size());
    const size_t length = size_t(wav.rate / 2), window = 1024;
    const size_t second =
        heardAgainAt(wav, first, window, first + length - 256, first + length + 8192);
    const size_t gap = second - first - length;
    EXPECT_LE(gap, 128u) << "frames between the songs";
    EXPECT_FALSE(wav.anySound(0.01f, second + length - 256, second + length + 2 * 4096))
        << "the cued song was started twice";
}

// A song other than the one cued (the list changed, the user named one) takes its place: the
// cued song, started by the audio thread, is silenced as the other starts.
TEST_F(SynthEngineTest, ASongOtherThanTheCuedOneReplacesIt)
{
    SynthEngine& engine = SynthEngine::instance();
    const QString first = song(QStringLiteral("first.mid"), makeOneNoteSmf(300, 60));
    const QString cued = song(QStringLiteral("cued.mid"), makeOneNoteSmf(1500, 67, 19));
    const QString other = song(QStringLiteral("other.mid"), makeOneNoteSmf(1500, 64, 19));
    const qint64 framesBefore = Wav::read(wavPath).mono.size();
    playThenChain(first, other);
    engine.readAhead(encodePath(cued));
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    const Wav wav = Wav::read(wavPath);
    size_t start = size_t(framesBefore);
    while (start < wav.level.size() && wav.level[start] < 0.01f)
        ++start;
    const size_t ms = size_t(wav.rate / 1000), from = start + 700 * ms, to = start + 1500 * ms;
    ASSERT_TRUE(wav.anySound(0.01f, from, to));
    EXPECT_GT(wav.tonePower(329.6, from, to), 10 * wav.tonePower(392.0, from, to))
        << "the other song is heard, the cued one is not";
}

// Chained by the media player alone (nothing cued), the next song never starts before the first
// has run its length (here a second: a short note, then its own silence).
TEST_F(SynthEngineTest, AChainedSongStartsNoEarlierThanTheEndOfTheOneBefore)
{
    const QString first = song(QStringLiteral("first.mid"), makeSmf({{0, 96, 60}}, 864));
    const QString second = song(QStringLiteral("second.mid"), makeOneNoteSmf(300, 67));
    playThenChain(first, second);
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    const Wav wav = Wav::read(wavPath);
    const auto runs = wav.soundRuns(0.01f, 50);
    ASSERT_FALSE(runs.empty());
    const size_t c = runs.front().first, ms = size_t(wav.rate / 1000);
    // The second song is told by its pitch (G against the first's C), not by loudness: a
    // piano note's level wavers, with the chorus, around any threshold near its peak.
    size_t g = 0;
    for (size_t at = c + 20 * ms; at + 20 * ms <= wav.level.size(); at += 5 * ms) {
        if (wav.anySound(0.01f, at, at + 20 * ms) &&
            wav.tonePower(392.0, at, at + 20 * ms) > 4 * wav.tonePower(261.6, at, at + 20 * ms)) {
            g = at;
            break;
        }
    }
    ASSERT_GT(g, 0u) << "the second song was not heard";
    while (wav.level[g] <= 0.01f)
        ++g;
    const double period = 64 * 1000.0 / wav.rate;
    EXPECT_GE(wav.ms(g - c), 1000 - period);
}

// A song with a loop plays its intro, the loop's passes and a fade over one more pass, then
// ends; with no fade it ends with its last pass, what follows the loop unheard; repeated, it
// loops until stopped. Each jump back keeps the beat: a pass lasts the loop's second.
TEST_F(SynthEngineTest, ASongWithALoopPlaysItsPassesThenFadesOut)
{
    const std::vector<double> tones = {261.6, 392.0, 329.6, 440.0}; // C, G, E, A
    enum
    {
        C,
        G,
        E,
        A
    };
    struct Row
    {
        const char* name;
        bool markers;
        int passes;
        int fadeSeconds;
        bool repeat;
        std::vector<int> heard; // the first stretches' tones
        double endMs;           // the end's report after the start; 0: none in 5 s
    };
    const Row rows[] = {
        {"controller 111, two passes and a second's fade",
         false,
         2,
         1,
         false,
         {C, G, E, G, E, G},
         3500},
        {"markers, one pass, no fade: the outro unheard", true, 1, 0, false, {C, G, E}, 1500},
        {"repeated: until stopped", false, 2, 1, true, {C, G, E, G, E, G, E, G, E}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SynthEngine& engine = SynthEngine::instance();
        ASSERT_TRUE(engine.setLoopPasses(row.passes));
        ASSERT_TRUE(engine.setFadeSeconds(row.fadeSeconds));
        engine.setLoopUntilStopped(row.repeat);
        const size_t before = QFile::exists(wavPath) ? Wav::read(wavPath).level.size() : 0;
        values.clear();
        play(song(QStringLiteral("loop.mid"),
                  makeLoopingSmf(row.markers ? LoopMarks::Markers : LoopMarks::Controller, 19, 60,
                                 67, 64, 69)));
        const bool ended = TestApp::waitFor([&] { return !values.empty(); }, 5000);
        const qint64 endMs = started.elapsed();
        player.Close();
        SynthEngine::instance().setLoopUntilStopped(false);
        if (row.endMs > 0) {
            ASSERT_TRUE(ended);
            EXPECT_NEAR(double(endMs), row.endMs, 250.0);
        } else {
            EXPECT_FALSE(ended) << "a repeated song ended";
        }
        const std::vector<Wav::Stretch> heard =
            Wav::read(wavPath).stretches(tones, 0.01f, 60, before);
        ASSERT_GE(heard.size(), row.heard.size());
        for (size_t i = 0; i < row.heard.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(heard[i].tone, row.heard[i]);
            // A note comes again a pass, a second, later: the jump back adds no silence and
            // takes at most a few milliseconds off the loop's end. (Onsets of different notes
            // are told apart less exactly: an organ's attack wavers by a few milliseconds.)
            if (i >= 3) {
                EXPECT_NEAR(heard[i].atMs - heard[i - 2].atMs, 1000.0, 4.0);
            }
        }
        for (const Wav::Stretch& s : heard)
            EXPECT_NE(s.tone, int(A)) << "the outro was heard";
        if (row.endMs > 0) {
            EXPECT_LE(heard.back().atMs - heard[0].atMs, row.endMs - 250.0)
                << "sound after the end";
        }
        if (row.fadeSeconds > 0 && !row.repeat) {
            // The fading pass's E, half way through the fade, is about half as loud as before.
            ASSERT_EQ(heard.size(), 7u);
            EXPECT_LT(heard[6].peak, 0.7f * heard[4].peak);
            EXPECT_GT(heard[6].peak, 0.2f * heard[4].peak);
        }
    }
}

// The jump back finds the channels as the loop's start left them: a bend made late in the
// loop does not carry into the next pass.
TEST_F(SynthEngineTest, TheJumpBackRestoresTheChannelsAsTheLoopStartedThem)
{
    SynthEngine& engine = SynthEngine::instance();
    ASSERT_TRUE(engine.setLoopPasses(2));
    ASSERT_TRUE(engine.setFadeSeconds(0));
    auto note = [](int tick, int key) {
        return SmfEvents{{tick, smfEvent({0x90, key, 110})},
                         {tick + 240, smfEvent({0x80, key, 0})}};
    };
    SmfEvents events = {{0, smfEvent({0xC0, 19})},
                        {0, smfEvent({0xE0, 0, 64})}, // no bend
                        {480, smfEvent({0xB0, 111, 0})}};
    for (const SmfEvents& n : {note(480, 67), note(960, 64)})
        events.insert(events.end(), n.begin(), n.end());
    events.push_back({900, smfEvent({0xE0, 0x7F, 0x7F})}); // a whole tone up: E sounds as F#
    events.push_back({1440, smfEvent({0xB0, 7, 100})});
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t before = QFile::exists(wavPath) ? Wav::read(wavPath).level.size() : 0;
    play(song(QStringLiteral("bend.mid"), makeSmfOfEvents(events)));
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 5000));
    const std::vector<double> tones = {392.0, 370.0, 440.0}; // G, F#, A (G bent)
    const auto heard = Wav::read(wavPath).stretches(tones, 0.01f, 60, before);
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0].tone, 0);
    EXPECT_EQ(heard[1].tone, 1) << "the bend was not heard";
    EXPECT_EQ(heard[2].tone, 0) << "the bend carried into the next pass";
    EXPECT_EQ(heard[3].tone, 1);
}

// A GS reset before the loop is not played again at the jump: the player sends the song's
// events again track after track, and the reset, in the second track, would clear the organ
// the first track chose after it.
TEST_F(SynthEngineTest, TheJumpBackPlaysNoResetAgain)
{
    SynthEngine& engine = SynthEngine::instance();
    ASSERT_TRUE(engine.setLoopPasses(2));
    ASSERT_TRUE(engine.setFadeSeconds(0));
    SmfEvents first = {{10, smfEvent({0xC0, 19})}, {480, smfEvent({0xB0, 111, 0})}};
    for (const auto& [tick, key] : {std::pair{480, 67}, std::pair{960, 64}}) {
        first.push_back({tick, smfEvent({0x90, key, 110})});
        first.push_back({tick + 240, smfEvent({0x80, key, 0})});
    }
    first.push_back({1440, smfEvent({0xB0, 7, 100})});
    const QByteArray gsReset =
        smfEvent({0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    // The player sends a track's events again only when it has gone past the loop's start.
    const SmfEvents second = {{0, gsReset}, {1200, smfEvent({0xB1, 7, 100})}};
    const size_t before = QFile::exists(wavPath) ? Wav::read(wavPath).level.size() : 0;
    play(song(QStringLiteral("reset.mid"), makeSmfOfTracks({first, second})));
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 5000));
    const auto heard = Wav::read(wavPath).stretches({392.0, 329.6}, 0.01f, 60, before);
    ASSERT_EQ(heard.size(), 4u);
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(heard[i + 2].tone, heard[i].tone) << i;
        EXPECT_NEAR(heard[i + 2].peak, heard[i].peak, 0.05f * heard[i].peak)
            << "another instrument in the second pass";
    }
}

// A song's module set up by its messages (a GS drum part on channel 1) is not the next song's:
// it sounds as it does alone.
TEST_F(SynthEngineTest, ASongsDrumPartsDoNotCarryIntoTheNext)
{
    const QByteArray rhythmPart =
        smfEvent({0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x18, 0xF7});
    const QString gs =
        song(QStringLiteral("gs.mid"), makeSmfOfEvents({{0, rhythmPart},
                                                        {0, smfEvent({0x90, 38, 100})},
                                                        {240, smfEvent({0x80, 38, 0})}}));
    const QString plain = song(QStringLiteral("plain.mid"), makeOneNoteSmf(400, 67));
    const std::vector<double> tones = {392.0};
    play(plain);
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 1; }, 5000));
    const auto alone = Wav::read(wavPath).stretches(tones, 0.01f, 60);
    ASSERT_EQ(alone.size(), 1u);
    const size_t before = Wav::read(wavPath).level.size();
    values.clear();
    playThenChain(gs, plain);
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    const auto heard = Wav::read(wavPath).stretches(tones, 0.01f, 60, before);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().tone, 0);
    EXPECT_NEAR(heard.back().peak, alone[0].peak, 0.05f * alone[0].peak) << "not the piano";
}

// How long a song is heard, as the desktop is told, is how long it plays: its intro, passes
// and fade, up to the end's report; nothing is known of one that loops until stopped.
TEST_F(SynthEngineTest, ASongWithALoopIsHeardForItsIntroPassesAndFade)
{
    SynthEngine& engine = SynthEngine::instance();
    struct Row
    {
        const char* name;
        QByteArray song;
        int passes, fadeSeconds;
    };
    const Row rows[] = {
        {"no loop: the whole song", makeOneNoteSmf(300), 2, 5},
        {"controller 111, two passes and a second's fade", makeLoopingSmf(LoopMarks::Controller), 2,
         1},
        {"markers, one pass, no fade: the outro unheard", makeLoopingSmf(LoopMarks::Markers), 1, 0},
        {"markers, three passes and two seconds' fade", makeLoopingSmf(LoopMarks::Markers), 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(engine.setLoopPasses(row.passes));
        ASSERT_TRUE(engine.setFadeSeconds(row.fadeSeconds));
        const qint64 toldUs = engine.heardLengthUs(row.song);
        values.clear();
        play(song(QStringLiteral("length.mid"), row.song));
        ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
        const qint64 playedMs = started.elapsed();
        player.Close();
        // The end is told a period ahead and reaches this loop a little later.
        EXPECT_NEAR(double(toldUs) / 1000, double(playedMs), 250.0);
    }
    engine.setLoopUntilStopped(true);
    EXPECT_EQ(engine.heardLengthUs(makeLoopingSmf(LoopMarks::Controller)), 0);
    EXPECT_EQ(engine.heardLengthUs(makeOneNoteSmf(300)), 300'000) << "a song with no loop ends";
    engine.setLoopUntilStopped(false);
}

// Stored passes and fades outside their ranges, or not numbers, read as the defaults.
TEST_F(SynthEngineTest, StoredLoopSettingsOutsideTheirRangesReadAsTheDefaults)
{
    const struct
    {
        const char *passes, *fade;
        int readPasses, readFade;
    } rows[] = {
        {"1", "0", 1, 0},   {"9", "20", 9, 20}, {"0", "-1", 2, 5},
        {"10", "21", 2, 5}, {"x", "", 2, 5},    {"03", "07", 3, 7},
    };
    for (const auto& row : rows) {
        setSynthValue("LoopCount", row.passes);
        setSynthValue("FadeOut", row.fade);
        const SynthSettings read = SynthSettings::read();
        EXPECT_EQ(read.loopPasses, row.readPasses) << row.passes;
        EXPECT_EQ(read.fadeSeconds, row.readFade) << row.fade;
    }
}

// A note the song never released is released when the next song starts.
TEST_F(SynthEngineTest, NotesASongLeavesOnDoNotRingIntoTheNext)
{
    QByteArray hanging = makeSmf({{0, 288, 60, 100, 19 /* church organ */, 0}});
    const qsizetype noteOff = hanging.indexOf(QByteArray("\x80\x3C\x00", 3));
    ASSERT_GT(noteOff, 0);
    hanging.replace(noteOff, 3, QByteArray("\xB0\x01\x00", 3)); // a controller instead
    const QString first = song(QStringLiteral("hanging.mid"), hanging);
    const QString quiet = song(QStringLiteral("quiet.mid"), makeSmf({}, 2880));
    playThenChain(first, quiet);
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    const Wav wav = Wav::read(wavPath);
    const auto runs = wav.soundRuns(0.01f, 50);
    ASSERT_FALSE(runs.empty());
    const size_t start = runs.front().first, ms = size_t(wav.rate / 1000);
    EXPECT_TRUE(wav.anySound(0.01f, start + 100 * ms, start + 250 * ms))
        << "the organ never sounded";
    EXPECT_FALSE(wav.anySound(0.01f, start + 1300 * ms)) << "the organ rang on";
}

TEST_F(SynthEngineTest, ClosingASongThatPlaysSilencesIt)
{
    play(song(QStringLiteral("long.mid"), makeOneNoteSmf(4000, 60, 48 /* strings */)));
    auto frames = [&] { return (QFileInfo(wavPath).size() - 44) / 4; };
    ASSERT_TRUE(TestApp::waitFor([&] { return Wav::read(wavPath).anySound(0.01f); }, 10000));
    player.Close();
    const qint64 framesAtClose = frames() + 1024;
    // The output renders on for its grace after the close.
    ASSERT_TRUE(TestApp::waitFor([&] { return frames() > framesAtClose + 8192; }, 10000));
    EXPECT_FALSE(Wav::read(wavPath).anySound(0.02f, size_t(framesAtClose)));
}

// Many loud notes at once add up to far more than full scale: what goes out is turned down
// instead of clipped.
TEST_F(SynthEngineTest, ALoudSongIsKeptUnderFullScale)
{
    std::vector<SmfNote> notes;
    for (int ch = 0; ch < 9; ++ch)
        for (int key : {48, 55, 60, 64})
            notes.push_back({0, 480, key + ch, 127, 56 + ch /* brass and more */, ch});
    play(song(QStringLiteral("loud.mid"), makeSmf(notes)));
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    const Wav wav = Wav::read(wavPath);
    ASSERT_FALSE(wav.level.empty());
    const float peak = *std::max_element(wav.level.begin(), wav.level.end());
    EXPECT_LT(peak, 0.9f) << "clipped";
    EXPECT_GT(peak, 0.8f) << "turned down further than needed";
}

TEST_F(SynthEngineTest, OutputStopsWhenNothingPlays)
{
    play(song(QStringLiteral("short.mid"), makeOneNoteSmf(200)));
    ASSERT_TRUE(SynthEngine::instance().outputRunning());
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    EXPECT_TRUE(TestApp::waitFor([] { return !SynthEngine::instance().outputRunning(); },
                                 SynthEngine::kIdleGraceMs + 10000));
    const qint64 size = QFileInfo(wavPath).size();
    TestApp::processFor(300);
    EXPECT_EQ(QFileInfo(wavPath).size(), size) << "nothing is rendered while stopped";
}

// The song expected next gets a SoundFont of its own meanwhile, its samples read on a silent
// synthesizer, then loaded and held by the playing one too (nothing for a song that has its
// own there already); a guess that did not come is let go of at the change after it, and
// whatever was read ahead once nothing plays.
TEST_F(SynthEngineTest, TheNextSongsNewProgramsAreReadAheadAndLetGoOfWhenTheyDoNotCome)
{
    SynthEngine& engine = SynthEngine::instance();
    const auto holds = [&](Preset p) { return std::ranges::count(engine.heldPresets(), p) == 1; };
    // Songs that outlast the test: each ends by the next one's start or the stop.
    const int longSilence = 96000;
    const QString organ =
        song(QStringLiteral("organ.mid"), makeSmf({{0, 96, 60, 100, 19, 0}}, longSilence));
    const QString strings =
        song(QStringLiteral("strings.mid"),
             makeSmf({{0, 96, 60, 100, 19, 0}, {0, 96, 64, 100, 48, 1}}, longSilence));
    const QString brass = song(QStringLiteral("brass.mid"), makeSmf({{0, 96, 60, 100, 56, 0}}));
    const QString notMidi = song(QStringLiteral("text.mid"), "not a song");
    play(organ);
    struct Case
    {
        QString next;
        std::vector<Preset> read;
    };
    for (const Case& c : {Case{strings, {{0, 19}, {0, 48}}}, Case{organ, {}}, Case{notMidi, {}},
                          Case{dir() + QStringLiteral("/missing.mid"), {}},
                          Case{strings, {}} /* held by now */, Case{brass, {{0, 56}}}}) {
        SCOPED_TRACE(c.next.toStdString());
        engine.readAhead(encodePath(c.next));
        std::vector<Preset> read = engine.settleReadAhead();
        std::ranges::sort(read, {}, [](const Preset& p) { return std::pair(p.bank, p.program); });
        EXPECT_EQ(read, c.read);
        for (const Preset& p : c.read)
            EXPECT_TRUE(TestApp::waitFor([&] { return holds(p); }, 10000));
    }

    // Brass was expected last and does not come: strings, then the organ again.
    play(strings);
    EXPECT_TRUE(holds({0, 56})) << "kept through the change it was guessed for";
    play(organ);
    EXPECT_FALSE(holds({0, 56}));
    EXPECT_TRUE(holds({0, 48})) << "the song before's stay";

    engine.readAhead(encodePath(brass));
    ASSERT_EQ(engine.settleReadAhead(), std::vector<Preset>({{0, 56}}));
    ASSERT_TRUE(TestApp::waitFor([&] { return holds({0, 56}); }, 10000));
    player.Stop();
    ASSERT_TRUE(TestApp::waitFor([&] { return !engine.outputRunning(); },
                                 SynthEngine::kIdleGraceMs + 10000));
    EXPECT_TRUE(engine.settleReadAhead().empty());
    EXPECT_FALSE(holds({0, 56})) << "a stopped program holds only what its songs asked for";
    EXPECT_TRUE(holds({0, 19}));
}

// What a song plays is held when it is opened, as FluidSynth plays it, whichever kind of
// SoundFont: its own made of an .sf2, its presets in an .sf3 loaded whole. A preset the
// SoundFont lacks is held as the one FluidSynth plays in its place, or the audio thread would
// read that one's samples at the program change.
TEST_F(SynthEngineTest, ASongsPresetsAreHeldAsFluidSynthPlaysThem)
{
    const QByteArray on = smfEvent({0x90, 60, 100}), off = smfEvent({0x80, 60, 0});
    const struct
    {
        const char* what;
        QByteArray smf;
        Preset held;
    } cases[] = {
        {"a bank selected in one track, the program changed in another",
         makeSmfOfTracks(
             {{{0, smfEvent({0xB0, 0, 8})}}, {{10, smfEvent({0xC0, 4})}, {20, on}, {480, off}}}),
         {8, 4}},
        {"a bank the SoundFont lacks",
         makeSmfOfEvents(
             {{0, smfEvent({0xB0, 0, 5})}, {0, smfEvent({0xC0, 40})}, {0, on}, {480, off}}),
         {0, 40}},
        {"a kit the SoundFont lacks",
         makeSmfOfEvents({{0, smfEvent({0xC9, 99})}, {0, smfEvent({0x99, 38, 100})}}),
         {128, 0}},
    };
    for (const QByteArray& soundFont : {kFluidR3, kFluidR3Mono}) {
        NEED_SOUNDFONT(soundFont);
        SCOPED_TRACE(soundFont.constData());
        setSynthValue("SoundFont", soundFont);
        reloadAndWait();
        SynthEngine& engine = SynthEngine::instance();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const int held = engine.holdSong(c.smf);
            ASSERT_GE(held, 0);
            EXPECT_EQ(std::ranges::count(engine.heldPresets(), c.held), 1);
            // Played on the engine's synthesizer (its output is not running), the song finds
            // every sample it plays read already.
            const quint64 before = SoundFontFiles::samplesRead();
            std::lock_guard lock(engine.mutex());
            engine.showSong(held);
            resetSongChannels(engine.synth());
            fluid_player_t* silent = new_fluid_player(engine.synth());
            fluid_player_add_mem(silent, c.smf.constData(), size_t(c.smf.size()));
            fluid_player_play(silent);
            while (fluid_player_get_status(silent) == FLUID_PLAYER_PLAYING)
                fluid_synth_process(engine.synth(), 256, 0, nullptr, 0, nullptr);
            delete_fluid_player(silent);
            fluid_synth_all_sounds_off(engine.synth(), -1);
            EXPECT_EQ(SoundFontFiles::samplesRead(), before) << "read as the song played";
        }
    }
}

TEST_F(SynthEngineTest, EmptySongEndsAfterTheMinimumTime)
{
    play(song(QStringLiteral("empty.mid"), makeSmf({})));
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    EXPECT_GE(started.elapsed(), TMediaPlayer::kMinimumPlayMs - 5);
    EXPECT_LT(started.elapsed(), 2000) << "an empty song ends";
}

TEST_F(SynthEngineTest, ARewoundSongPlaysAgain)
{
    play(song(QStringLiteral("again.mid"), makeOneNoteSmf(250)));
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 1; }, 10000));
    TestApp::processFor(500);
    player.setNotify(true);
    player.Play();
    ASSERT_TRUE(TestApp::waitFor([&] { return values.size() == 2; }, 10000));
    const auto runs = Wav::read(wavPath).soundRuns(0.01f, 30);
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(SynthEngineTest, BadFilesGiveTheirMessages)
{
    QByteArray truncated = makeOneNoteSmf(500);
    truncated.chop(5);
    QDir(dir()).mkpath(QStringLiteral("folder.mid"));
    // Neither has a writer or an end: opening or reading them would wait for good.
    const QString fifo = dir() + QStringLiteral("/fifo.mid");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir() + QStringLiteral("/zero.mid");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    // Shift-JIS "あ" (0x82 0xA0) in a name: not UTF-8.
    const QString nonUtf8 =
        dir() + QStringLiteral("/") + QChar(0xDC82) + QChar(0xDCA0) + QStringLiteral("song.mid");
    const QString longPath =
        dir() + QLatin1Char('/') + QString(4000, QLatin1Char('a')) + QStringLiteral(".mid");
    struct Case
    {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {dir() + QStringLiteral("/missing.mid"), MciText::FileNotFound},
        {song(QStringLiteral("garbage.mid"), "this is not a song at all"), MciText::NotMidi},
        {song(QStringLiteral("truncated.mid"), truncated), MciText::Damaged},
        {song(QStringLiteral("empty-file.mid"), ""), MciText::NotMidi},
        {dir() + QStringLiteral("/folder.mid"), MciText::NotMidi},
        {fifo, MciText::NotMidi},
        {device, MciText::NotMidi},
        {song(QStringLiteral("song.wav"), makeOneNoteSmf(100)), MciText::NoDeviceForType},
        {longPath, MciText::FileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.left(120).toStdString());
        EXPECT_EQ(openError(c.path), c.message);
    }
    // A name that is not UTF-8 still plays.
    {
        const QByteArray data = makeOneNoteSmf(100);
        FILE* f = std::fopen(encodePath(nonUtf8).constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.constData(), 1, size_t(data.size()), f);
        std::fclose(f);
    }
    EXPECT_EQ(openError(nonUtf8), QStringLiteral("(opened)"));
}

TEST_F(SynthEngineTest, SoundFontsThatCannotBeLoadedNameTheFile)
{
    const QString path = song(QStringLiteral("ok.mid"), makeOneNoteSmf(100));
    QDir(dir()).mkpath(QStringLiteral("folder.sf2"));
    const QByteArray notUtf8 = QFile::encodeName(dir()) + "/\x82\xA0.sf2";
    const QByteArray garbage = "RIFF\x10\x00\x00\x00sfbkLIST"; // the header, then nothing
    struct Case
    {
        const char* what;
        QByteArray file;
        QByteArray content; // written unless empty and the file is "missing"
    };
    const Case cases[] = {
        {"missing", QFile::encodeName(dir()) + "/none.sf2", {}},
        {"a folder", QFile::encodeName(dir()) + "/folder.sf2", {}},
        {"empty", QFile::encodeName(dir()) + "/empty.sf2", ""},
        {"not a SoundFont", QFile::encodeName(dir()) + "/text.sf2", "just some text"},
        {"cut after its header", QFile::encodeName(dir()) + "/cut.sf2", garbage},
        {"a name that is not UTF-8", notUtf8, "just some text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.content.isNull()) {
            FILE* f = std::fopen(c.file.constData(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.content.constData(), 1, size_t(c.content.size()), f);
            std::fclose(f);
        }
        setSynthValue("SoundFont", c.file);
        SynthEngine::instance().reload();
        const QString expected = MciText::NoSoundFont.arg(decodePath(c.file));
        // Known at once, or once the load has failed; then every open says so.
        QString first = openError(path);
        if (first == QStringLiteral("(opened)")) {
            player.setNotify(true);
            player.Play();
            ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 30000));
            EXPECT_EQ(values.back(), TMediaPlayer::MCI_NOTIFY_FAILURE);
            first = openError(path);
        }
        EXPECT_EQ(first, expected);
        EXPECT_EQ(openError(path), expected);
        values.clear();
    }
}

TEST_F(SynthEngineTest, SoundFontsOfEveryKindPlay)
{
    const QString path = song(QStringLiteral("note.mid"), makeOneNoteSmf(300, 72, 40 /* violin */));
    // The big one is read only in part: its samples come when a song needs them.
    for (const QByteArray& file : {kFluidR3, kFluidR3Mono, kTimGM6mb}) {
        NEED_SOUNDFONT(file);
        SCOPED_TRACE(file.constData());
        setSynthValue("SoundFont", file);
        reloadAndWait();
        values.clear();
        const qint64 from = Wav::read(wavPath).level.size();
        play(path);
        ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 30000));
        EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
        EXPECT_TRUE(Wav::read(wavPath).anySound(0.01f, size_t(from)));
        player.Close();
    }
}

TEST_F(SynthEngineTest, TheSoundChangesWhileASongPlays)
{
    SynthEngine& engine = SynthEngine::instance();
    play(song(QStringLiteral("long.mid"), makeOneNoteSmf(3000, 60, 48 /* strings */)));
    ASSERT_TRUE(TestApp::waitFor([&] { return Wav::read(wavPath).anySound(0.01f); }, 10000));

    // An output that cannot start is refused; the one in use plays on.
    EXPECT_EQ(engine.setAudioDriver(QStringLiteral("oss")),
              MciText::NoAudioOutput.arg(QStringLiteral("oss")));
    EXPECT_TRUE(engine.outputRunning());
    EXPECT_EQ(engine.runningDriver(), QStringLiteral("file"));

    // A new SoundFont: the song starts again on it, and is still one play.
    const qint64 switchedAt = started.elapsed();
    QString error = QStringLiteral("(not done)");
    NEED_SOUNDFONT(kFluidR3Mono);
    engine.setSoundFont(kFluidR3Mono, [&](const QString& e) { error = e; });
    ASSERT_TRUE(TestApp::waitFor([&] { return error != QStringLiteral("(not done)"); }, 30000));
    EXPECT_EQ(error, QString());
    const qint64 switched = Wav::read(wavPath).level.size();
    EXPECT_TRUE(TestApp::waitFor(
        [&] { return Wav::read(wavPath).anySound(0.01f, size_t(switched)); }, 10000));
    EXPECT_TRUE(values.empty());

    // The volume without a break: the note goes on, quieter.
    engine.setVolume(0.2);
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 15000));
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
    EXPECT_GE(started.elapsed(), switchedAt + 2900)
        << "the song started again with the new SoundFont";
    // Set back just before the next test reads the settings again: it must hear the default.
    engine.setVolume(SynthSettings::kDefaultVolume / 100.0);
}

TEST_F(SynthEngineTest, OutputsThatCannotStartAreDeviceErrors)
{
    const QString path = song(QStringLiteral("ok.mid"), makeOneNoteSmf(100));
    setSynthValue("AudioDriver", "no-such-driver");
    reloadAndWait();
    EXPECT_EQ(openError(path), MciText::NoAudioOutput.arg(QStringLiteral("no-such-driver")));
    setSynthValue("AudioDriver", "file");
    setSynthValue("AudioFile", (dir() + QStringLiteral("/no/such/folder/out.wav")).toUtf8());
    reloadAndWait();
    EXPECT_EQ(openError(path),
              MciText::NoAudioOutput.arg(dir() + QStringLiteral("/no/such/folder/out.wav")));
    // Put right, the next open works without a restart.
    setSynthValue("AudioFile", wavPath.toUtf8());
    reloadAndWait();
    EXPECT_EQ(openError(path), QStringLiteral("(opened)"));
}

TEST_F(SynthEngineTest, PlayAskedForWhileTheSoundFontLoadsStartsWhenItIsThere)
{
    const QString path = song(QStringLiteral("early.mid"), makeOneNoteSmf(300));
    SynthEngine::instance().reload();
    play(path); // the load has not even begun
    EXPECT_EQ(SynthEngine::instance().synth(), nullptr);
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 30000));
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
    EXPECT_TRUE(Wav::read(wavPath).anySound(0.01f));
}

// Songs evened out: a loud song and a quiet one, chained, come out within 1 LU of each other
// once each plays at its own gain; at one gain they stay as far apart as written. The first
// starts unmeasured (at its estimate, or the typical gain when that is late) and glides to its
// own, one way; the next, measured while the first plays, starts at its own.
TEST_F(SynthEngineTest, EvenedOutALoudAndAQuietSongSoundAlike)
{
    const QString quiet =
        song(QStringLiteral("quiet.mid"), makeBeatsSmf(16, {0}, {60, 64, 67}, 112));
    const QString loud =
        song(QStringLiteral("loud.mid"), makeBeatsSmf(16, {61, 48, 19}, {48, 55, 60, 64, 67}, 127));
    for (const bool even : {true, false}) {
        SCOPED_TRACE(even ? "evened out" : "at one gain");
        setSynthValue("EvenLoudness", even ? "1" : "0");
        reloadAndWait();
        SynthEngine& engine = SynthEngine::instance();
        ASSERT_EQ(engine.evenLoudness(), even);
        values.clear();
        const qint64 framesBefore = Wav::read(wavPath).mono.size();
        playThenChain(quiet, loud);
        engine.readAhead(encodePath(loud));
        std::vector<float> gains{engine.songGain()}; // each change, in turn
        QElapsedTimer firstSong;
        firstSong.start();
        ASSERT_TRUE(TestApp::waitFor(
            [&] {
                if (firstSong.elapsed() < 7000 && engine.songGain() != gains.back())
                    gains.push_back(engine.songGain());
                return values.size() == 2;
            },
            30000));
        const Wav wav = Wav::read(wavPath);
        size_t first = size_t(framesBefore);
        while (first < wav.level.size() && wav.level[first] < 0.001f)
            ++first;
        const size_t second = first + size_t(8 * wav.rate);
        const double quietHeard = wav.loudness(first + size_t(3 * wav.rate), second);
        const double loudHeard = wav.loudness(second + size_t(wav.rate / 2), second + 8 * wav.rate);
        if (even) {
            EXPECT_NEAR(loudHeard, quietHeard, 1.0);
            // The quiet song's gain changed once, if at all: a glide one way.
            EXPECT_TRUE(std::is_sorted(gains.begin(), gains.end()) ||
                        std::is_sorted(gains.rbegin(), gains.rend()));
        } else {
            EXPECT_GT(loudHeard - quietHeard, 8.0);
            EXPECT_EQ(gains, std::vector<float>{1.0f});
        }
    }
}

// Each song at its own level: the quiet song's tail (its release and reverb) rings on at the
// quiet one's level whether a quiet or a loud song follows it, the loud one turned down on its
// own voices, at its evened level from its first seconds. Both followers keep silent for their
// first second, so that the tail is heard alone; with one output gain the tail before the loud
// one would be 20 dB down.
TEST_F(SynthEngineTest, EachSongPlaysAtItsOwnLevelAndTheTailBeforeKeepsItsOwn)
{
    const QString quiet =
        song(QStringLiteral("quiet.mid"), makeSmf({{0, 1440, 81, 30, 48}})); // 1.5 s
    const QString quietLate =
        song(QStringLiteral("quietLate.mid"), makeSmf({{960, 1440, 81, 30, 48}}));
    std::vector<SmfNote> chords;
    for (int beat = 0; beat < 12; ++beat)
        for (int ch = 0; ch < 3; ++ch)
            for (int key : {49, 61, 73})
                chords.push_back(
                    {960 + 480 * beat, 400, key, 127, std::vector{61, 48, 19}[ch], ch});
    const QString loud = song(QStringLiteral("loud.mid"), makeSmf(chords));
    setSynthValue("EvenLoudness", "1");
    reloadAndWait();
    SynthEngine& engine = SynthEngine::instance();
    // All measured first, so that each starts at its own level.
    play(quiet);
    engine.readAhead(encodePath(quietLate));
    engine.readAhead(encodePath(loud));
    engine.settleLoudness();
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 10000));
    player.Close();
    TestApp::processFor(2500);

    struct Heard
    {
        double tail = 0, nextStart = 0, nextLater = 0;
        float nextGain = 0;
    };
    const auto hear = [&](const QString& next) {
        values.clear();
        const qint64 framesBefore = Wav::read(wavPath).mono.size();
        playThenChain(quiet, next);
        engine.readAhead(encodePath(next));
        EXPECT_TRUE(TestApp::waitFor([&] { return values.size() == 2u; }, 20000));
        Heard heard;
        heard.nextGain = engine.songGain();
        player.Close();
        TestApp::processFor(2500);
        const Wav wav = Wav::read(wavPath);
        size_t first = size_t(framesBefore);
        while (first < wav.level.size() && wav.level[first] < 0.005f)
            ++first;
        const size_t ms = size_t(wav.rate / 1000), end = first + 1500 * ms;
        const auto energy = [&](size_t from, size_t to) {
            double sum = 0;
            for (size_t i = from; i < to && i < wav.mono.size(); ++i)
                sum += double(wav.mono[i]) * wav.mono[i];
            return sum;
        };
        // Against the song's own last second, so that the measure does not hang on where its
        // first sound was found.
        heard.tail = energy(end + 50 * ms, end + 450 * ms) / energy(end - 1000 * ms, end);
        const size_t notes = end + 1000 * ms;
        heard.nextStart = wav.loudness(notes, notes + 3000 * ms);
        heard.nextLater = wav.loudness(notes + 3000 * ms, notes + 5500 * ms);
        return heard;
    };
    const Heard beforeQuiet = hear(quietLate);
    const Heard beforeLoud = hear(loud);
    ASSERT_GT(beforeQuiet.tail, 0.0);
    // The tail itself varies by a few dB from run to run (chorus and reverb carry on from what
    // played before); at the loud song's gain it would be 20 dB down.
    EXPECT_NEAR(10 * std::log10(beforeLoud.tail / beforeQuiet.tail), 0.0, 6.0)
        << "dB of the tail before the loud song against the one before the quiet song";
    EXPECT_LT(beforeLoud.nextGain, 0.5f) << "the loud song is turned down";
    EXPECT_GT(beforeQuiet.nextGain, 2.0f) << "the quiet song is raised";
    EXPECT_NEAR(beforeLoud.nextStart, beforeLoud.nextLater, 3.0)
        << "LUFS of its first 3 s against its later ones";
}

double decibels(float gain)
{
    return 20 * std::log10(gain);
}

// A song's estimate and measurement, made here as the engine's threads make them.
struct Levels
{
    float estimate, measured;
};
Levels levelsHere(const QByteArray& smf)
{
    LoadedSynth made = SoundFontLoader::make(kTimGM6mb, LoudnessMeter::kGain);
    double firstPeak = 0, peak = 0;
    const auto first = songLoudness(made, smf, LoudnessEstimate::kSeconds, {}, &firstPeak,
                                    LoudnessEstimate::kExcerpts);
    const auto whole = songLoudness(made, smf, LoudnessMeter::kLongestMinutes * 60.0, {}, &peak);
    made.free();
    EXPECT_TRUE(first && whole);
    return {gainToTarget(first.value_or(0), SynthEngine::kLoudnessTarget, firstPeak),
            gainToTarget(whole.value_or(0), SynthEngine::kLoudnessTarget, peak)};
}

// A loud song picked before it is measured, after a quiet one that was: its start waits for its
// estimate, and it starts there, within 3 dB of the gain its measurement gives (at the typical
// song's gain it would start over 10 dB above), heard within 3 LU of the quiet song from its
// first seconds. Only an estimate later than the longest wait lets it start at the typical gain.
TEST_F(SynthEngineTest, ALoudSongPickedUnmeasuredAfterAQuietOneStartsNearItsEvenedLevel)
{
    const QString quiet =
        song(QStringLiteral("quiet.mid"), makeBeatsSmf(16, {0}, {60, 64, 67}, 112));
    // Five minutes, so that its measurement comes well after its estimate.
    const QByteArray loudSmf = makeBeatsSmf(600, {61, 48, 19}, {48, 55, 60, 64, 67}, 127);
    const QString loud = song(QStringLiteral("loud.mid"), loudSmf);
    setSynthValue("EvenLoudness", "1");
    reloadAndWait();
    SynthEngine& engine = SynthEngine::instance();
    player.FileName = quiet;
    player.Open();
    engine.settleLoudness();
    const qint64 quietFrom = Wav::read(wavPath).mono.size();
    play(quiet);
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 20000));
    TestApp::processFor(2500); // its tail rings out
    const qint64 loudFrom = Wav::read(wavPath).mono.size();
    const float quietGain = engine.songGain();
    play(loud);
    ASSERT_TRUE(TestApp::waitFor([&] { return engine.songGain() != quietGain; }, 10000));
    const qint64 startedAfterMs = started.elapsed();
    const float startGain = engine.songGain();
    TestApp::processFor(4000);
    player.Close();

    const Levels here = levelsHere(loudSmf);
    if (startedAfterMs >= SynthEngine::kLongestLevelWait.count() &&
        std::abs(decibels(startGain)) < 0.1)
        GTEST_SKIP() << "its estimate took longer than the longest wait: " << startedAfterMs
                     << " ms";
    // Its estimate, or its measurement where that came first (seen on an idle machine).
    EXPECT_TRUE(std::abs(decibels(startGain / here.estimate)) < 0.2 ||
                std::abs(decibels(startGain / here.measured)) < 0.2)
        << decibels(startGain) << " dB after " << startedAfterMs
        << " ms, neither its estimate nor its measurement";
    EXPECT_NEAR(decibels(startGain), decibels(here.measured), 3.0);
    EXPECT_LT(decibels(here.measured), -10.0) << "loud enough for this to show anything";
    const Wav wav = Wav::read(wavPath);
    const auto firstSound = [&](qint64 from) {
        size_t i = size_t(from);
        while (i < wav.level.size() && wav.level[i] < 0.001f)
            ++i;
        return i;
    };
    const size_t q = firstSound(quietFrom), l = firstSound(loudFrom);
    EXPECT_NEAR(wav.loudness(l, l + size_t(3 * wav.rate)),
                wav.loudness(q + size_t(wav.rate), q + size_t(7 * wav.rate)), 3.0)
        << "LUFS of the loud song's first 3 s against the quiet song";
}

// The estimate gives way to the measurement in a glide, never a step: an organ note held, its
// channel's volume turned up after 3 s (the estimate's excerpts, skipping into a held note,
// hear nothing of it, and the song's events show one note at the low volume: estimate and
// measurement differ), heard in 50 ms windows that never differ by 1 dB from one to the next
// while its gain moves by several.
TEST_F(SynthEngineTest, TheEstimateGlidesToTheMeasurementWithoutAStep)
{
    // A minute long, so that its estimate comes well before its measurement.
    const QByteArray smf = makeSmfOfEvents({{0, smfEvent({0xC0, 19})},
                                            {0, smfEvent({0xB0, 7, 30})},
                                            {0, smfEvent({0x90, 60, 127})},
                                            {3 * 960, smfEvent({0xB0, 7, 127})},
                                            {60 * 960, smfEvent({0x80, 60, 0})}});
    const QString path = song(QStringLiteral("organ.mid"), smf);
    setSynthValue("EvenLoudness", "1");
    reloadAndWait();
    SynthEngine& engine = SynthEngine::instance();
    player.FileName = path;
    player.Open();
    engine.settleEstimates();
    const qint64 framesBefore = Wav::read(wavPath).mono.size();
    play(path);
    const float startGain = engine.songGain();
    // The measurement is handed over 5 s in, on the loud note: until then this thread does
    // not look at it, while the output plays on.
    QThread::msleep(5000);
    engine.settleLoudness();
    TestApp::processFor(2000); // the glide's 1.5 s
    const float endGain = engine.songGain();
    ASSERT_LT(started.elapsed(), 55000) << "measured only after the song";
    const qint64 written = (QFileInfo(wavPath).size() - 44) / 4;
    player.Close();
    ASSERT_GT(std::abs(decibels(endGain / startGain)), 2.0)
        << "estimate and measurement must differ for this to show anything";

    const Wav wav = Wav::read(wavPath);
    size_t first = size_t(framesBefore);
    while (first < wav.level.size() && wav.level[first] < 0.001f)
        ++first;
    const size_t window = size_t(wav.rate / 20);
    const auto levelAt = [&](size_t from) {
        double sum = 0;
        for (size_t i = from; i < from + window; ++i)
            sum += double(wav.mono[i]) * wav.mono[i];
        return 10 * std::log10(sum / double(window));
    };
    const size_t from = first + size_t(3.3 * wav.rate);
    const size_t to = std::min(size_t(written), wav.mono.size()) - size_t(wav.rate / 2);
    ASSERT_LT(from, to);
    double widest = 0;
    for (size_t at = from; at + 2 * window < to; at += window)
        widest = std::max(widest, std::abs(levelAt(at + window) - levelAt(at)));
    EXPECT_LT(widest, 1.0) << "dB between two windows";
    EXPECT_NEAR(levelAt(to - window) - levelAt(from), decibels(endGain / startGain), 1.5)
        << "the glide was not heard while the song played";
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
