// A song's loudness as measured offline, and the glide of a song's gain.
#include "LevelGlide.h"
#include "SmfWriter.h"
#include "SongLoudness.h"
#include "SongReach.h"
#include "SoundFontFiles.h"
#include "SoundFontLoader.h"
#include "SoundFonts.h"
#include "TestApp.h"

#include "HostileSmf.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Eight seconds of a brass section's chords, loud, or of a soft piano's single notes.
QByteArray loudSong()
{
    return makeBeatsSmf(16, {61}, {48, 55, 60, 64, 67}, 127);
}

QByteArray quietSong()
{
    std::vector<SmfNote> notes;
    for (int beat = 0; beat < 16; ++beat)
        notes.push_back({beat * 480, 400, 60 + beat % 5, 40, 0});
    return makeSmf(notes);
}

// A quiet first half, then the loud song's chords.
QByteArray quietThenLoud()
{
    std::vector<SmfNote> notes;
    for (int beat = 0; beat < 8; ++beat)
        notes.push_back({beat * 480, 400, 60, 40, 0});
    for (int beat = 8; beat < 16; ++beat)
        for (int key : {48, 55, 60, 64, 67})
            notes.push_back({beat * 480, 400, key, 127, 61});
    return makeSmf(notes);
}

class SongLoudnessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NEED_SOUNDFONT(kTimGM6mb);
        TestApp::get();
        made = SoundFontLoader::make(kTimGM6mb, 0.441f);
        ASSERT_TRUE(made.synth);
    }
    void TearDown() override { made.free(); }
    LoadedSynth made;
};

} // namespace

TEST_F(SongLoudnessTest, LoudAndQuietSongsAreToldApartAndEvenedOut)
{
    const auto loud = songLoudness(made, loudSong(), 600);
    const auto quiet = songLoudness(made, quietSong(), 600);
    ASSERT_TRUE(loud && quiet);
    EXPECT_GT(*loud - *quiet, 12) << "a brass section's chords, and one soft piano note at a time";
    // Measured again on the same synthesizer, after a song of its own: the same.
    EXPECT_NEAR(*songLoudness(made, loudSong(), 600), *loud, 0.05);
    // Brought to the target, or as near as the bounds allow.
    for (double target : {-14.0, -20.0}) {
        const double louder = *loud + 20 * std::log10(gainToTarget(*loud, target));
        const double quieter = *quiet + 20 * std::log10(gainToTarget(*quiet, target));
        EXPECT_NEAR(louder, target, 0.01);
        EXPECT_NEAR(quieter, std::min(target, *quiet + 12), 0.01);
    }
}

TEST_F(SongLoudnessTest, SilenceHasNoLoudnessAndPlaysAtTheTypicalGain)
{
    const auto silent = songLoudness(made, HostileSmf::silence(2000), 600);
    ASSERT_TRUE(silent);
    EXPECT_TRUE(std::isnan(*silent));
    EXPECT_EQ(gainToTarget(*silent, -18), 1.0f);
    // A single click: a loudness, quiet, and no more than 12 dB up.
    const auto click = songLoudness(made, makeSmf({{0, 5, 60, 127, 115 /* wood block */}}), 600);
    ASSERT_TRUE(click);
    EXPECT_TRUE(std::isfinite(*click));
    EXPECT_LE(gainToTarget(*click, 0), std::pow(10.0f, 12 / 20.0f) * 1.0001f);
}

// A click is quiet by its loudness and loud by its peak: its true peak, measured in the same
// pass, holds its gain down so that it never passes -1 dBTP; a song far under the ceiling is
// brought to the target as before.
TEST_F(SongLoudnessTest, TheTruePeakHoldsAGainUnderTheCeiling)
{
    const QByteArray click = makeSmf({{0, 5, 60, 127, 115 /* wood block */}});
    double peak = 0, quietPeak = 0;
    const auto lufs = songLoudness(made, click, 600, {}, &peak);
    const auto quiet = songLoudness(made, quietSong(), 600, {}, &quietPeak);
    ASSERT_TRUE(lufs && quiet);
    const float gain = gainToTarget(*lufs, -15, peak);
    EXPECT_LT(20 * std::log10(gain), -15 - *lufs - 3) << "held well under what the target asks";
    // Heard at that gain, its peak is at the ceiling.
    LoadedSynth louder = SoundFontLoader::make(kTimGM6mb, 0.441f * gain);
    double heardPeak = 0;
    ASSERT_TRUE(songLoudness(louder, click, 600, {}, &heardPeak));
    louder.free();
    EXPECT_LE(heardPeak, kPeakCeiling);
    EXPECT_GT(heardPeak, kPeakCeiling - kPeakMargin - 0.5);
    // The quiet song: as far up as the bounds allow, its peak still far under the ceiling.
    const double up = std::min(-18 - *quiet, 12.0);
    EXPECT_NEAR(20 * std::log10(gainToTarget(*quiet, -18, quietPeak)), up, 0.01);
    EXPECT_LT(quietPeak + up, kPeakCeiling);
    // Silence has no peak to speak of.
    double silentPeak = 0;
    ASSERT_TRUE(songLoudness(made, HostileSmf::silence(2000), 600, {}, &silentPeak));
    EXPECT_LT(silentPeak, -100);
}

TEST_F(SongLoudnessTest, OnlyTheFirstStretchIsMeasuredAndACancelStopsIt)
{
    // Four seconds of the song: its quiet half alone.
    const auto firstHalf = songLoudness(made, quietThenLoud(), 4);
    const auto whole = songLoudness(made, quietThenLoud(), 600);
    const auto quiet = songLoudness(made, quietSong(), 600);
    ASSERT_TRUE(firstHalf && whole && quiet);
    EXPECT_NEAR(*firstHalf, *quiet, 1.5);
    EXPECT_GT(*whole, *firstHalf + 6);

    int blocks = 0;
    EXPECT_FALSE(songLoudness(made, loudSong(), 600, [&] { return ++blocks > 3; }));
    EXPECT_EQ(blocks, 4);
    // The synthesizer is left as it was found: the next measurement is whole.
    EXPECT_NEAR(*songLoudness(made, loudSong(), 600), *songLoudness(made, loudSong(), 600), 0.05);
}

// Where a song is loudest, read from its events: velocities, each channel's volume and
// expression wherever they are set, over the song's tempo map; never skipped to within its
// first seconds, and stretches apart from each other.
TEST(LoudestStretchesTest, AreFoundWhereTheNotesAreLoudest)
{
    // A note on channel 0 at each beat (480 ticks) from `from` to `to`, 400 ticks long.
    const auto beats = [](int from, int to, int velocity) {
        SmfEvents events;
        for (int beat = from; beat < to; ++beat) {
            events.push_back({beat * 480, smfEvent({0x90, 60, velocity})});
            events.push_back({beat * 480 + 400, smfEvent({0x80, 60, 0})});
        }
        return events;
    };
    const auto joined = [](std::initializer_list<SmfEvents> parts) {
        SmfEvents all;
        for (const SmfEvents& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        std::ranges::stable_sort(all, {}, &SmfEvents::value_type::first);
        return all;
    };
    const SmfEvents none;
    const SmfEvents halfTempoAtBeat20 = {{20 * 480, smfEvent({0xFF, 0x51, 3, 0x0F, 0x42, 0x40})}};
    const SmfEvents volumeDownAtBeats40To42 = {{40 * 480 - 1, smfEvent({0xB0, 7, 10})},
                                               {42 * 480, smfEvent({0xB0, 7, 100})}};
    const SmfEvents expressionDownAtBeats40To42 = {{40 * 480 - 1, smfEvent({0xB0, 11, 10})},
                                                   {42 * 480, smfEvent({0xB0, 11, 127})}};
    const SmfEvents tempoOfNoneAtBeat10 = {{10 * 480, smfEvent({0xFF, 0x51, 3, 0, 0, 0})}};
    const auto loudAtBeat20AndTurnedDownAt40 = [&] {
        return joined({beats(0, 20, 60), beats(20, 22, 100), beats(22, 40, 60), beats(40, 42, 120),
                       beats(42, 60, 60)});
    };
    struct Row
    {
        const char* what;
        std::vector<SmfEvents> tracks; // tempo map, notes, controllers
        int loudest;
        std::vector<int> ticks; // to skip to: half a second before each stretch
    };
    const Row rows[] = {
        {"two loud beats among soft ones",
         {none, joined({beats(0, 40, 40), beats(40, 42, 120), beats(42, 60, 40)}), none},
         1,
         {int(19.5 * 960)}},
        {"loud notes turned down by the channel's volume, from another track",
         {none, loudAtBeat20AndTurnedDownAt40(), volumeDownAtBeats40To42},
         1,
         {int(9.5 * 960)}},
        {"loud notes turned down by the channel's expression",
         {none, loudAtBeat20AndTurnedDownAt40(), expressionDownAtBeats40To42},
         1,
         {int(9.5 * 960)}},
        {"a tempo of 0 is passed over",
         {tempoOfNoneAtBeat10, joined({beats(0, 40, 40), beats(40, 42, 120), beats(42, 60, 40)}),
          none},
         1,
         {int(19.5 * 960)}},
        {"after a tempo change: beat 40 is at 30 s, 60 beats a minute from 10 s",
         {halfTempoAtBeat20, joined({beats(0, 40, 40), beats(40, 41, 120), beats(41, 60, 40)}),
          none},
         1,
         {20 * 480 + int(19.5 * 480)}},
        {"not within the first seconds, and never two of one stretch",
         {none,
          joined({beats(0, 1, 40), beats(1, 3, 127), beats(3, 30, 40), beats(30, 32, 100),
                  beats(32, 50, 40), beats(50, 52, 90), beats(52, 60, 40)}),
          none},
         2,
         {int(14.5 * 960), int(24.5 * 960)}},
        {"no notes", {none, none, none}, 2, {}},
    };
    const SongExcerpts excerpts{0, 1.0, 0.5, 0};
    for (const Row& row : rows) {
        SongExcerpts want = excerpts;
        want.loudest = row.loudest;
        const std::vector<qint64> ticks = loudestStretches(makeSmfOfTracks(row.tracks), want, 2);
        ASSERT_EQ(ticks.size(), row.ticks.size()) << row.what;
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(double(ticks[i]), row.ticks[i], 240) << row.what;
    }
}

// A quiet song with one loud passage that excerpts spread evenly miss: an estimate that also
// looks where the notes are loudest reads it.
TEST_F(SongLoudnessTest, AnEstimateLooksWhereTheSongIsLoudest)
{
    std::vector<SmfNote> notes;
    for (int beat = 0; beat < 80; ++beat)
        if (beat < 28 || beat >= 32)
            notes.push_back({beat * 480, 400, 60 + beat % 5, 30, 0});
        else
            for (int key : {48, 55, 60, 64, 67})
                notes.push_back({beat * 480, 400, key, 127, 61});
    const QByteArray smf = makeSmf(notes);
    const auto whole = songLoudness(made, smf, 600);
    const auto even = songLoudness(made, smf, 2, {}, nullptr, {6, 1.0, 0.5, 0});
    const auto looked = songLoudness(made, smf, 2, {}, nullptr, {6, 1.0, 0.5, 1});
    ASSERT_TRUE(whole && even && looked);
    EXPECT_LT(*even, *whole - 6) << "the passage falls between the even excerpts";
    EXPECT_NEAR(*looked, *whole, 3);
}

// A measurement leaves nothing sounding for the next: a song cut while its notes ring (held
// strings, on the first port and on the second) is followed by a quiet song, which reads as it
// reads on a synthesizer of its own (34 LU over when the strings rang on), but for a trace of
// reverb.
TEST_F(SongLoudnessTest, WhatASongLeavesRingingIsNotHeardInTheNext)
{
    const auto strings = [](bool secondPort) {
        SmfEvents events;
        if (secondPort)
            events.push_back({0, smfEvent({0xFF, 0x21, 1, 1})});
        events.push_back({0, smfEvent({0xC0, 48})});
        for (int key : {48, 55, 60, 64, 67, 72})
            events.push_back({0, smfEvent({0x90, key, 127})});
        events.push_back({10 * 960, smfEvent({0xB0, 123, 0})});
        return makeSmfOfEvents(events);
    };
    const auto quiet = songLoudness(made, quietSong(), 600);
    ASSERT_TRUE(quiet);
    for (bool secondPort : {false, true}) {
        ASSERT_TRUE(songLoudness(made, strings(secondPort), 2)) << secondPort;
        const auto after = songLoudness(made, quietSong(), 600);
        ASSERT_TRUE(after);
        EXPECT_NEAR(*after, *quiet, 0.3) << (secondPort ? "second port" : "first port");
    }
}

// A gain learnt while the song plays comes in a straight line of decibels over a second and a
// half, sample by sample, with no step.
// A song measured while another synthesizer holds it reads none of its samples again: its own
// SoundFont, made anew for the measuring, gets the name of the one held, and FluidSynth finds
// the samples read. Another song's samples are read.
TEST_F(SongLoudnessTest, ASongHeldElsewhereIsMeasuredWithoutReadingItsSamplesAgain)
{
    ASSERT_TRUE(made.index);
    double rate = 0;
    fluid_settings_getnum(made.settings, "synth.sample-rate", &rate);
    const auto held = makeSongFont(*made.index, loudSong(), rate);
    ASSERT_TRUE(held);
    LoadedSynth playing = SoundFontLoader::make(kTimGM6mb, 0.441f);
    const int id = fluid_synth_sfload(playing.synth, held->name.constData(), 0);
    ASSERT_NE(id, FLUID_FAILED);
    for (const Preset& p : held->presets)
        EXPECT_EQ(fluid_synth_pin_preset(playing.synth, id, p.bank, p.program), FLUID_OK);
    const quint64 before = SoundFontFiles::samplesRead();
    EXPECT_TRUE(songLoudness(made, loudSong(), 600));
    EXPECT_EQ(SoundFontFiles::samplesRead(), before) << "bytes of samples read again";
    EXPECT_TRUE(songLoudness(made, quietSong(), 600));
    EXPECT_GT(SoundFontFiles::samplesRead(), before);
    playing.free();
    SoundFontFiles::forget(held->name);
}

TEST(LevelGlideTest, AGainComesWithoutAStep)
{
    struct Case
    {
        float from, to;
    };
    for (const Case c : {Case{1.0f, 0.25f}, Case{1.0f, 3.98f}, Case{0.5f, 0.5f}}) {
        SCOPED_TRACE(c.to);
        const double rate = 44100;
        LevelGlide glide;
        std::vector<float> ones(64, 1.0f);
        float* one[1] = {ones.data()};
        // A jump: taken at once, heard across the next period, not as a step.
        glide.jumpTo(c.from);
        EXPECT_FLOAT_EQ(glide.gain(), c.from);
        glide.apply(one, 1, 64);
        EXPECT_NEAR(ones.front(), 1.0f, 0.02f);
        EXPECT_NEAR(ones.back(), c.from, 0.02f);
        for (size_t i = 1; i < ones.size(); ++i)
            EXPECT_LE(std::abs(ones[i] - ones[i - 1]), std::abs(1.0f - c.from) / 63 + 1e-6f);
        glide.glideTo(c.to, rate);
        float previous = c.from, biggestStep = 0;
        int framesToReach = -1;
        for (int frame = 0; frame < 3 * 44100; frame += 64) {
            std::fill(ones.begin(), ones.end(), 1.0f);
            glide.apply(one, 1, 64);
            for (float g : ones) {
                biggestStep = std::max(biggestStep, std::abs(g - previous));
                previous = g;
            }
            if (framesToReach < 0 && !glide.gliding())
                framesToReach = frame + 64;
        }
        EXPECT_NEAR(glide.gain(), c.to, 1e-5);
        EXPECT_NEAR(framesToReach, c.from == c.to ? 64 : LevelGlide::kGlideSeconds * rate, 64);
        // 12 dB over 1.5 s is at most 0.01 dB a millisecond: far below a heard step.
        EXPECT_LT(biggestStep, 0.0002f * std::max(c.from, c.to));
    }
}
