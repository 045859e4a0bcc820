// The built program playing songs written for a GS, XG or GM2 module, or for two MIDI ports:
// each sounds, through the file driver, as the same music written for plain General MIDI
// played by the program (same notes, same instruments, alike in time and level).
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "TestApp.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A piano C, a drum, a violin G, a drum, half a second apart; the drums and the violin on
// the channels the module's messages make them.
QByteArray piece(const SmfEvents& setUp, int drumChannel, int violinChannel)
{
    SmfEvents e = setUp;
    e.push_back({0, smfEvent({0xC0 | violinChannel, 40})});
    auto note = [&](int tick, int channel, int key) {
        e.push_back({tick, smfEvent({0x90 | channel, key, 100})});
        e.push_back({tick + 240, smfEvent({0x80 | channel, key, 0})});
    };
    note(0, violinChannel == 0 ? 1 : 0, 60);
    note(480, drumChannel, 38);
    note(960, violinChannel, 67);
    note(1440, drumChannel, 38);
    e.push_back({1920, smfEvent({0xB0, 7, 100})});
    std::stable_sort(e.begin(), e.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return makeSmfOfEvents(e);
}

// The first four stretches the program plays of the song, alone in its folder.
std::vector<Wav::Stretch> heard(const QByteArray& song)
{
    QTemporaryDir songs;
    EXPECT_TRUE(writeFile(songs.path() + QStringLiteral("/song.mid"), song));
    ProgramRun run(nullptr, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                            "\"AutoRun\"=\"1\"\n\"IsDir\"=\"1\"\n\"SUBDir\"=\"0\"\n\"DirName\"=\"" +
                                songs.path().toUtf8() + "\"\n");
    EXPECT_TRUE(run.start());
    const std::vector<double> hz = {261.63, 392.00};
    std::vector<Wav::Stretch> s;
    TestApp::waitFor(
        [&] {
            s = Wav::read(run.wav()).stretches(hz, 0.01f, 60);
            return s.size() >= 5;
        },
        20000);
    EXPECT_TRUE(run.endsCleanly());
    s.resize(std::min<size_t>(s.size(), 4));
    return s;
}

TEST(SoundModuleEndToEnd, SongsForAModuleSoundAsTheirGeneralMidiEquivalent)
{
    const std::vector<Wav::Stretch> reference = heard(piece({}, 9, 1));
    ASSERT_EQ(reference.size(), 4u);
    const int sum = (128 - (0x40 + 0x1A + 0x15 + 0x02) % 128) % 128;
    // Two ports: the second's track first, tuning its channel 1 a fifth up (coarse tune) with
    // no note on it, the violin G on its channel 2, the drums on its channel 10; the piano C on
    // the first's channel 1. Were the ports one, the tuning would make the C a G.
    const QByteArray twoPorts = makeSmfOfTracks({{{0, smfEvent({0xFF, 0x21, 1, 1})},
                                                  {0, smfEvent({0xB0, 101, 0})},
                                                  {0, smfEvent({0xB0, 100, 2})},
                                                  {0, smfEvent({0xB0, 6, 64 + 7})},
                                                  {0, smfEvent({0xC1, 40})},
                                                  {480, smfEvent({0x99, 38, 100})},
                                                  {720, smfEvent({0x89, 38, 0})},
                                                  {960, smfEvent({0x91, 67, 100})},
                                                  {1200, smfEvent({0x81, 67, 0})},
                                                  {1440, smfEvent({0x99, 38, 100})},
                                                  {1680, smfEvent({0x89, 38, 0})}},
                                                 {{0, smfEvent({0x90, 60, 100})},
                                                  {240, smfEvent({0x80, 60, 0})},
                                                  {1920, smfEvent({0xB0, 7, 100})}}});
    const struct
    {
        const char* name;
        QByteArray song;
    } rows[] = {
        {"GS: a reset and a drum part on channel 11",
         piece({{0, smfSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41})},
                {0, smfSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, sum})}},
               10, 1)},
        {"XG: a drum kit on channel 3 by bank select 127, a variation the SoundFont lacks",
         piece({{0, smfSysEx({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00})},
                {0, smfEvent({0xB2, 0, 127})},
                {0, smfEvent({0xC2, 0})},
                {0, smfEvent({0xB1, 32, 5})}},
               2, 1)},
        {"GM2: a drum kit on channel 4 by bank select 120",
         piece({{0, smfSysEx({0x7E, 0x7F, 0x09, 0x03})},
                {0, smfEvent({0xB3, 0, 120})},
                {0, smfEvent({0xC3, 0})}},
               3, 1)},
        {"two MIDI ports", twoPorts},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Wav::Stretch> s = heard(row.song);
        ASSERT_EQ(s.size(), reference.size());
        for (size_t i = 0; i < s.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(s[i].tone, reference[i].tone);
            EXPECT_NEAR(s[i].atMs - s[0].atMs, reference[i].atMs - reference[0].atMs, 10.0);
            EXPECT_NEAR(s[i].peak, reference[i].peak, 0.1f * reference[i].peak);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
