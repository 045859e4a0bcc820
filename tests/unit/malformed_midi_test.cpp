// Songs that load but are hostile, on the real synthesizer with the "file" audio driver: each
// either plays (its end arrives when its music ends, for bounded processor time) or is
// refused with the loader's message.
#include "DeviceErrors.h"
#include "Exception.h"
#include "HostileSmf.h"
#include "RegistryStore.h"
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"
#include "TestApp.h"

#include <QElapsedTimer>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QByteArray kSynthKey = "Software\\ZuvolaPlatform\\Synth";

void setSynthValue(const char* name, const QByteArray& text)
{
    RegistryStore& store = RegistryStore::currentUser();
    store.createKey(kSynthKey);
    store.setValue(kSynthKey, name, RegValue::text(text));
}

// Processor time of the whole process (the audio thread included), in milliseconds.
qint64 cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class MalformedMidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSynthValue("SoundFont", "");
        setSynthValue("AudioDriver", "file");
        setSynthValue("AudioFile", (TestApp::get().dir() + QStringLiteral("/out.wav")).toUtf8());
        // What these watch is the player's own cost; measuring a song's loudness would run beside
        // it, at idle priority, for up to ten minutes of a day-long song's rendering.
        setSynthValue("EvenLoudness", "0");
        SynthEngine::instance().reload();
        player.OnNotify = [this](QObject*) { values.push_back(player.NotifyValue()); };
    }
    void TearDown() override
    {
        player.Close();
        SynthEngine::instance().reload();
    }
    QString song(const char* name, const QByteArray& data)
    {
        const QString path = TestApp::get().dir() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(writeFile(path, data));
        return path;
    }
    // The device's message, or nothing when the song opened.
    std::optional<QString> open(const QString& path)
    {
        values.clear();
        player.FileName = path;
        try {
            player.Open();
        } catch (const EMCIDeviceError& e) {
            return e.Message();
        }
        return std::nullopt;
    }
    void play()
    {
        player.setNotify(true);
        player.Play();
    }

    TMediaPlayer player;
    std::vector<int> values;
};

TEST_F(MalformedMidiTest, EachPlaysToItsEndOrIsRefused)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        QString refusal;    // empty: the song plays
        int musicMs = 0;    // when its end is due
        int endByMs = 0;    // when it has arrived at the latest
        int cpuLimitMs = 0; // processor time the whole play may take
    };
    // Two sequences of a format 2 file, half a second each: heard one after the other.
    QByteArray formatTwo =
        makeSmfOfTracks({{{0, smfEvent({0x90, 60, 100})}, {480, smfEvent({0x80, 60, 0})}},
                         {{0, smfEvent({0x90, 67, 100})}, {480, smfEvent({0x80, 67, 0})}}});
    formatTwo[9] = 2;
    const Case cases[] = {
        {"format-2.mid", formatTwo, {}, 1000, 2000, 3000},
        // Every event falls on the start, but FluidSynth counts no ticks at a tempo of 0: the
        // end is its player's own "done", about 3 s on.
        {"tempo-0.mid", HostileSmf::tempo(0, 480), {}, 0, 8000, 3000},
        // 16.8 s a quarter note: 24 ticks last 0.84 s.
        {"tempo-ffffff.mid", HostileSmf::tempo(0xFFFFFF, 24), {}, 839, 2500, 3000},
        {"past-end.mid", HostileSmf::trackPastEnd(), MciText::Damaged},
        // FluidSynth would refuse the whole song and leave only silence to play.
        {"running-status-first.mid", HostileSmf::runningStatusAtStart(), MciText::Damaged},
        {"65535-tracks.mid", HostileSmf::manyTracks(65535),
         MciText::TooManyTracks.arg(65535).arg(127)},
        {"128-tracks.mid", HostileSmf::manyTracks(128), MciText::TooManyTracks.arg(128).arg(127)},
        {"127-tracks.mid", HostileSmf::manyTracks(127), {}, 250, 1500, 3000},
        {"note-flood.mid", HostileSmf::noteFlood(100000), {}, 250, 5000, 10000},
        {"sysex-1mb.mid", HostileSmf::sysEx(1 << 20), {}, 250, 1500, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = song(c.name, c.data);
        const std::optional<QString> refused = open(path);
        EXPECT_EQ(TMediaPlayer::Playable(path), c.refusal.isEmpty());
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(refused.value_or(QStringLiteral("(opened)")), c.refusal);
            continue;
        }
        ASSERT_FALSE(refused.has_value()) << refused->toStdString();
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuBefore = cpuMs();
        play();
        ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, c.endByMs + 20000));
        EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
        EXPECT_GE(clock.elapsed(),
                  std::max<qint64>(c.musicMs - 50, TMediaPlayer::kMinimumPlayMs - 5));
        EXPECT_LT(clock.elapsed(), c.endByMs) << "the end comes when the music ends";
        EXPECT_LT(cpuMs() - cpuBefore, c.cpuLimitMs);
        player.Close();
    }
}

// A day of silence is a long song: it plays on without a report, costs the processor no more
// than rendering silence does, and gives way to a stop or to the next song at once.
TEST_F(MalformedMidiTest, ADayOfSilenceIsALongSongThatCanBeStoppedOrSwitched)
{
    const QString day = song("day.mid", HostileSmf::silence(24LL * 3600 * 1000));
    const QString next = song("next.mid", makeOneNoteSmf(300));
    qint64 length = 0;
    ASSERT_TRUE(TMediaPlayer::Playable(day, &length));
    EXPECT_EQ(length, 24LL * 3600 * 1000 * 1000);

    for (const bool switchSong : {false, true}) {
        SCOPED_TRACE(switchSong ? "switched" : "stopped");
        ASSERT_FALSE(open(day).has_value());
        play();
        const qint64 cpuBefore = cpuMs();
        QElapsedTimer clock;
        clock.start();
        TestApp::processFor(3000);
        const qint64 cpu = cpuMs() - cpuBefore;
        EXPECT_TRUE(values.empty()) << "no end before the day is over";
        EXPECT_LT(cpu, clock.elapsed() / 2) << "a spinning core would use all of it";
        if (switchSong) {
            ASSERT_FALSE(open(next).has_value());
            play();
            ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 20000));
            EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL});
        } else {
            clock.restart();
            player.Stop();
            ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 20000));
            EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_ABORTED});
        }
        player.Close();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
