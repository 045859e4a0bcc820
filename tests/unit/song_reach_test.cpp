// Finding the presets a song plays and its notes on each, as FluidSynth picks them.
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SongReach.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

// A SoundFont's presets: a piano and an organ in bank 0, a variation in bank 8, two kits.
const std::vector<Preset> kPresets = {{0, 0}, {0, 4}, {0, 19}, {0, 40}, {8, 4}, {128, 0}, {128, 8}};

// GS "use for rhythm part" (to every device): the part on channel part - 1 becomes a
// percussion channel.
QByteArray rhythmPart(int part)
{
    // The 10 after 0xF0 counts the bytes that follow it, 0xF7 included. The byte before 0xF7 is a
    // checksum that brings the sum from 0x40 on to a multiple of 128: for part 2 that sum is 64 +
    // 18 + 21 + 2 = 105, so the checksum is 23. The outer % 128 turns a result of 128 into 0, as a
    // data byte must stay below 128.
    return smfEvent({0xF0, 10, 0x41, 0x7F, 0x42, 0x12, 0x40, 0x10 + part, 0x15, 0x02,
                     (128 - (0x40 + 0x10 + part + 0x15 + 0x02) % 128) % 128, 0xF7});
}

// Writes presets and their notes as text such as "0:40 [ 60/100 ] ", so that a failed comparison
// shows both sides in full. The list is taken by value because it is sorted here, which makes the
// order of the presets irrelevant to a test. The notes of a preset are not sorted: their order has
// to match.
std::string describe(std::vector<PresetNotes> played)
{
    std::sort(played.begin(), played.end(), [](const PresetNotes& a, const PresetNotes& b) {
        return std::pair(a.bank, a.program) < std::pair(b.bank, b.program);
    });
    std::string s;
    for (const PresetNotes& p : played) {
        s += std::to_string(p.bank) + ":" + std::to_string(p.program) + " [";
        for (const auto& [key, vel] : p.notes)
            s += " " + std::to_string(key) + "/" + std::to_string(vel);
        s += " ] ";
    }
    return s;
}

TEST(SongReachTest, FindsThePresetsAndNotesFluidSynthPlays)
{
    const QByteArray on = smfEvent({0x90, 60, 100}), off = smfEvent({0x80, 60, 0});
    // Songs are timed at 480 ticks a quarter and 120 bpm, so a tick is about a millisecond. That
    // is why a program change 1 tick after a note counts the note for both programs, while one 20
    // ticks after it, as in the percussion case, leaves the note to the first kit alone. In that
    // case kit 1 is not in kPresets, so key 40 falls back to kit 0 and joins key 36 there.
    const struct
    {
        const char* what;
        // One list of (tick, event) pairs for each track. Cases with a port or with a bank and
        // program in different tracks need more than one.
        std::vector<SmfEvents> tracks;
        std::vector<PresetNotes> played;
    } cases[] = {
        {"the piano, chosen by nobody", {{{0, on}, {480, off}}}, {{0, 0, {{60, 100}}}}},
        {"a program change",
         {{{0, smfEvent({0xC0, 40})}, {0, on}, {480, off}}},
         {{0, 40, {{60, 100}}}}},
        {"a bank the SoundFont lacks: the program in bank 0",
         {{{0, smfEvent({0xB0, 0, 5})}, {0, smfEvent({0xC0, 4})}, {0, on}, {480, off}}},
         {{0, 4, {{60, 100}}}}},
        {"a bank selected in one track, the program changed in another",
         {{{0, smfEvent({0xB0, 0, 8})}}, {{10, smfEvent({0xC0, 4})}, {20, on}, {480, off}}},
         {{8, 4, {{60, 100}}}}},
        {"the percussion channel, a kit it has and one it lacks",
         {{{0, smfEvent({0x99, 36, 90})},
           {20, smfEvent({0xC9, 8})},
           {960, smfEvent({0x99, 38, 80})},
           {980, smfEvent({0xC9, 1})},
           {1920, smfEvent({0x99, 40, 70})}}},
         {{128, 0, {{36, 90}, {40, 70}}}, {128, 8, {{38, 80}}}}},
        {"a GS drum part on channel 1",
         {{{0, rhythmPart(2)}, {0, smfEvent({0xC1, 8})}, {10, smfEvent({0x91, 42, 90})}}},
         {{128, 8, {{42, 90}}}}},
        {"a GM reset in mid-song puts the programs back",
         {{{0, smfEvent({0xC0, 40})},
           {0, on},
           {480, off},
           {960, smfEvent({0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7})},
           {1440, smfEvent({0x90, 62, 100})},
           {1920, smfEvent({0x80, 62, 0})}}},
         {{0, 0, {{62, 100}}}, {0, 40, {{60, 100}}}}},
        {"after an XG System On: a kit on channel 1 by MSB 127, a variation it lacks",
         {{{0, smfEvent({0xF0, 8, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7})},
           {0, smfEvent({0xB0, 0, 127})},
           {0, smfEvent({0xC0, 8})},
           {0, smfEvent({0xB1, 32, 3})},
           {0, smfEvent({0xC1, 19})},
           {10, smfEvent({0x90, 38, 90})},
           {10, smfEvent({0x91, 60, 80})}}},
         {{128, 8, {{38, 90}}}, {0, 19, {{60, 80}}}}},
        {"after a GM2 System On: MSB 120 a kit, 121 a melodic bank",
         {{{0, smfEvent({0xF0, 5, 0x7E, 0x7F, 0x09, 0x03, 0xF7})},
           {0, smfEvent({0xB2, 0, 120})},
           {0, smfEvent({0xC2, 0})},
           {0, smfEvent({0xB3, 0, 121})},
           {0, smfEvent({0xB3, 32, 8})},
           {0, smfEvent({0xC3, 4})},
           {10, smfEvent({0x92, 36, 90})},
           {10, smfEvent({0x93, 60, 80})}}},
         {{128, 0, {{36, 90}}}, {8, 4, {{60, 80}}}}},
        {"a GS rhythm part and a kit on the second port, a piano on the first's channel",
         {{{0, smfEvent({0x92, 60, 100})}, {480, smfEvent({0x82, 60, 0})}},
          {{0, smfEvent({0xFF, 0x21, 1, 1})},
           {0, rhythmPart(3)},
           {0, smfEvent({0xC2, 8})},
           {10, smfEvent({0x92, 42, 90})},
           {20, smfEvent({0xC1, 19})},
           {30, smfEvent({0x91, 64, 80})}}},
         {{0, 0, {{60, 100}}}, {0, 19, {{64, 80}}}, {128, 8, {{42, 90}}}}},
        {"a port no module has plays nothing",
         {{{0, smfEvent({0xFF, 0x21, 1, 127})}, {0, smfEvent({0xC0, 40})}, {0, on}, {480, off}},
          {{0, smfEvent({0xFF, 0x21, 1, 1})}, {0, smfEvent({0x90, 62, 100})}}},
         {{0, 0, {{62, 100}}}}},
        {"a note-on of velocity 0 is a note-off",
         {{{0, smfEvent({0x90, 60, 0})}, {0, smfEvent({0x90, 62, 1})}, {480, off}}},
         {{0, 0, {{62, 1}}}}},
        {"a note right by a program change counts for both programs",
         {{{0, smfEvent({0xC0, 19})}, {960, on}, {961, smfEvent({0xC0, 40})}, {1920, off}}},
         {{0, 19, {{60, 100}}}, {0, 40, {{60, 100}}}}},
        {"a program chosen and left again within milliseconds",
         {{{0, smfEvent({0xC0, 19})},
           {960, smfEvent({0xC0, 40})},
           {961, on},
           {962, smfEvent({0xC0, 19})},
           {1920, off}}},
         {{0, 19, {{60, 100}}}, {0, 40, {{60, 100}}}}},
    };
    for (const auto& c : cases) {
        QString error; // as the program reads it: a song on ports carries their marks
        // A single track goes through makeSmfOfEvents and several through makeSmfOfTracks; either
        // way songReach is given what checkStandardMidiFile returns, not the bytes as first built.
        const QByteArray smf = checkStandardMidiFile(
            c.tracks.size() == 1 ? makeSmfOfEvents(c.tracks[0]) : makeSmfOfTracks(c.tracks),
            &error);
        const auto played = songReach(kPresets, smf, 44100);
        // An empty result ends the test here, before it is dereferenced below.
        ASSERT_TRUE(played) << c.what;
        EXPECT_EQ(describe(*played), describe(c.played)) << c.what;
    }
}

// Past its limit a song is skipped through: what it chooses there, and what every channel has
// chosen by then, counts with every note, so its own SoundFont has every zone of those presets.
TEST(SongReachTest, ASongLongerThanItsLimitIsSkippedThroughWithEveryNote)
{
    // In ticks: 480 a quarter, two quarters a second, 60 seconds, which makes 57600.
    const int minute = 480 * 2 * 60;
    const QByteArray later = makeSmfOfEvents({{0, smfEvent({0xC0, 19})},
                                              {0, smfEvent({0x90, 60, 100})},
                                              {480, smfEvent({0x80, 60, 0})},
                                              {2 * minute, smfEvent({0xC0, 40})},
                                              {2 * minute, smfEvent({0x90, 64, 100})},
                                              {2 * minute + 480, smfEvent({0x80, 64, 0})}});
    // The last argument is a limit in minutes. The song ends half a second after its second
    // minute, so a limit of 3 lets it be played through and only the notes it really plays are
    // reported.
    const auto within = songReach(kPresets, later, 44100, 3);
    ASSERT_TRUE(within);
    // (The note by the program change counts for both programs.)
    EXPECT_EQ(describe(*within), describe({{0, 19, {{60, 100}, {64, 100}}}, {0, 40, {{64, 100}}}}));

    // Its only events past the first minute are the note-off and the end, so a limit of 1 falls
    // while key 60 still sounds.
    const QByteArray held = makeSmfOfEvents({{0, smfEvent({0xC0, 19})},
                                             {0, smfEvent({0x90, 60, 100})},
                                             {2 * minute, smfEvent({0x80, 60, 0})}});
    const struct
    {
        const char* what;
        QByteArray smf;
        // Presets expected back with the full set of notes, written in order of bank and program
        // to match the sort below. Besides what channel 0 chooses, 0:0 stands for the channels
        // that never change program and 128:0 for the percussion channel.
        std::vector<Preset> everyNote;
    } cases[] = {
        {"a program chosen past the limit", later, {{0, 0}, {0, 19}, {0, 40}, {128, 0}}},
        {"a note held past the limit", held, {{0, 0}, {0, 19}, {128, 0}}},
    };
    for (const auto& c : cases) {
        // With one minute allowed, both songs pass their limit and the rest is skipped through.
        const auto skipped = songReach(kPresets, c.smf, 44100, 1);
        ASSERT_TRUE(skipped) << c.what;
        std::vector<Preset> everyNote;
        for (const PresetNotes& p : *skipped) {
            // A full set is 128 keys by 128 velocities, 16384 pairs, velocity 0 included. A preset
            // may otherwise hold a single played note; a number in between would mean a set only
            // partly filled.
            EXPECT_TRUE(p.notes.size() == 128 * 128 || p.notes.size() == 1) << c.what;
            if (p.notes.size() == 128 * 128)
                everyNote.push_back({p.bank, p.program});
        }
        // The order in which songReach returns presets is not part of what is tested, so they are
        // sorted before being compared with the expected list.
        std::sort(everyNote.begin(), everyNote.end(), [](const Preset& a, const Preset& b) {
            return std::pair(a.bank, a.program) < std::pair(b.bank, b.program);
        });
        EXPECT_EQ(everyNote, c.everyNote) << c.what;
    }
}

} // namespace
