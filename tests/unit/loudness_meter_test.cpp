// Songs measured on the meter's own thread: answers come on the user-interface thread, are
// kept for the next run, and never for a SoundFont no longer in use. Estimates likewise, of a
// song's first seconds and a few excerpts, at once.
#include "LoudnessCache.h"
#include "LoudnessEstimate.h"
#include "LoudnessMeter.h"
#include "SmfWriter.h"
#include "SongLoudness.h"
#include "SoundFontLoader.h"
#include "SoundFonts.h"
#include "TestApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

QByteArray chords(int seconds)
{
    return makeBeatsSmf(2 * seconds, {48}, {48, 60, 64, 67}, 100);
}

class LoudnessMeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NEED_SOUNDFONT(kTimGM6mb);
        NEED_SOUNDFONT(kFluidR3Mono);
        TestApp::get();
        cacheFile = dir.path() + QStringLiteral("/cache/loudness");
    }
    QByteArray song(const QString& name, const QByteArray& smf)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(smf) == smf.size());
        return QFile::encodeName(path);
    }
    // What the meter does, done here on this thread.
    static double measuredHere(const QByteArray& soundFont, const QByteArray& smf)
    {
        LoadedSynth made = SoundFontLoader::make(soundFont, LoudnessMeter::kGain);
        const auto lufs = songLoudness(made, smf, 600);
        made.free();
        return lufs ? *lufs : -999;
    }
    QTemporaryDir dir;
    QString cacheFile;
    std::map<QByteArray, double> answers;
    std::map<QByteArray, double> peaks;
    LoudnessMeter::Measured record = [this](const QByteArray& song, const SongLevel& level) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        answers[song] = level.lufs;
        peaks[song] = level.truePeak;
    };
};

} // namespace

TEST_F(LoudnessMeterTest, SongsAreMeasuredOnceAndKeptForTheNextRun)
{
    const QByteArray a = song(QStringLiteral("a.mid"), chords(4));
    const QByteArray silent = song(QStringLiteral("silent.mid"), makeSmf({{0, 480, 60, 0}}));
    const QByteArray broken = song(QStringLiteral("broken.mid"), "MThd but nothing more");
    {
        LoudnessMeter meter(record, cacheFile);
        EXPECT_FALSE(meter.known(a)) << "no SoundFont yet";
        meter.request(a, false);
        meter.request(broken, false);
        meter.request(silent, true);
        meter.useSoundFont(kTimGM6mb);
        meter.settle();
        ASSERT_EQ(answers.size(), 2u) << "the broken song gets no answer";
        EXPECT_NEAR(answers[a], measuredHere(kTimGM6mb, chords(4)), 0.1);
        EXPECT_TRUE(std::isnan(answers[silent]));
        ASSERT_TRUE(TestApp::waitFor([&] { return QFile::exists(cacheFile); }, 10000));
    }
    // The next run knows them from the file as it starts, before any song is asked for (a
    // meter that measured anew would know the song only once asked), and answers with that.
    const double measured = answers[a];
    LoudnessMeter meter(record, cacheFile);
    meter.useSoundFont(kTimGM6mb);
    answers.clear();
    ASSERT_TRUE(TestApp::waitFor([&] { return meter.known(a).has_value(); }, 10000))
        << "the cache was not read at start-up";
    EXPECT_NEAR(meter.known(a)->lufs, measured, 0.01);
    EXPECT_NEAR(meter.known(a)->truePeak, peaks[a], 0.01);
    meter.request(a, false);
    meter.settle();
    EXPECT_NEAR(answers[a], measured, 0.01);
    // With another SoundFont it is another measurement.
    meter.useSoundFont(kFluidR3Mono);
    EXPECT_FALSE(meter.known(a));
}

TEST_F(LoudnessMeterTest, AMeasurementForASoundFontLeftIsDropped)
{
    const QByteArray longSong = song(QStringLiteral("long.mid"), chords(120));
    LoudnessMeter meter(record, cacheFile);
    meter.useSoundFont(kTimGM6mb);
    meter.request(longSong, true);
    // Under way or not, what comes is for the SoundFont in use.
    QThread::msleep(50);
    meter.useSoundFont(kFluidR3Mono);
    meter.settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NEAR(answers[longSong], measuredHere(kFluidR3Mono, chords(120)), 0.1);
    const double withMono = answers[longSong];
    EXPECT_GT(std::abs(withMono - measuredHere(kTimGM6mb, chords(120))), 0.1)
        << "the two SoundFonts must sound apart for this to show anything";
}

TEST_F(LoudnessMeterTest, ACacheThatCannotBeWrittenLeavesTheMeasuringAlone)
{
    QFile blocker(dir.path() + QStringLiteral("/cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where its folder would be
    const QByteArray a = song(QStringLiteral("a.mid"), chords(2));
    const QByteArray b = song(QStringLiteral("b.mid"), chords(3));
    LoudnessMeter meter(record, cacheFile);
    meter.useSoundFont(kTimGM6mb);
    meter.request(a, false);
    meter.settle();
    meter.request(b, false);
    meter.settle();
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_TRUE(meter.known(b)) << "kept for this run all the same";
}

// An estimate is rendered as songLoudness renders it, with the estimate's stretches: a song
// whose start is far quieter than the rest is estimated near its whole, not its start. The
// answer comes on the user-interface thread, await() gives it at once, and a song that cannot
// be rendered answers none without waiting out the time given.
TEST_F(LoudnessMeterTest, AnEstimateRendersTheSongsStartAndExcerptsAtOnce)
{
    // A quiet chord held 3 s, then loud ones, a second each, to a minute.
    std::vector<SmfNote> notes;
    for (int key : {48, 60, 64, 67}) {
        notes.push_back({0, 3 * 960, key, 30, 19});
        for (int second = 3; second < 60; ++second)
            notes.push_back({second * 960, 900, key, 127, 19});
    }
    const QByteArray smf = makeSmf(notes);
    const QByteArray a = song(QStringLiteral("a.mid"), smf);
    const QByteArray broken = song(QStringLiteral("broken.mid"), "MThd but nothing more");
    LoudnessEstimate estimate(record);
    EXPECT_FALSE(estimate.await(a, std::chrono::milliseconds(0))) << "not asked for";
    estimate.request(a);
    estimate.useSoundFont(kTimGM6mb);
    const std::optional<SongLevel> level = estimate.await(a, std::chrono::seconds(60));
    ASSERT_TRUE(level);

    LoadedSynth made = SoundFontLoader::make(kTimGM6mb, LoudnessMeter::kGain);
    double peak = 0;
    const auto here =
        songLoudness(made, smf, LoudnessEstimate::kSeconds, {}, &peak, LoudnessEstimate::kExcerpts);
    const auto start = songLoudness(made, smf, LoudnessEstimate::kSeconds);
    made.free();
    ASSERT_TRUE(here && start);
    EXPECT_NEAR(level->lufs, *here, 0.1);
    EXPECT_NEAR(level->truePeak, peak, 0.1);
    EXPECT_NEAR(level->lufs, measuredHere(kTimGM6mb, smf), 2.0) << "the whole song";
    EXPECT_LT(*start, level->lufs - 10) << "its start alone, for this to show anything";
    estimate.settle();
    EXPECT_NEAR(answers[a], level->lufs, 0.01);

    estimate.request(broken);
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(estimate.await(broken, std::chrono::seconds(60)));
    EXPECT_LT(took.elapsed(), 30000) << "waited out the time given";
}
