// What the sound relies on from FluidSynth beyond what its documentation promises (the list is
// in docs/ARCHITECTURE.md): each test here fails when a FluidSynth release stops doing it.
#include "SoundFontFiles.h"
#include "SoundFontIndex.h"
#include "SoundFonts.h"

#include <QDir>
#include <gtest/gtest.h>
#include <tuple>

namespace {

struct Synth
{
    Synth()
    {
        settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
        SoundFontFiles::installLoader(synth, settings);
    }
    ~Synth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // The bytes read from the disk while a preset is held.
    quint64 pin(int id, int bank, int program)
    {
        const quint64 before = SoundFontFiles::samplesRead();
        EXPECT_EQ(fluid_synth_pin_preset(synth, id, bank, program), FLUID_OK);
        return SoundFontFiles::samplesRead() - before;
    }
    fluid_settings_t* settings;
    fluid_synth_t* synth;
};

// The reading ahead holds the next song's presets on a silent synthesizer, so that the playing
// one finds their samples read: FluidSynth keeps the samples it reads in one cache for the
// whole process, told apart by the SoundFont's name (a song's own SoundFont has a name no file
// has) and the samples' places in it.
TEST(FluidSynthRelianceTest, SamplesReadByOneSynthesizerAreFoundByAnother)
{
    NEED_SOUNDFONT(kTimGM6mb);
    NEED_SOUNDFONT(kFluidR3Mono);
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    const QByteArray own = index->subset({{0, 0, {{60, 100}}}});
    const QByteArray other = index->subset({{0, 0, {{60, 100}}}});
    for (const auto& [name, bank, program] :
         {std::tuple{own, 0, 0}, std::tuple{kFluidR3Mono, 0, 40}}) {
        SCOPED_TRACE(name.constData());
        Synth first, second;
        const int a = fluid_synth_sfload(first.synth, name.constData(), 0);
        const int b = fluid_synth_sfload(second.synth, name.constData(), 0);
        ASSERT_NE(a, FLUID_FAILED);
        ASSERT_NE(b, FLUID_FAILED);
        EXPECT_GT(first.pin(a, bank, program), 0u) << "the first reads them";
        EXPECT_EQ(second.pin(b, bank, program), 0u) << "the second finds them read";
        if (name == own) {
            // The same samples at the same places, under another name, are read anew: a song's
            // own SoundFont is told from another one by its name alone.
            Synth third;
            const int c = fluid_synth_sfload(third.synth, other.constData(), 0);
            ASSERT_NE(c, FLUID_FAILED);
            EXPECT_GT(third.pin(c, bank, program), 0u);
        }
    }
    SoundFontFiles::forget(own);
    SoundFontFiles::forget(other);
}

// A song's own SoundFont waits hidden behind a bank offset while the song before plays, and its
// presets are held then: holding finds a preset by its bank plus the offset, as a program
// change does.
TEST(FluidSynthRelianceTest, APresetBehindABankOffsetIsHeldByItsBankPlusTheOffset)
{
    NEED_SOUNDFONT(kTimGM6mb);
    constexpr int kHidden = 1 << 20;
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    const QByteArray name = index->subset({{0, 40, {{72, 90}}}});
    {
        Synth s;
        const int id = fluid_synth_sfload(s.synth, name.constData(), 0);
        ASSERT_NE(id, FLUID_FAILED);
        fluid_synth_set_bank_offset(s.synth, id, kHidden);
        EXPECT_EQ(fluid_synth_pin_preset(s.synth, id, 0, 40), FLUID_FAILED);
        EXPECT_GT(s.pin(id, kHidden, 40), 0u);
    }
    SoundFontFiles::forget(name);
}

// The loader's handles: FluidSynth opens a SoundFont through the loader by the name it was
// loaded by, again for each preset's samples, and closes every handle it opened, once (a
// second close would free a handle twice).
TEST(FluidSynthRelianceTest, EveryFileItOpensThroughTheLoaderIsClosed)
{
    NEED_SOUNDFONT(kTimGM6mb);
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    const auto before = openFiles();
    for (int round = 0; round < 3; ++round) {
        const QByteArray name = index->subset({{0, 0, {{60, 100}}}, {0, 40, {{72, 90}}}});
        for (const QByteArray& file : {name, kTimGM6mb}) {
            Synth s;
            const int id = fluid_synth_sfload(s.synth, file.constData(), 0);
            ASSERT_NE(id, FLUID_FAILED);
            s.pin(id, 0, 0);
            s.pin(id, 0, 40);
            fluid_synth_unpin_preset(s.synth, id, 0, 40);
            EXPECT_EQ(fluid_synth_sfunload(s.synth, id, 0), FLUID_OK);
        }
        SoundFontFiles::forget(name);
    }
    EXPECT_EQ(openFiles(), before);
}

} // namespace
