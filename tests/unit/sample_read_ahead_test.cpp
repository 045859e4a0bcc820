// Reading the next song's samples on a silent synthesizer of its own, while the one before
// plays.
#include "SampleReadAhead.h"
#include "SmfWriter.h"
#include "SoundFontFiles.h"
#include "SoundFontLoader.h"
#include "SoundFonts.h"
#include "TestApp.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

class SampleReadAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NEED_SOUNDFONT(kTimGM6mb);
        NEED_SOUNDFONT(kFluidR3Mono);
    }
    static QByteArray song(const QString& name, const QByteArray& data)
    {
        const QString path = TestApp::get().dir() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, data));
        return QFile::encodeName(path);
    }
    // Songs' own SoundFonts made of an .sf2, or an .sf3 loaded whole.
    static SoundFontInUse ownSoundFonts()
    {
        const auto index = SoundFontIndex::read(kTimGM6mb);
        return {kTimGM6mb, index, index ? index->presets() : std::vector<Preset>{}, 44100};
    }
    static SoundFontInUse loadedWhole()
    {
        LoadedSynth made = SoundFontLoader::make(kFluidR3Mono, 0.5f);
        SoundFontInUse use{kFluidR3Mono, nullptr, made.presets, 44100};
        made.free();
        return use;
    }
    static std::vector<Preset> sorted(std::vector<Preset> presets)
    {
        std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
            return std::pair(a.bank, a.program) < std::pair(b.bank, b.program);
        });
        return presets;
    }
};

TEST_F(SampleReadAheadTest, ReadsTheNextSongsPresetsAndHandsThemOver)
{
    const QByteArray organ = song(QStringLiteral("organ.mid"), makeSmf({{0, 96, 60, 100, 19, 0}}));
    const QByteArray both = song(QStringLiteral("both.mid"),
                                 makeSmf({{0, 96, 60, 100, 19, 0}, {0, 96, 64, 100, 48, 1}}));
    const QByteArray text = song(QStringLiteral("text.mid"), "not a song");
    QFile playing(QString::fromUtf8(organ));
    ASSERT_TRUE(playing.open(QIODevice::ReadOnly));
    const QByteArray playingBytes = playing.readAll();
    const struct
    {
        const char* what;
        QByteArray path;
        std::vector<QByteArray> there; // what the playing synthesizer holds
        std::vector<Preset> held;
    } cases[] = {
        {"a song", organ, {}, {{0, 19}}},
        {"the same song again", organ, {}, {{0, 19}}},
        {"another", both, {}, {{0, 19}, {0, 48}}},
        {"a song the playing synthesizer has", organ, {playingBytes}, {}},
        {"no song", text, {}, {}},
    };
    for (const SoundFontInUse& use : {ownSoundFonts(), loadedWhole()}) {
        SCOPED_TRACE(use.path.constData());
        ASSERT_FALSE(use.presets.empty());
        std::vector<std::pair<QByteArray, AheadSong>> handed;
        SampleReadAhead ahead([&](const QByteArray& soundFont, const AheadSong& s) {
            handed.push_back({soundFont, s});
        });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const size_t before = handed.size();
            ahead.request(use, c.path, c.there);
            EXPECT_EQ(sorted(ahead.settle()), c.held);
            ASSERT_TRUE(TestApp::waitFor([&] { return handed.size() > before; }, 10000));
            ASSERT_EQ(handed.size(), before + 1) << "one hand-over a reading";
            const auto& [soundFont, read] = handed.back();
            EXPECT_EQ(soundFont, use.path);
            EXPECT_EQ(sorted(read.presets), c.held);
            EXPECT_EQ(read.song.isEmpty(), c.held.empty());
            // A song's own SoundFont has a name; in a SoundFont loaded whole, its presets.
            EXPECT_EQ(read.name.isEmpty(), c.held.empty() || !use.index);
        }
    }
}

// While a reading runs, later requests replace each other: only the last is carried out after
// it, and only its result is handed over.
TEST_F(SampleReadAheadTest, OnlyTheLastOfRequestsMadeMeanwhileIsHandedOver)
{
    std::vector<QByteArray> songs;
    for (int program : {19, 48, 56})
        songs.push_back(
            song(QStringLiteral("p%1.mid").arg(program), makeSmf({{0, 96, 60, 100, program, 0}})));
    std::vector<AheadSong> handed;
    SampleReadAhead ahead([&](const QByteArray&, const AheadSong& s) { handed.push_back(s); });
    const SoundFontInUse use = ownSoundFonts();
    for (const QByteArray& path : songs)
        ahead.request(use, path, {});
    EXPECT_EQ(ahead.settle(), std::vector<Preset>({{0, 56}}));
    ASSERT_TRUE(TestApp::waitFor([&] { return !handed.empty(); }, 10000));
    TestApp::processFor(100);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].presets, std::vector<Preset>({{0, 56}}));
}

// A song whose reading fails leaves nothing read ahead: the song before is let go of, and none
// is handed over in its place.
TEST_F(SampleReadAheadTest, ASongThatCannotBeReadLeavesNothingHeld)
{
    const QString copy = TestApp::get().dir() + QStringLiteral("/copy.sf2");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(kTimGM6mb), copy));
    const auto index = SoundFontIndex::read(QFile::encodeName(copy));
    ASSERT_TRUE(index);
    const SoundFontInUse use{QFile::encodeName(copy), index, index->presets(), 44100};
    std::vector<AheadSong> handed;
    SampleReadAhead ahead([&](const QByteArray&, const AheadSong& s) { handed.push_back(s); });
    ahead.request(use, song(QStringLiteral("a.mid"), makeSmf({{0, 96, 60, 100, 19, 0}})), {});
    ASSERT_EQ(ahead.settle(), std::vector<Preset>({{0, 19}}));
    ASSERT_TRUE(TestApp::waitFor([&] { return handed.size() == 1; }, 10000));
    // Its samples can no longer be read.
    ASSERT_TRUE(QFile::remove(copy));
    ahead.request(use, song(QStringLiteral("b.mid"), makeSmf({{0, 96, 60, 100, 48, 0}})), {});
    EXPECT_TRUE(ahead.settle().empty());
    ASSERT_TRUE(TestApp::waitFor([&] { return handed.size() == 2; }, 10000));
    EXPECT_TRUE(handed[1].song.isEmpty());
    EXPECT_TRUE(handed[1].presets.empty());
}

// The point of it: the playing synthesizer finds the samples read. Released, they go.
TEST_F(SampleReadAheadTest, ThePlayingSynthesizerFindsTheSamplesReadUntilReleased)
{
    const QByteArray strings =
        song(QStringLiteral("strings.mid"), makeSmf({{0, 96, 60, 100, 48, 0}}));
    SampleReadAhead ahead;
    ahead.request(loadedWhole(), strings, {});
    ASSERT_EQ(ahead.settle(), std::vector<Preset>({{0, 48}}));
    // Held on another synthesizer as the engine holds it.
    const auto bytesToHold = [] {
        LoadedSynth made = SoundFontLoader::make(kFluidR3Mono, 0.5f);
        const quint64 before = SoundFontFiles::samplesRead();
        EXPECT_EQ(fluid_synth_pin_preset(made.synth, made.soundFontId, 0, 48), FLUID_OK);
        const quint64 read = SoundFontFiles::samplesRead() - before;
        made.free();
        return read;
    };
    EXPECT_EQ(bytesToHold(), 0u);
    ahead.release();
    EXPECT_TRUE(ahead.settle().empty());
    EXPECT_GT(bytesToHold(), 0u);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
