// How long a Standard MIDI File lasts, following its tempo changes, what the loader takes, and
// the section a song marks to be repeated.
#include "DeviceErrors.h"
#include "SmfFile.h"
#include "SmfWriter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The lowest n bytes of v, most significant first, as the format stores numbers: be(480, 2) gives
// 01 E0.
QByteArray be(quint32 v, int n)
{
    QByteArray out;
    for (int i = n - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// Joins the tracks as they are and adds no end-of-track event, so that a case can leave it out or
// break a track off. The header's track count is the number of tracks given.
QByteArray smf(int format, int division, const std::vector<QByteArray>& tracks)
{
    QByteArray out = "MThd" + be(6, 4) + be(quint32(format), 2) + be(quint32(tracks.size()), 2) +
                     be(quint32(division), 2);
    for (const QByteArray& t : tracks)
        out += "MTrk" + be(quint32(t.size()), 4) + t;
    return out;
}

// A delta of 0, then the end-of-track meta event. The length is needed because the literal starts
// with a NUL.
const QByteArray kEnd("\x00\xFF\x2F\x00", 4);

TEST(SmfLength, FollowsTheTempoMapToTheLastEvent)
{
    // 480 ticks a quarter note; 0x83 0x60 is a delta of 480 ticks.
    const QByteArray note("\x00\x90\x3C\x64\x83\x60\x80\x3C\x00", 9);
    // The three bytes after the length 03 are microseconds a quarter: 0F 42 40 is 1,000,000 and 03
    // D0 90 is 250,000.
    const QByteArray tempo60("\x00\xFF\x51\x03\x0F\x42\x40", 7);  // 1 s a quarter
    const QByteArray tempo240("\x00\xFF\x51\x03\x03\xD0\x90", 7); // 0.25 s a quarter
    struct Case
    {
        const char* what;
        QByteArray file;
        qint64 us;
    };
    // With no tempo event a quarter lasts 500,000 us. In the change in the middle, the second
    // quarter holds no note, only the delay before the end-of-track event, and still counts its
    // 250,000 us. In the track that breaks off, the last delta of 480 ticks leads to no event and
    // adds nothing; counted, it would make 1,000,000.
    const Case cases[] = {
        {"120 bpm until told otherwise", smf(0, 480, {note + kEnd}), 500000},
        {"60 bpm", smf(0, 480, {tempo60 + note + kEnd}), 1000000},
        {"a change in the middle",
         smf(0, 480, {tempo60 + note + tempo240 + QByteArray("\x83\x60\xFF\x2F\x00", 5)}),
         1000000 + 250000},
        {"format 1: the tempo in the first track, notes in the second",
         smf(1, 480, {tempo60 + kEnd, note + note + kEnd}), 2000000},
        {"running status", smf(0, 480, {QByteArray("\x00\x90\x3C\x64\x83\x60\x3C\x00", 8) + kEnd}),
         500000},
        {"a track that breaks off ends there", smf(0, 480, {note + QByteArray("\x83\x60", 2)}),
         500000},
        {"the writer's own songs", makeOneNoteSmf(1500), 1500000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standardMidiFileLengthUs(c.file), c.us) << c.what;
    }
}

} // namespace

namespace {

// The loader refuses what FluidSynth's file player would refuse as a whole, so that no song
// plays as silence; what the player reads it accepts.
TEST(SmfLoader, RefusesTracksThePlayerCannotRead)
{
    const QByteArray noteOn("\x00\x90\x3C\x64", 4);
    // Comes 480 ticks after the event before it and carries its own status byte, so it can be read
    // whatever precedes it.
    const QByteArray noteOff("\x83\x60\x80\x3C\x00", 5);
    struct Case
    {
        const char* what;
        QByteArray track;
        bool accepted;
    };
    // The two running status cases use the same closing bytes, 83 60 3C 00: after a meta event the
    // note-on status still holds and velocity 0 ends the note, after SysEx there is no status left
    // to reuse. The events past the end announce 0x20, or 32, bytes with only one left in the
    // track. A delta time has at most four bytes, the last with its high bit clear, so both a lone
    // 83 and four FF bytes in a row are refused.
    const Case cases[] = {
        {"a plain note", noteOn + noteOff + kEnd, true},
        {"no end-of-track event", noteOn + noteOff, true},
        {"bytes after the end of the track", noteOn + noteOff + kEnd + "\x12\x34", true},
        {"running status after a meta event",
         noteOn + QByteArray("\x00\xFF\x01\x01\x41\x83\x60\x3C\x00", 9) + kEnd, true},
        {"data before any status", QByteArray("\x00\x3C\x64", 3) + noteOff + kEnd, false},
        {"running status after SysEx",
         noteOn + QByteArray("\x00\xF0\x02\x01\xF7\x83\x60\x3C\x00", 9) + kEnd, false},
        {"a system message that is no SysEx", QByteArray("\x00\xF1\x00", 3) + noteOn + kEnd, false},
        {"a meta event past the end", noteOn + QByteArray("\x00\xFF\x01\x20\x41", 5), false},
        {"SysEx past the end", noteOn + QByteArray("\x00\xF0\x20\x41", 4), false},
        {"a note cut short", noteOn + QByteArray("\x83\x60\x80\x3C", 4), false},
        {"a delta time cut short", noteOn + noteOff + "\x83", false},
        {"a delta time of five bytes", noteOn + QByteArray("\xFF\xFF\xFF\xFF\x01", 5) + kEnd,
         false},
    };
    for (const Case& c : cases) {
        QString error;
        // An empty result is the refusal and comes with a reason; on success error must stay as
        // empty as it was.
        const QByteArray loaded = checkStandardMidiFile(smf(0, 480, {c.track}), &error);
        EXPECT_EQ(!loaded.isEmpty(), c.accepted) << c.what;
        EXPECT_EQ(error, c.accepted ? QString() : MciText::Damaged) << c.what;
    }
}

TEST(SmfLoader, TakesAsManyTracksAsThePlayerDoes)
{
    // 127 and 128 lie on either side of the limit, and 65,535 is the most the header's 16-bit
    // count can hold.
    for (const int count : {1, 127, 128, 65535}) {
        QString error;
        // A track of nothing but its end is valid, so the number of tracks alone decides.
        const std::vector<QByteArray> tracks(size_t(count), kEnd);
        const bool accepted = !checkStandardMidiFile(smf(1, 480, tracks), &error).isEmpty();
        EXPECT_EQ(accepted, count <= 127) << count;
        EXPECT_EQ(error, accepted ? QString() : MciText::TooManyTracks.arg(count).arg(127));
    }
}

// A format 2 file's tracks are sequences, each heard after the one before has ended, each
// starting at 120 beats a minute: the loader hands over one track that plays them so.
TEST(SmfLoader, TheSequencesOfAFormat2FilePlayOneAfterAnother)
{
    const QByteArray note("\x00\x90\x3C\x64\x83\x60\x80\x3C\x00", 9); // 480 ticks
    const QByteArray tempo60("\x00\xFF\x51\x03\x0F\x42\x40", 7);
    const QByteArray sysEx("\x00\xF0\x03\x7E\x01\xF7", 6);
    // The second sequence must fall back to 120 bpm. If the first one's 60 bpm carried over, the
    // four would last 1 + 2 + 0.2 + 1 = 4.2 s instead of 2.6 s.
    const QByteArray file =
        smf(2, 480,
            {tempo60 + note + kEnd,                                 // 1 s at 60 bpm
             note + QByteArray("\x83\x60\xFF\x2F\x00", 5),          // a second's silence
             QByteArray("\x00\x90\x3E\x64\x60\x3E\x00", 7) + sysEx, // running status, no end
             sysEx + note + kEnd});
    QString error;
    const QByteArray loaded = checkStandardMidiFile(file, &error);
    ASSERT_FALSE(loaded.isEmpty()) << error.toStdString();
    // After the chunk name and its length, bytes 8 and 9 are the format, 10 and 11 the track
    // count, 12 and 13 the division.
    EXPECT_EQ(loaded.mid(8, 4), QByteArray("\x00\x00\x00\x01", 4)) << "format 0, one track";
    EXPECT_EQ(loaded.mid(12, 2), QByteArray("\x01\xE0", 2)) << "the division kept";
    // 1 s, 1 s, 96 ticks at 120 bpm (0.1 s), then 0.5 s.
    EXPECT_EQ(standardMidiFileLengthUs(loaded), 2'600'000);
    // Searched for without the delta time in front, which depends on where the event lands in the
    // joined track.
    EXPECT_EQ(loaded.count(QByteArray("\xF0\x03\x7E\x01\xF7", 5)), 2) << "SysEx kept";
    // Three of the four sequences brought an end event; one left in the middle would cut the song
    // off there.
    EXPECT_EQ(loaded.count(QByteArray("\xFF\x2F\x00", 3)), 1) << "one end, the song's";
    // What it hands over is itself a song it takes as it is.
    EXPECT_EQ(checkStandardMidiFile(loaded, &error), loaded);
}

// The tempo FF FF FF is 2^24 - 1 us a tick here, so the deltas add up to just under 2^28 * 2^24 *
// 2^12 = 2^64 us. That is beyond the 2^63 - 1 a qint64 holds, and the length must stop at that
// limit instead of wrapping round.
TEST(SmfLength, AnOverlongSongHasTheLongestLength)
{
    // 4,096 deltas of 2^28 - 1 ticks at 16.8 s a quarter note, one tick a quarter.
    QByteArray track("\x00\xFF\x51\x03\xFF\xFF\xFF\x00\x90\x3C\x64", 11);
    // FF FF FF 7F is the largest delta four bytes can hold; the note after it relies on running
    // status.
    for (int i = 0; i < 4096; ++i)
        track += QByteArray("\xFF\xFF\xFF\x7F\x3C\x64", 6);
    EXPECT_EQ(standardMidiFileLengthUs(smf(0, 1, {track + kEnd})),
              std::numeric_limits<qint64>::max());
}

// The text's length is written as a single byte, so it has to stay below 128.
QByteArray marker(const QByteArray& text)
{
    QByteArray e = smfEvent({0xFF, 0x06, int(text.size())});
    return e + text;
}

// Sent on the fourth channel, while the FOR and NEXT controllers in the rows below use the first.
const QByteArray kLoopController = smfEvent({0xB3, 111, 0});

// Notes on every beat from 0 to 4,800 (ten beats of 480 ticks), plus the marks of a row.
QByteArray beatsWith(const SmfEvents& marks, int lastBeat = 10)
{
    SmfEvents events = marks;
    for (int beat = 0; beat < lastBeat; ++beat) {
        events.emplace_back(beat * 480, smfEvent({0x90, 60, 100}));
        events.emplace_back(beat * 480 + 240, smfEvent({0x80, 60, 0}));
    }
    // This closing event fixes the song's end at lastBeat * 480, the 4,800 expected of loops
    // without an end mark. With lastBeat 0 it is all that is added to the marks.
    events.emplace_back(lastBeat * 480, smfEvent({0xB0, 7, 100}));
    // Must be stable: marks were put in first, so at an equal tick they stay ahead of the notes
    // and in the order the row lists them.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return makeSmfOfEvents(events);
}

TEST(SongLoop, FoundFromEveryKindOfMark)
{
    struct Row
    {
        const char* name;
        QByteArray song;
        qint64 start, end; // -1: no loop
    };
    // The first start met sets the kind of loop, and only an end of the same kind closes it: with
    // a controller at 480 and markers at 960 and 1920, the end marker is passed over and the loop
    // runs to 4800. An end whose own kind has no start rules out any loop, even beside a valid
    // start of another kind. A section must also be longer than one tick and hold a note.
    const Row rows[] = {
        {"no marks", beatsWith({}), -1, -1},
        {"controller 111: to the song's end", beatsWith({{960, kLoopController}}), 960, 4800},
        {"markers", beatsWith({{480, marker("loopStart")}, {2400, marker("loopEnd")}}), 480, 2400},
        {"markers in any case", beatsWith({{480, marker("LOOPSTART")}, {2400, marker("LoopEnd")}}),
         480, 2400},
        {"a start marker with no end: to the song's end", beatsWith({{1440, marker("loopstart")}}),
         1440, 4800},
        {"the first start counts",
         beatsWith(
             {{480, marker("loopStart")}, {1440, marker("loopStart")}, {2880, marker("loopEnd")}}),
         480, 2880},
        {"the first controller counts",
         beatsWith({{960, kLoopController}, {1920, kLoopController}}), 960, 4800},
        {"the first start met, whatever its kind",
         beatsWith({{480, kLoopController}, {960, marker("loopStart")}, {1920, marker("loopEnd")}}),
         480, 4800},
        {"FOR and NEXT",
         beatsWith({{960, smfEvent({0xB0, 116, 0})}, {2880, smfEvent({0xB0, 117, 0})}}), 960, 2880},
        {"markers before FOR and NEXT",
         beatsWith({{480, marker("loopStart")},
                    {960, smfEvent({0xB0, 116, 0})},
                    {1920, marker("loopEnd")},
                    {2880, smfEvent({0xB0, 117, 0})}}),
         480, 1920},
        {"a NEXT with no FOR beside markers",
         beatsWith({{480, marker("loopStart")}, {2880, smfEvent({0xB0, 117, 0})}}), -1, -1},
        {"an end before the start",
         beatsWith({{960, marker("loopEnd")}, {1920, marker("loopStart")}}), -1, -1},
        {"an end with no start", beatsWith({{1920, marker("loopEnd")}}), -1, -1},
        {"an end with no start beside a controller",
         beatsWith({{480, kLoopController}, {1920, marker("loopEnd")}}), -1, -1},
        {"a section of no length",
         beatsWith({{960, marker("loopStart")}, {960, marker("loopEnd")}}), -1, -1},
        {"a section of one tick", beatsWith({{960, marker("loopStart")}, {961, marker("loopEnd")}}),
         -1, -1},
        {"a section of no note",
         beatsWith(
             {{100, marker("loopStart")}, {0, smfEvent({0xB0, 7, 90})}, {400, marker("loopEnd")}},
             0),
         -1, -1},
        {"controller 111 in the last event", beatsWith({{4800, kLoopController}}), -1, -1},
        {"other marker texts",
         beatsWith({{480, marker("loop")},
                    {960, marker("[")},
                    {1920, marker("]")},
                    {2400, marker("loopStart ")}}),
         -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        // Makes sure that a row expecting no loop fails to have one because of its marks, not
        // because the song is damaged.
        ASSERT_FALSE(checkStandardMidiFile(row.song, &error).isEmpty()) << error.toStdString();
        const std::optional<SongLoop> loop = findSongLoop(row.song);
        if (row.start < 0) {
            EXPECT_FALSE(loop.has_value());
            continue;
        }
        ASSERT_TRUE(loop.has_value());
        EXPECT_EQ(loop->startTick, row.start);
        EXPECT_EQ(loop->endTick, row.end);
    }
}

// The section's times follow the tempo map; a section of a day is a loop like any other, and
// marks in another track of a format 1 song count.
TEST(SongLoop, TimesFollowTheTempoMapAcrossTracks)
{
    const int day = 24 * 3600; // a beat a second: 480 ticks a second
    // The section runs from tick 480 to 41,472,480; its 41,472,000 ticks still fit a four-byte
    // delta time. The only note, at tick 960, is in the other track, so the section counts as
    // having one only if both tracks are looked at.
    const QByteArray song = makeSmfOfTracks({
        {{0, smfEvent({0xFF, 0x51, 3, 0x0F, 0x42, 0x40})}, // 1,000,000 us a beat
         {480, marker("loopStart")},
         {480 + day * 480, marker("loopEnd")}},
        {{960, smfEvent({0x90, 64, 90})}, {1200, smfEvent({0x80, 64, 0})}},
    });
    const std::optional<SongLoop> loop = findSongLoop(song);
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ(loop->startUs, 1'000'000);
    // Widened before multiplying: 86,400,000,000 us does not fit an int.
    EXPECT_EQ(loop->endUs - loop->startUs, qint64(day) * 1'000'000);
}

} // namespace
