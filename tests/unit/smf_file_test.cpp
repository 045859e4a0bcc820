// How long a Standard MIDI File lasts, following its tempo changes, and what the loader takes.
#include "DeviceErrors.h"
#include "SmfFile.h"
#include "SmfWriter.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

QByteArray be(quint32 v, int n)
{
    QByteArray out;
    for (int i = n - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray smf(int format, int division, const std::vector<QByteArray>& tracks)
{
    QByteArray out = "MThd" + be(6, 4) + be(quint32(format), 2) + be(quint32(tracks.size()), 2) +
                     be(quint32(division), 2);
    for (const QByteArray& t : tracks)
        out += "MTrk" + be(quint32(t.size()), 4) + t;
    return out;
}

const QByteArray kEnd("\x00\xFF\x2F\x00", 4);

TEST(SmfLength, FollowsTheTempoMapToTheLastEvent)
{
    // 480 ticks a quarter note; 0x83 0x60 is a delta of 480 ticks.
    const QByteArray note("\x00\x90\x3C\x64\x83\x60\x80\x3C\x00", 9);
    const QByteArray tempo60("\x00\xFF\x51\x03\x0F\x42\x40", 7);  // 1 s a quarter
    const QByteArray tempo240("\x00\xFF\x51\x03\x03\xD0\x90", 7); // 0.25 s a quarter
    struct Case
    {
        const char* what;
        QByteArray file;
        qint64 us;
    };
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
    const QByteArray noteOff("\x83\x60\x80\x3C\x00", 5);
    struct Case
    {
        const char* what;
        QByteArray track;
        bool accepted;
    };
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
        const QByteArray loaded = checkStandardMidiFile(smf(0, 480, {c.track}), &error);
        EXPECT_EQ(!loaded.isEmpty(), c.accepted) << c.what;
        EXPECT_EQ(error, c.accepted ? QString() : MciText::Damaged) << c.what;
    }
}

TEST(SmfLoader, TakesAsManyTracksAsThePlayerDoes)
{
    for (const int count : {1, 127, 128, 65535}) {
        QString error;
        const std::vector<QByteArray> tracks(size_t(count), kEnd);
        const bool accepted = !checkStandardMidiFile(smf(1, 480, tracks), &error).isEmpty();
        EXPECT_EQ(accepted, count <= 127) << count;
        EXPECT_EQ(error, accepted ? QString() : MciText::TooManyTracks.arg(count).arg(127));
    }
}

TEST(SmfLength, AnOverlongSongHasTheLongestLength)
{
    // 4,096 deltas of 2^28 - 1 ticks at 16.8 s a quarter note, one tick a quarter.
    QByteArray track("\x00\xFF\x51\x03\xFF\xFF\xFF\x00\x90\x3C\x64", 11);
    for (int i = 0; i < 4096; ++i)
        track += QByteArray("\xFF\xFF\xFF\x7F\x3C\x64", 6);
    EXPECT_EQ(standardMidiFileLengthUs(smf(0, 1, {track + kEnd})),
              std::numeric_limits<qint64>::max());
}

} // namespace
