// Game music heard through the real synthesizer and the "file" audio driver: each format of one
// piece sounds as its Standard MIDI File does, and each kind of loop mark plays intro, passes
// and fade.
#include "GameSongWriter.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "SoundFonts.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QByteArray kSynthKey = "Software\\ZuvolaPlatform\\Synth";

void setSynthValue(const char* name, const QByteArray& text)
{
    RegistryStore& store = RegistryStore::currentUser();
    store.createKey(kSynthKey);
    store.setValue(kSynthKey, name, RegValue::text(text));
}

// C, G, E and A: the tones the pieces' notes are told apart by.
const std::vector<double> kTones = {261.6, 392.0, 329.6, 440.0};
enum
{
    C,
    G,
    E,
    A
};

class SongFileSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NEED_SOUNDFONT(kTimGM6mb);
        wavPath =
            TestApp::get().dir() + QLatin1Char('/') +
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QStringLiteral(".wav");
        setSynthValue("SoundFont", kTimGM6mb);
        setSynthValue("AudioDriver", "file");
        setSynthValue("AudioFile", wavPath.toUtf8());
        setSynthValue("EvenLoudness", "0");
        SynthEngine::instance().reload();
        SynthEngine::instance().prepare();
        ASSERT_TRUE(TestApp::waitFor([] { return SynthEngine::instance().synth(); }, 30000));
        player.OnNotify = [this](QObject*) { ended = true; };
    }
    void TearDown() override
    {
        player.Close();
        SynthEngine::instance().reload();
    }
    // Plays the song to its end (or for at most waitMs) and gives what was heard of it, and
    // when its end was reported after its start (-1: not within waitMs).
    std::vector<Wav::Stretch> hear(const QByteArray& song, const char* extension, int waitMs,
                                   qint64* endMs = nullptr)
    {
        const QString path =
            TestApp::get().dir() + QStringLiteral("/song") + QLatin1String(extension);
        EXPECT_TRUE(writeFile(path, song));
        const size_t before = QFile::exists(wavPath) ? Wav::read(wavPath).level.size() : 0;
        ended = false;
        player.FileName = path;
        player.Open();
        player.setNotify(true);
        QElapsedTimer started;
        started.start();
        player.Play();
        const bool done = TestApp::waitFor([&] { return ended; }, waitMs);
        if (endMs)
            *endMs = done ? started.elapsed() : -1;
        player.Close();
        return Wav::read(wavPath).stretches(kTones, 0.01f, 60, before);
    }

    QString wavPath;
    TMediaPlayer player;
    bool ended = false;
};

// Four instruments, one note each, on four channels (the last one among them), then a chord
// of two of them, E the louder: what is heard, when (to three 64-frame blocks) and how loud, alike
// in every form.
TEST_F(SongFileSoundTest, EveryFormatSoundsAsItsStandardMidiFile)
{
    Piece piece;
    piece.notes = {{0, 250, 60, 110, 19, 0},    {700, 250, 67, 100, 0, 1},
                   {1400, 250, 64, 90, 40, 15}, {2100, 300, 69, 120, 73, 2},
                   {2800, 200, 60, 100, 19, 0}, {2800, 200, 64, 60, 40, 15}};
    piece.endMs = 3500;
    const std::vector<Wav::Stretch> reference =
        hear(writePiece(piece, SongFormat::Smf), ".mid", 5000);
    ASSERT_EQ(reference.size(), 5u);
    const int tones[] = {C, G, E, A, E};
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_EQ(reference[i].tone, tones[i]) << i;
    const double blockMs = 64.0 * 1000.0 / Wav::read(wavPath).rate;
    for (SongFormat format : kSongFormats) {
        if (format == SongFormat::Smf)
            continue;
        SCOPED_TRACE(songFormatName(format));
        const std::vector<Wav::Stretch> heard =
            hear(writePiece(piece, format), songExtension(format), 5000);
        ASSERT_EQ(heard.size(), reference.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(heard[i].tone, reference[i].tone);
            // Found where the level first passes a threshold, an onset moves by a block or two
            // with the chorus's phase, which depends on when the song started in real time.
            EXPECT_NEAR(heard[i].atMs - heard[0].atMs, reference[i].atMs - reference[0].atMs,
                        3 * blockMs + 0.1);
            // The same instrument at the same velocity peaks alike.
            EXPECT_NEAR(heard[i].peak, reference[i].peak, 0.05f * reference[i].peak);
        }
    }
}

// Each kind of mark, in the format that uses it, around the same loop: an intro C, then G and
// E, a second long; an A after the loop's end is never heard. Two passes and a second's fade.
TEST_F(SongFileSoundTest, EveryKindOfLoopMarkPlaysIntroPassesAndFade)
{
    SynthEngine& engine = SynthEngine::instance();
    ASSERT_TRUE(engine.setLoopPasses(2));
    ASSERT_TRUE(engine.setFadeSeconds(1));
    engine.setLoopUntilStopped(false);
    struct Row
    {
        const char* name;
        SongFormat format;
        std::vector<PieceMark> marks;
    };
    const Row rows[] = {
        {"XMI FOR and NEXT", SongFormat::Xmi, {{500, 116, 0}, {1500, 117}}},
        {"FOR and NEXT in a Standard MIDI File", SongFormat::Smf, {{500, 116, 0}, {1500, 117}}},
        {"HMP's loop", SongFormat::Hmp, {{500, 110, 0}, {1500, 111}}},
        {"HMI's branch back", SongFormat::Hmi, {{500, 108, 1}, {1500, 109, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Piece piece;
        piece.notes = {{0, 250, 60, 110, 19},
                       {500, 250, 67, 110, 19},
                       {1000, 250, 64, 110, 19},
                       {1500, 250, 69, 110, 19}};
        piece.marks = row.marks;
        piece.endMs = 2000;
        qint64 endMs = 0;
        const auto heard =
            hear(writePiece(piece, row.format), songExtension(row.format), 6000, &endMs);
        EXPECT_NEAR(double(endMs), 500 + 2 * 1000 + 1000, 250.0);
        const std::vector<int> expected = {C, G, E, G, E, G};
        ASSERT_EQ(heard.size(), expected.size() + 1) << "the fading pass's E";
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(heard[i].tone, expected[i]) << i;
        for (const Wav::Stretch& s : heard)
            EXPECT_NE(s.tone, int(A)) << "what follows the loop was heard";
        // A pass lasts the loop's second.
        EXPECT_NEAR(heard[3].atMs - heard[1].atMs, 1000.0, 4.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
