// A song's own SoundFont: the presets and notes FluidSynth plays for it, and a SoundFont of only
// those that sounds as the whole file does.
#include "SmfWriter.h"
#include "SongReach.h"
#include "SoundFontSubset.h"
#include "SynthEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <map>

namespace {

// Where the SoundFonts are looked for. The comparison of sounds passes over a file that is not
// there; the other tests read the first one and fail without it.
const QByteArray kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const QByteArray kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A format 0 song of the events given as (tick, bytes), 480 ticks a quarter at 120 bpm.
QByteArray song(const std::vector<std::pair<int, QByteArray>>& events)
{
    // Turns absolute ticks into the delta times a track stores: events at 0, 20 and 960 are
    // written with deltas 0, 20 and 940. The events must come in order of tick, since a step back
    // would wrap to a huge unsigned delta.
    QByteArray track;
    int now = 0;
    for (const auto& [tick, bytes] : events) {
        varLen(track, quint32(tick - now));
        track.append(bytes);
        now = tick;
    }
    // A delta of 0 and the end-of-track event, so the song ends with its last event. The length is
    // given because the bytes begin with a zero, where a plain C string would end.
    track.append("\x00\xFF\x2F\x00", 4);
    return makeSmfOfTrack(track);
}

// Takes ints so that status bytes of 0x80 and above can be written in braces without a cast each.
QByteArray ev(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b.append(char(v));
    return b;
}

std::vector<PresetNotes> reach(const QByteArray& soundFont, const QByteArray& smf)
{
    const auto index = SoundFontIndex::read(soundFont);
    EXPECT_TRUE(index);
    const auto r = songReach(index->presets(), smf, 44100);
    EXPECT_TRUE(r);
    // After a failed expectation the caller still gets a list, an empty one, to compare.
    return r.value_or(std::vector<PresetNotes>{});
}

// Keeps the presets in the order given, so a caller whose expected list is sorted has to sort the
// played one first.
std::string describe(const std::vector<PresetNotes>& played)
{
    std::string s;
    for (const PresetNotes& p : played) {
        s += std::to_string(p.bank) + ":" + std::to_string(p.program) + " [";
        for (const auto& [key, vel] : p.notes)
            s += " " + std::to_string(key) + "/" + std::to_string(vel);
        s += " ] ";
    }
    return s;
}

// Plays songs one after another on a synthesizer made as the engine makes it, each with its
// SoundFont (a file, or a subset's name) the only one its program changes find, each to its
// end and a second after; the left channel.
std::vector<float> render(const std::vector<std::pair<QByteArray, QByteArray>>& plays)
{
    fluid_settings_t* settings = new_fluid_settings();
    // Samples are loaded when a preset is selected, not with the SoundFont, so this also exercises
    // the loading of a subset's samples.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    // The player leaves the synthesizer's state alone between songs. Clearing what the last song
    // set is then up to resetSongChannels, which is what playing a song before the compared one
    // puts to the test.
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    // Comes before the first fluid_synth_sfload, as the name of a subset is loaded through it.
    SoundFontIndex::installLoader(synth, settings);
    // Each SoundFont is loaded once, however many songs use it, and its id kept for the bank
    // offsets.
    std::map<QByteArray, int> ids;
    std::vector<float> out;
    for (const auto& [soundFont, smf] : plays) {
        if (!ids.count(soundFont))
            ids[soundFont] = fluid_synth_sfload(synth, soundFont.constData(), 0);
        // A SoundFont moved up by 1 << 20 banks answers only to bank numbers from 1048576 on, far
        // above the 16383 that MIDI bank selects can reach. The one for this song is put back at
        // 0.
        for (const auto& [name, id] : ids)
            fluid_synth_set_bank_offset(synth, id, name == soundFont ? 0 : 1 << 20);
        // After the offsets, so that a preset looked up during the reset is already sought in this
        // song's SoundFont.
        SynthEngine::resetSongChannels(synth);
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add_mem(player, smf.constData(), size_t(smf.size()));
        fluid_player_play(player);
        float left[64], right[64];
        // 689 blocks of 64 frames, 44096 in all: about a second at FluidSynth's default rate. The
        // count goes down only once the player has stopped, because || does not evaluate its right
        // side before that.
        int after = 44100 / 64;
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING || after-- > 0) {
            // The player's clock runs on the samples rendered, so writing blocks is what moves the
            // song on, and two runs give the same timing. Both channels must be taken, though only
            // the left is kept.
            fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
            out.insert(out.end(), left, left + 64);
        }
        delete_fluid_player(player);
    }
    // The player went first, then the synthesizer it played on, and last the settings that the
    // synthesizer uses.
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

TEST(SongReachTest, FindsThePresetsAndNotesFluidSynthPlays)
{
    const QByteArray on = ev({0x90, 60, 100}), off = ev({0x80, 60, 0});
    const struct
    {
        const char* what;
        std::vector<std::pair<int, QByteArray>> events;
        std::vector<PresetNotes> played;
    } cases[] = {
        {"the piano, chosen by nobody", {{0, on}, {480, off}}, {{0, 0, {{60, 100}}}}},
        {"a program change", {{0, ev({0xC0, 40})}, {0, on}, {480, off}}, {{0, 40, {{60, 100}}}}},
        {"a bank the SoundFont lacks: the program in bank 0",
         {{0, ev({0xB0, 0, 8})}, {0, ev({0xC0, 4})}, {0, on}, {480, off}},
         {{0, 4, {{60, 100}}}}},
        {"the percussion channel, a kit it has and one it lacks",
         {{0, ev({0x99, 36, 90})},
          {20, ev({0xC9, 8})},
          {960, ev({0x99, 38, 80})},
          {980, ev({0xC9, 1})},
          {1920, ev({0x99, 40, 70})}},
         {{128, 0, {{36, 90}, {40, 70}}}, {128, 8, {{38, 80}}}}},
        {"a note-on of velocity 0 is a note-off",
         {{0, ev({0x90, 60, 0})}, {0, ev({0x90, 62, 1})}, {480, off}},
         {{0, 0, {{62, 1}}}}},
        {"a note right by a program change counts for both programs",
         {{0, ev({0xC0, 10})}, {960, on}, {961, ev({0xC0, 20})}, {1920, off}},
         {{0, 10, {{60, 100}}}, {0, 20, {{60, 100}}}}},
        {"a program chosen and left again within milliseconds",
         {{0, ev({0xC0, 10})},
          {960, ev({0xC0, 20})},
          {961, on},
          {962, ev({0xC0, 10})},
          {1920, off}},
         {{0, 10, {{60, 100}}}, {0, 20, {{60, 100}}}}},
    };
    for (const auto& c : cases) {
        std::vector<PresetNotes> played = reach(kTimGM6mb, song(c.events));
        // songReach's order is not tested, and describe does not sort in this file.
        std::sort(played.begin(), played.end(), [](const PresetNotes& a, const PresetNotes& b) {
            return std::pair(a.bank, a.program) < std::pair(b.bank, b.program);
        });
        EXPECT_EQ(describe(played), describe(c.played)) << c.what;
    }
}

TEST(SongReachTest, GivesUpOnASongLongerThanItsLimit)
{
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    // Two minutes of silence after a note.
    const QByteArray smf = song({{0, ev({0x90, 60, 100})}, {480 * 2 * 120, ev({0x80, 60, 0})}});
    // The note-off is at tick 115200, two minutes in. With a limit of one minute there is no
    // result at all; with three the song is played to its end.
    EXPECT_FALSE(songReach(index->presets(), smf, 44100, 1));
    EXPECT_TRUE(songReach(index->presets(), smf, 44100, 3));
}

TEST(SoundFontSubsetTest, SoundsAsTheWholeSoundFont)
{
    // GS "use for rhythm part" (to every device): channel 1 (or 0) a percussion channel.
    const auto rhythm = [](int part) {
        // The byte before 0xF7 is a checksum: for part 1 the sum is 64 + 17 + 21 + 2 = 104, so it
        // is 24. Part 1 is channel 0 and part 2 is channel 1.
        return ev({0xF0, 10, 0x41, 0x7F, 0x42, 0x12, 0x40, 0x10 + part, 0x15, 0x02,
                   (128 - (0x40 + 0x10 + part + 0x15 + 0x02) % 128) % 128, 0xF7});
    };
    // Chords over the keyboard at several velocities, drums, a bank the SoundFont lacks, and
    // channel 1 made a second percussion channel.
    std::vector<std::pair<int, QByteArray>> events = {{0, rhythm(2)},
                                                      {0, ev({0xC1, 48})},
                                                      {0, ev({0xB2, 0, 3})},
                                                      {0, ev({0xC2, 73})},
                                                      {0, ev({0xC3, 33})}};
    // The first chord waits until tick 10, after the drum part and the programs set at tick 0.
    int tick = 10;
    for (int key = 24; key < 100; key += 7, tick += 120) {
        // Eleven chords, with key going from 24 to 94. The velocity here rises with it from 44 to
        // 114, and the offsets on the other channels keep their keys between 4 and 99, all valid
        // MIDI keys.
        events.push_back({tick, ev({0x90, key, 20 + key})});
        events.push_back({tick, ev({0x91, key - 12, 110})});
        events.push_back({tick, ev({0x92, key + 5, 64})});
        events.push_back({tick, ev({0x93, key - 20, 127})});
        events.push_back({tick, ev({0x99, 35 + key % 40, 100})});
        // Released 100 ticks on, 20 before the next chord, so the events stay in the order of tick
        // that song needs.
        events.push_back({tick + 100, ev({0x80, key, 0})});
        events.push_back({tick + 100, ev({0x81, key - 12, 0})});
        events.push_back({tick + 100, ev({0x82, key + 5, 0})});
        events.push_back({tick + 100, ev({0x83, key - 20, 0})});
    }
    const QByteArray chords = song(events);
    // A song before it that makes channel 0 a percussion channel and puts channel 2 in mono
    // mode: nothing of that is left for the next song.
    const QByteArray before = song({{0, rhythm(1)},
                                    {0, ev({0xB2, 126, 1})},
                                    {0, ev({0x90, 40, 100})},
                                    {0, ev({0x92, 60, 100})},
                                    {480, ev({0x80, 40, 0})},
                                    {480, ev({0x82, 60, 0})}});
    for (const QByteArray& soundFont : {kTimGM6mb, kFluidR3}) {
        if (!QFile::exists(QString::fromUtf8(soundFont)))
            continue;
        SCOPED_TRACE(soundFont.constData());
        const auto index = SoundFontIndex::read(soundFont);
        ASSERT_TRUE(index);
        const auto played = songReach(index->presets(), chords, 44100);
        ASSERT_TRUE(played);
        // What comes back is a name to load the subset by; it stays usable until it is forgotten
        // below.
        const QByteArray name = index->subset(*played);
        for (const bool after : {false, true}) {
            std::vector<std::pair<QByteArray, QByteArray>> whole, own;
            // Both runs play the earlier song from the whole file, so the SoundFont of the chords
            // is the only difference between them.
            if (after) {
                whole.push_back({soundFont, before});
                own.push_back({soundFont, before});
            }
            whole.push_back({soundFont, chords});
            own.push_back({name, chords});
            const std::vector<float> a = render(whole), b = render(own);
            // The second after the song gives 44096 samples by itself, so more than 44100 means
            // that the player ran too.
            ASSERT_GT(a.size(), 44100u);
            // Two silent renders would also be equal; this rules them out.
            EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.05f);
            ASSERT_EQ(b.size(), a.size());
            // Samples are compared exactly, with no tolerance, and counted, so a mismatch gives
            // one failure with its extent instead of thousands.
            size_t differ = 0;
            for (size_t i = 0; i < a.size(); ++i)
                differ += a[i] != b[i];
            EXPECT_EQ(differ, 0u) << (after ? "after another song" : "alone");
        }
        SoundFontIndex::forget(name);
    }
}

TEST(SoundFontSubsetTest, HoldsOnlyTheSamplesTheNotesReach)
{
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    // Velocities start at 1, as a note-on of velocity 0 is a note-off: 128 by 127, or 16256 pairs.
    PresetNotes everything{0, 0, {}};
    for (int key = 0; key < 128; ++key)
        for (int vel = 1; vel < 128; ++vel)
            everything.notes.push_back({key, vel});
    const QByteArray whole = index->subset({everything});
    const QByteArray one = index->subset({{0, 0, {{60, 100}}}});
    const QByteArray none = index->subset({});
    EXPECT_GT(SoundFontIndex::sampleBytes(one), 0);
    EXPECT_LT(SoundFontIndex::sampleBytes(one), SoundFontIndex::sampleBytes(whole));
    EXPECT_EQ(SoundFontIndex::sampleBytes(none), 0);
    // Each has a name of its own, for the same file.
    EXPECT_NE(one, whole);
    // The name of a subset also passes as the path of an existing file.
    EXPECT_TRUE(QFile::exists(QString::fromUtf8(one)));
    for (const QByteArray& name : {whole, one, none})
        SoundFontIndex::forget(name);
    // A forgotten name gives -1, which tells it from a subset that is known but holds no samples,
    // at 0.
    EXPECT_EQ(SoundFontIndex::sampleBytes(one), -1);
}

// A zone naming an instrument (or a sample) that is not there plays nothing in FluidSynth: it is
// left out, and what is made of the rest loads.
TEST(SoundFontIndexTest, LeavesOutZonesThatNameNothing)
{
    QFile full(QString::fromUtf8(kTimGM6mb));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QByteArray bytes = full.readAll();
    // Every instrument and sample generator of the preset data made to name one past the end.
    for (qsizetype at = bytes.lastIndexOf("pdta") + 4; at + 8 <= bytes.size();) {
        // Each chunk inside the preset data is a four-byte id, a little-endian size and then its
        // records.
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at + 4));
        if (id == "pgen" || id == "igen")
            for (qsizetype g = at + 8; g + 4 <= at + 8 + size; g += 4)
                if (quint8(bytes[g]) == (id == "pgen" ? 41 : 53) && bytes[g + 1] == 0) {
                    // A generator record is two bytes of operator and two of amount. Operator 41
                    // in pgen links to an instrument and 53 in igen to a sample; the amount
                    // becomes 0x7FFF, low byte first.
                    bytes[g + 2] = '\xFF';
                    bytes[g + 3] = '\x7F';
                }
        // No padding to step over: the records of these chunks all have even sizes.
        at += 8 + size;
    }
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.sf2");
    ASSERT_TRUE(writeFile(path, bytes));
    const auto index = SoundFontIndex::read(QFile::encodeName(path));
    // Dangling links are no reason to refuse the file, unlike the zone list broken in the next
    // test.
    ASSERT_TRUE(index);
    PresetNotes everything{0, 0, {}};
    for (int key = 0; key < 128; ++key)
        everything.notes.push_back({key, 100});
    const QByteArray name = index->subset({everything});
    // 0 and not -1: the subset was made and has a name, but no sample is left in it.
    EXPECT_EQ(SoundFontIndex::sampleBytes(name), 0);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    SoundFontIndex::installLoader(synth, settings);
    EXPECT_NE(fluid_synth_sfload(synth, name.constData(), 0), FLUID_FAILED);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    SoundFontIndex::forget(name);
}

TEST(SoundFontIndexTest, RefusesWhatItCannotTakeApart)
{
    QTemporaryDir dir;
    QFile full(QString::fromUtf8(kTimGM6mb));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray whole = full.readAll();
    QByteArray noPresets = whole;
    // Four letters for four, so sizes and offsets stay right and only the list's type is unknown.
    noPresets.replace(noPresets.lastIndexOf("pdta"), 4, "xxxx");
    // The first preset zone's generators said to start past the end of the list.
    QByteArray badBag = whole;
    // Eight bytes past the id and size lies the first record, which begins with a 16-bit generator
    // index; it becomes 65535.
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
        // The same path is overwritten for each case, so read has to go by the file's present
        // content.
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_FALSE(SoundFontIndex::read(QFile::encodeName(path))) << c.what;
    }
    // A path that is a directory, then one where there is no file.
    EXPECT_FALSE(SoundFontIndex::read(QFile::encodeName(dir.path())));
    EXPECT_FALSE(SoundFontIndex::read(QFile::encodeName(dir.path()) + "/none.sf2"));
}

} // namespace
