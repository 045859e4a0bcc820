// A song's own SoundFont: made of the presets and notes FluidSynth plays for it, it sounds as
// the whole file does, and holds only what those notes reach.
#include "SmfWriter.h"
#include "SongChannels.h"
#include "SongReach.h"
#include "SoundFontFiles.h"
#include "SoundFontIndex.h"
#include "SoundFonts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <map>

namespace {

// Plays songs one after another on a synthesizer made as the engine makes it, each with its
// SoundFont (a file, or a subset's name) the only one its program changes find, each to its
// end and a second after; the left channel.
std::vector<float> render(const std::vector<std::pair<QByteArray, QByteArray>>& plays)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    SoundFontFiles::installLoader(synth, settings);
    std::map<QByteArray, int> ids;
    std::vector<float> out;
    for (const auto& [soundFont, smf] : plays) {
        if (!ids.count(soundFont))
            ids[soundFont] = fluid_synth_sfload(synth, soundFont.constData(), 0);
        for (const auto& [name, id] : ids)
            fluid_synth_set_bank_offset(synth, id, name == soundFont ? 0 : 1 << 20);
        resetSongChannels(synth);
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add_mem(player, smf.constData(), size_t(smf.size()));
        fluid_player_play(player);
        float left[64], right[64];
        int after = 44100 / 64;
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING || after-- > 0) {
            fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
            out.insert(out.end(), left, left + 64);
        }
        delete_fluid_player(player);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

TEST(SoundFontIndexTest, SoundsAsTheWholeSoundFont)
{
    // GS "use for rhythm part" (to every device): channel 1 (or 0) a percussion channel.
    const auto rhythm = [](int part) {
        return smfEvent({0xF0, 10, 0x41, 0x7F, 0x42, 0x12, 0x40, 0x10 + part, 0x15, 0x02,
                         (128 - (0x40 + 0x10 + part + 0x15 + 0x02) % 128) % 128, 0xF7});
    };
    // Chords over the keyboard at several velocities, drums, a bank the SoundFont lacks, and
    // channel 1 made a second percussion channel.
    std::vector<std::pair<int, QByteArray>> events = {{0, rhythm(2)},
                                                      {0, smfEvent({0xC1, 48})},
                                                      {0, smfEvent({0xB2, 0, 3})},
                                                      {0, smfEvent({0xC2, 73})},
                                                      {0, smfEvent({0xC3, 33})}};
    int tick = 10;
    for (int key = 24; key < 100; key += 7, tick += 120) {
        events.push_back({tick, smfEvent({0x90, key, 20 + key})});
        events.push_back({tick, smfEvent({0x91, key - 12, 110})});
        events.push_back({tick, smfEvent({0x92, key + 5, 64})});
        events.push_back({tick, smfEvent({0x93, key - 20, 127})});
        events.push_back({tick, smfEvent({0x99, 35 + key % 40, 100})});
        events.push_back({tick + 100, smfEvent({0x80, key, 0})});
        events.push_back({tick + 100, smfEvent({0x81, key - 12, 0})});
        events.push_back({tick + 100, smfEvent({0x82, key + 5, 0})});
        events.push_back({tick + 100, smfEvent({0x83, key - 20, 0})});
    }
    const QByteArray chords = makeSmfOfEvents(events);
    // A song before it that makes channel 0 a percussion channel and puts channel 2 in mono
    // mode: nothing of that is left for the next song.
    const QByteArray before = makeSmfOfEvents({{0, rhythm(1)},
                                               {0, smfEvent({0xB2, 126, 1})},
                                               {0, smfEvent({0x90, 40, 100})},
                                               {0, smfEvent({0x92, 60, 100})},
                                               {480, smfEvent({0x80, 40, 0})},
                                               {480, smfEvent({0x82, 60, 0})}});
    NEED_SOUNDFONT(kTimGM6mb);
    NEED_SOUNDFONT(kFluidR3);
    for (const QByteArray& soundFont : {kTimGM6mb, kFluidR3}) {
        SCOPED_TRACE(soundFont.constData());
        const auto index = SoundFontIndex::read(soundFont);
        ASSERT_TRUE(index);
        const auto played = songReach(index->presets(), chords, 44100);
        ASSERT_TRUE(played);
        const QByteArray name = index->subset(*played);
        for (const bool after : {false, true}) {
            std::vector<std::pair<QByteArray, QByteArray>> whole, own;
            if (after) {
                whole.push_back({soundFont, before});
                own.push_back({soundFont, before});
            }
            whole.push_back({soundFont, chords});
            own.push_back({name, chords});
            const std::vector<float> a = render(whole), b = render(own);
            ASSERT_GT(a.size(), 44100u);
            EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.05f);
            ASSERT_EQ(b.size(), a.size());
            size_t differ = 0;
            for (size_t i = 0; i < a.size(); ++i)
                differ += a[i] != b[i];
            EXPECT_EQ(differ, 0u) << (after ? "after another song" : "alone");
        }
        SoundFontFiles::forget(name);
    }
}

TEST(SoundFontIndexTest, HoldsOnlyTheSamplesTheNotesReach)
{
    NEED_SOUNDFONT(kTimGM6mb);
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    PresetNotes everything{0, 0, {}};
    for (int key = 0; key < 128; ++key)
        for (int vel = 1; vel < 128; ++vel)
            everything.notes.push_back({key, vel});
    const QByteArray whole = index->subset({everything});
    const QByteArray one = index->subset({{0, 0, {{60, 100}}}});
    const QByteArray none = index->subset({});
    EXPECT_GT(SoundFontFiles::sampleBytes(one), 0);
    EXPECT_LT(SoundFontFiles::sampleBytes(one), SoundFontFiles::sampleBytes(whole));
    EXPECT_EQ(SoundFontFiles::sampleBytes(none), 0);
    // Each has a name of its own.
    EXPECT_NE(one, whole);
    for (const QByteArray& name : {whole, one, none})
        SoundFontFiles::forget(name);
    EXPECT_EQ(SoundFontFiles::sampleBytes(one), -1);
}

// A zone naming an instrument (or a sample) that is not there plays nothing in FluidSynth: it is
// left out, and what is made of the rest loads.
TEST(SoundFontIndexTest, LeavesOutZonesThatNameNothing)
{
    NEED_SOUNDFONT(kTimGM6mb);
    QFile full(QString::fromUtf8(kTimGM6mb));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QByteArray bytes = full.readAll();
    // Every instrument and sample generator of the preset data made to name one past the end.
    for (qsizetype at = bytes.lastIndexOf("pdta") + 4; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at + 4));
        if (id == "pgen" || id == "igen")
            for (qsizetype g = at + 8; g + 4 <= at + 8 + size; g += 4)
                if (quint8(bytes[g]) == (id == "pgen" ? 41 : 53) && bytes[g + 1] == 0) {
                    bytes[g + 2] = '\xFF';
                    bytes[g + 3] = '\x7F';
                }
        at += 8 + size;
    }
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.sf2");
    ASSERT_TRUE(writeFile(path, bytes));
    const auto index = SoundFontIndex::read(QFile::encodeName(path));
    ASSERT_TRUE(index);
    PresetNotes everything{0, 0, {}};
    for (int key = 0; key < 128; ++key)
        everything.notes.push_back({key, 100});
    const QByteArray name = index->subset({everything});
    EXPECT_EQ(SoundFontFiles::sampleBytes(name), 0);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    SoundFontFiles::installLoader(synth, settings);
    EXPECT_NE(fluid_synth_sfload(synth, name.constData(), 0), FLUID_FAILED);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    SoundFontFiles::forget(name);
}

TEST(SoundFontIndexTest, RefusesWhatItCannotTakeApart)
{
    NEED_SOUNDFONT(kTimGM6mb);
    QTemporaryDir dir;
    QFile full(QString::fromUtf8(kTimGM6mb));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray whole = full.readAll();
    QByteArray noPresets = whole;
    noPresets.replace(noPresets.lastIndexOf("pdta"), 4, "xxxx");
    // The first preset zone's generators said to start past the end of the list.
    QByteArray badBag = whole;
    badBag[badBag.indexOf("pbag") + 8] = '\xFF';
    badBag[badBag.indexOf("pbag") + 9] = '\xFF';
    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", QByteArray(4096, 'x')},
        {"cut short", whole.left(whole.size() / 2)},
        {"no preset data", noPresets},
        {"a zone's generators out of the list", badBag},
        {"only the header", whole.left(12)},
    };
    for (const auto& c : cases) {
        const QString path = dir.path() + QStringLiteral("/a.sf2");
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_FALSE(SoundFontIndex::read(QFile::encodeName(path))) << c.what;
    }
    EXPECT_FALSE(SoundFontIndex::read(QFile::encodeName(dir.path())));
    EXPECT_FALSE(SoundFontIndex::read(QFile::encodeName(dir.path()) + "/none.sf2"));
}

} // namespace
