// How long a Standard MIDI File lasts, following its tempo changes.
#include "SmfFile.h"
#include "SmfWriter.h"

#include <gtest/gtest.h>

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
