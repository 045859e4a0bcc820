// What the loader makes of a song's MIDI ports: a mark before each channel and SysEx event of a
// song that uses a port other than the first, nothing for one that does not.
#include "SmfFile.h"
#include "SmfPorts.h"
#include "SmfWriter.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

QByteArray loaded(const QByteArray& file)
{
    QString error;
    const QByteArray smf = checkStandardMidiFile(file, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return smf;
}

qsizetype marks(const QByteArray& smf)
{
    return smf.count(QByteArray("\x7FPORT", 5));
}

QByteArray meta(int type, std::initializer_list<int> data)
{
    QByteArray e = smfEvent({0xFF, type, int(data.size())});
    for (int b : data)
        e.append(char(b));
    return e;
}

// Two tracks of two notes and a SysEx message each, the second with these events first.
QByteArray twoTracks(const SmfEvents& second)
{
    SmfEvents a = {{0, smfEvent({0xC0, 0})}, {0, smfSysEx({0x7E, 0x7F, 0x09, 0x01})}};
    SmfEvents b = second;
    for (SmfEvents* t : {&a, &b}) {
        t->push_back({0, smfEvent({0x90, 60, 100})});
        t->push_back({480, smfEvent({0x80, 60, 0})});
    }
    b.push_back({240, meta(0x06, {'l', 'o', 'o', 'p', 'S', 't', 'a', 'r', 't'})});
    b.push_back({960, smfEvent({0x91, 64, 100})});
    b.push_back({1920, smfEvent({0x81, 64, 0})});
    std::stable_sort(b.begin(), b.end(), [](auto& x, auto& y) { return x.first < y.first; });
    return makeSmfOfTracks({a, b});
}

// A song every event of which is on the first port is played as it was read; a forged mark in
// one is dropped.
TEST(SmfPorts, ASongOnTheFirstPortAloneIsLeftAsItIs)
{
    const QByteArray forged("\x7FPORT\x02\x90", 7);
    const struct
    {
        const char* name;
        SmfEvents first;
    } rows[] = {
        {"no port event", {}},
        {"port 0 named", {{0, meta(0x21, {0})}}},
        {"a channel prefix", {{0, meta(0x20, {1})}}},
        {"a port event of two bytes", {{0, meta(0x21, {1, 0})}}},
        {"a port event of no byte", {{0, meta(0x21, {})}}},
        {"a port beyond the data bytes", {{0, meta(0x21, {0x81})}}},
        {"a port named after the last event", {{2000, meta(0x21, {1})}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray file = twoTracks(row.first);
        EXPECT_EQ(loaded(file), file);
        SmfEvents withForged = row.first;
        withForged.push_back({0, smfEvent({0xFF, 0x01, 7}) + forged});
        EXPECT_EQ(marks(loaded(twoTracks(withForged))), 0);
    }
}

// A song on a second port: every channel and SysEx event of each track gets its mark, at its
// own tick, so that the song's length and loop stay; read again, it stays as it is.
TEST(SmfPorts, EachEventOfASongOnPortsIsMarkedWithItsPort)
{
    const QByteArray file = twoTracks({{0, meta(0x21, {1})}, {960, meta(0x21, {3})}});
    const QByteArray smf = loaded(file);
    EXPECT_EQ(marks(smf), 8) << "two notes and a message in each track, a program in one";
    EXPECT_EQ(standardMidiFileLengthUs(smf), standardMidiFileLengthUs(file));
    ASSERT_TRUE(findSongLoop(smf));
    EXPECT_EQ(findSongLoop(smf)->startTick, findSongLoop(file)->startTick);
    EXPECT_EQ(loaded(smf), smf);
    // The marks before the second track's notes: port 1, then port 3 from tick 960.
    std::vector<std::pair<int, int>> found;
    for (qsizetype at = smf.indexOf("\x7FPORT"); at >= 0; at = smf.indexOf("\x7FPORT", at + 1)) {
        const auto mark =
            readPortMark(reinterpret_cast<const unsigned char*>(smf.constData()) + at, 7);
        ASSERT_TRUE(mark);
        found.push_back({mark->port, mark->status});
    }
    const std::vector<std::pair<int, int>> expected = {{0, 0xC0}, {0, 0xF0}, {0, 0x90}, {0, 0x80},
                                                       {1, 0x90}, {1, 0x80}, {3, 0x91}, {3, 0x81}};
    EXPECT_EQ(found, expected);
}

// A mark is a mark only whole: its tag, a port of 0 to 127 and a status.
TEST(SmfPorts, OnlyAWholeMarkIsOne)
{
    const auto read = [](const QByteArray& text) {
        return readPortMark(reinterpret_cast<const unsigned char*>(text.constData()),
                            int(text.size()));
    };
    EXPECT_TRUE(read(QByteArray("\x7FPORT\x01\x90", 7)));
    EXPECT_FALSE(read(QByteArray("\x7FPORT\x01", 6)));
    EXPECT_FALSE(read(QByteArray("\x7FPORT\x01\x90\x00", 8)));
    EXPECT_FALSE(read(QByteArray("\x7FPORT\x00\x90", 7))) << "port -1";
    EXPECT_FALSE(read(QByteArray("\x7FPORT\x01\x10", 7))) << "a data byte for a status";
    EXPECT_FALSE(read(QByteArray("\x7FPART\x01\x90", 7)));
}

} // namespace
