// Songs written for a GS, XG or GM2 module sound as FluidSynth sounds them with the module's
// own rules, rendered offline sample for sample: through ModuleMessages (as every run of a song
// takes its events) against a reference, FluidSynth's own handling where it has one (device ID
// 16, or its XG bank meaning) or the same music written for plain General MIDI.
#include "ModuleMessages.h"
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SoundFonts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A Roland GS data set for device 16 with its checksum (wrong by `off`).
QByteArray gs(int a, int b, int c, int value, int off = 0)
{
    const int sum = (128 - (a + b + c + value) % 128) % 128;
    return smfSysEx({0x41, 0x10, 0x42, 0x12, a, b, c, value, (sum + off) & 0x7F});
}

const QByteArray kGsReset = gs(0x40, 0x00, 0x7F, 0x00);
const QByteArray kXgOn = smfSysEx({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
const QByteArray kGmOn = smfSysEx({0x7E, 0x7F, 0x09, 0x01});
const QByteArray kGm2On = smfSysEx({0x7E, 0x7F, 0x09, 0x03});

QByteArray ev(std::initializer_list<int> bytes)
{
    return smfEvent(bytes);
}

// A note of a quarter second.
void note(SmfEvents& events, int tick, int channel, int key, int velocity = 100)
{
    events.push_back({tick, ev({0x90 | channel, key, velocity})});
    events.push_back({tick + 240, ev({0x80 | channel, key, 0})});
}

QByteArray song(SmfEvents events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return makeSmfOfEvents(events);
}

struct Render
{
    bool ours = true; // through ModuleMessages
    std::function<void(fluid_settings_t*)> settings;
};

// The song's left channel, dry, through its end and half a second more; played after `before`
// on the same synthesizer when given.
std::vector<float> render(const QByteArray& smf, const Render& how, const QByteArray& before = {})
{
    // Ours as the program reads it: a song on ports carries their marks.
    const auto read = [&](const QByteArray& file) {
        QString error;
        return how.ours && !file.isEmpty() ? checkStandardMidiFile(file, &error) : file;
    };
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "player.reset-synth", 0);
    if (how.ours)
        moduleSettings(settings);
    if (how.settings)
        how.settings(settings);
    fluid_synth_t* synth = new_fluid_synth(settings);
    EXPECT_NE(fluid_synth_sfload(synth, kTimGM6mb.constData(), 1), FLUID_FAILED);
    ModuleRun run(synth, 44100);
    std::vector<float> out;
    for (const QByteArray& played : {read(before), read(smf)}) {
        if (played.isEmpty())
            continue;
        out.clear();
        run.module = {};
        // Ours keeps its time on a clock of its own, as every run of a song does.
        fluid_player_t* player = how.ours ? run.newPlayer() : new_fluid_player(synth);
        if (how.ours)
            run.startWith(player);
        fluid_player_add_mem(player, played.constData(), size_t(played.size()));
        fluid_player_play(player);
        constexpr int kBlock = 512;
        int after = -1;
        while (after != 0 && out.size() < 44100u * 30) {
            std::vector<float> left(kBlock), right(kBlock);
            if (how.ours)
                run.advance(kBlock, [&](int at, int frames) {
                    fluid_synth_write_float(synth, frames, left.data() + at, 0, 1,
                                            right.data() + at, 0, 1);
                });
            else
                fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
            out.insert(out.end(), left.begin(), left.end());
            const bool over = how.ours ? run.over(player)
                                       : fluid_player_get_status(player) != FLUID_PLAYER_PLAYING;
            if (after < 0 && over)
                after = 44100 / 2 / kBlock;
            else if (after > 0)
                --after;
        }
        delete_fluid_player(player);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

// How far apart two renderings are: the energy of their difference against the reference's.
double apart(const std::vector<float>& heard, const std::vector<float>& reference)
{
    double diff = 0, energy = 0;
    for (size_t i = 0; i < std::max(heard.size(), reference.size()); ++i) {
        const double a = i < heard.size() ? heard[i] : 0.0;
        const double b = i < reference.size() ? reference[i] : 0.0;
        diff += (a - b) * (a - b);
        energy += b * b;
    }
    return energy > 0 ? diff / energy : 1.0;
}

// The renderings mixed, as a module's ports are.
std::vector<float> mixed(const std::vector<std::vector<float>>& parts)
{
    std::vector<float> sum;
    for (const auto& part : parts) {
        sum.resize(std::max(sum.size(), part.size()));
        for (size_t i = 0; i < part.size(); ++i)
            sum[i] += part[i];
    }
    return sum;
}

// A MIDI port event: the track's events after it go to that port.
QByteArray port(int number)
{
    return ev({0xFF, 0x21, 0x01, number});
}

QByteArray songOfTracks(std::vector<SmfEvents> tracks)
{
    for (SmfEvents& t : tracks)
        std::stable_sort(t.begin(), t.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return makeSmfOfTracks(tracks);
}

void deviceId16(fluid_settings_t* s)
{
    fluid_settings_setint(s, "synth.device-id", 16);
}

class ModuleMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NEED_SOUNDFONT(kTimGM6mb);
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    }
};

// A GS song: its reset, a second rhythm part on channel 11 (and back), a violin the reset in
// mid-song clears. As FluidSynth plays it once it answers device 16, and unlike its default.
TEST_F(ModuleMessagesTest, AGsSongSoundsAsFluidSynthForDevice16)
{
    SmfEvents e = {{0, kGsReset}, {0, gs(0x40, 0x1A, 0x15, 0x02)}, {0, ev({0xC0, 40})}};
    note(e, 0, 10, 38);
    note(e, 0, 0, 67);
    note(e, 480, 10, 42);
    note(e, 480, 9, 36);
    e.push_back({960, kGsReset});
    note(e, 1000, 0, 67); // the piano now
    note(e, 1000, 10, 60);
    const QByteArray smf = song(e);
    const auto reference = render(smf, {false, deviceId16});
    EXPECT_LT(apart(render(smf, {}), reference), 1e-6);
    EXPECT_GT(apart(render(smf, {false, {}}), reference), 0.1) << "the fixture shows nothing";
}

// XG: a drum kit on channel 1 by MSB 127, a variation the SoundFont lacks playing its
// variation 0, channel 10 a drum kit until its bank says otherwise; as FluidSynth's own XG
// bank meaning plays it.
TEST_F(ModuleMessagesTest, AnXgSongSoundsAsFluidSynthsXgBankMeaning)
{
    SmfEvents e = {{0, kXgOn},          {0, ev({0xB0, 0, 127})},
                   {0, ev({0xC0, 0})},  {0, ev({0xB0 | 1, 32, 5})},
                   {0, ev({0xC1, 40})}, {0, ev({0xC9, 0})}};
    note(e, 0, 0, 38);
    note(e, 0, 1, 67);
    note(e, 480, 9, 42);
    note(e, 480, 0, 36);
    e.push_back({900, ev({0xB9, 0, 0})});
    e.push_back({900, ev({0xC9, 19})});
    note(e, 960, 9, 60); // an organ
    const QByteArray smf = song(e);
    const auto reference = render(smf, {false, deviceId16});
    EXPECT_LT(apart(render(smf, {}), reference), 1e-6);
    EXPECT_GT(apart(render(smf, {false, {}}), reference), 0.1) << "the fixture shows nothing";
}

// GM2: MSB 120 a drum kit on any channel, 121 a melodic bank (its LSB a variation); the same
// music written for plain General MIDI is the reference.
TEST_F(ModuleMessagesTest, AGm2SongSoundsAsItsGeneralMidiEquivalent)
{
    SmfEvents gm2 = {{0, kGm2On},
                     {0, ev({0xB2, 0, 120})},
                     {0, ev({0xC2, 0})},
                     {0, ev({0xB3, 0, 121})},
                     {0, ev({0xB3, 32, 1})},
                     {0, ev({0xC3, 40})}};
    SmfEvents gm = {{0, ev({0xC3, 40})}};
    for (SmfEvents* e : {&gm2, &gm}) {
        note(*e, 0, e == &gm2 ? 2 : 9, 38);
        note(*e, 0, 3, 67);
        note(*e, 480, e == &gm2 ? 2 : 9, 42);
    }
    EXPECT_LT(apart(render(song(gm2), {}), render(song(gm), {false, {}})), 1e-6);
}

// What a module ignores changes nothing: each of these songs sounds as the same song without
// its message. After a GM System On, a bank select is ignored too.
TEST_F(ModuleMessagesTest, WhatTheModuleIgnoresChangesNothing)
{
    struct Row
    {
        const char* name;
        QByteArray message;
    };
    const Row rows[] = {
        {"wrong checksum", gs(0x40, 0x1A, 0x15, 0x02, 1)},
        {"rhythm part of a bad value", gs(0x40, 0x10, 0x15, 0x03)},
        {"device 0", smfSysEx({0x41, 0x00, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x0F})},
        {"truncated", smfSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15})},
        {"over-long", smfSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x00, 0x0F})},
        {"XG of two data bytes", smfSysEx({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x00})},
        {"GM On cut short", smfSysEx({0x7E, 0x7F, 0x09})},
        {"a byte with its top bit",
         smfSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x95, 0x02, 0x0F})},
        {"another maker's", smfSysEx({0x44, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x0F})},
    };
    SmfEvents plain = {{0, ev({0xCA, 40})}};
    note(plain, 0, 10, 67);
    note(plain, 480, 9, 38);
    const auto reference = render(song(plain), {false, {}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmfEvents e = plain;
        e.insert(e.begin(), {0, row.message});
        EXPECT_LT(apart(render(song(e), {}), reference), 1e-6);
    }
    SmfEvents gm = {{0, kGmOn}, {0, ev({0xBA, 0, 8})}};
    gm.insert(gm.end(), plain.begin(), plain.end());
    EXPECT_LT(apart(render(song(gm), {}), reference), 1e-6) << "GM ignores bank selects";
}

// What a song set up is not the next song's: a GS drum part, an XG bank meaning, a tuning of
// every channel a quarter tone up (MIDI Tuning Standard, which FluidSynth takes itself).
TEST_F(ModuleMessagesTest, NothingASongSetsUpIsTheNextSongs)
{
    SmfEvents setUp = {{0, kXgOn},
                       {0, gs(0x40, 0x11, 0x15, 0x02)},
                       {0, smfSysEx({0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F, 114, 114, 114, 114,
                                     114, 114, 114, 114, 114, 114, 114, 114})}};
    note(setUp, 0, 1, 60);
    SmfEvents plain = {{0, ev({0xB0, 0, 127})}, {0, ev({0xC0, 40})}};
    note(plain, 0, 0, 67);
    note(plain, 0, 1, 60);
    const auto alone = render(song(plain), {});
    EXPECT_LT(apart(render(song(plain), {}, song(setUp)), alone), 1e-6);
    // A song on two ports, with a rhythm part and a bent channel on its second.
    SmfEvents second = {{0, port(1)},
                        {0, gs(0x40, 0x11, 0x15, 0x02)},
                        {0, ev({0xE1, 0x7F, 0x7F})},
                        {0, ev({0xC0, 40})}};
    note(second, 0, 1, 60);
    note(second, 0, 0, 67);
    EXPECT_LT(apart(render(song(plain), {}, songOfTracks({setUp, second})), alone), 1e-6);
}

// A song on two ports: the second port's channels have instruments of their own (a violin
// where the first port's channel 1 plays a piano, a GS rhythm part on its channel 2, its own
// pitch bend). It sounds as each port's parts rendered apart, as a plain song, and mixed.
TEST_F(ModuleMessagesTest, ASongOnTwoPortsSoundsAsItsPortsRenderedApart)
{
    SmfEvents first = {{0, ev({0xC1, 0})}};
    note(first, 0, 0, 60);
    note(first, 0, 1, 64);
    note(first, 480, 9, 36);
    note(first, 960, 1, 72);
    SmfEvents second = {{0, gs(0x40, 0x13, 0x15, 0x01)}, // part 3 (channel 2) a rhythm part
                        {0, ev({0xC1, 40})},
                        {0, ev({0xE1, 0x00, 0x50})}};
    note(second, 0, 1, 67);
    note(second, 480, 2, 38);
    note(second, 960, 1, 69);
    note(second, 960, 9, 42);
    SmfEvents onPort = second;
    onPort.insert(onPort.begin(), {0, port(1)});
    const auto reference = mixed({render(song(first), {}), render(song(second), {})});
    EXPECT_LT(apart(render(songOfTracks({first, onPort}), {}), reference), 1e-6);
    EXPECT_GT(apart(render(songOfTracks({first, second}), {}), reference), 0.1)
        << "the fixture shows nothing";
}

// Ports a module does not have, port events that are none, ports switching within a track:
// each song sounds as its reference, the parts of each port rendered apart and mixed.
TEST_F(ModuleMessagesTest, PortsPlayAsASequencerFeedingAFourPortModuleSendsThem)
{
    SmfEvents first = {{0, ev({0xC0, 0})}};
    note(first, 0, 0, 60);
    note(first, 480, 0, 64);
    SmfEvents violin = {{0, ev({0xC0, 40})}};
    note(violin, 0, 0, 67);
    SmfEvents violinLater = {{480, ev({0xC0, 40})}};
    note(violinLater, 480, 0, 72);
    auto with = [](SmfEvents events, std::initializer_list<std::pair<int, QByteArray>> more) {
        events.insert(events.begin(), more);
        return events;
    };
    auto both = [](SmfEvents a, const SmfEvents& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct
    {
        const char* name;
        QByteArray song;
        std::vector<QByteArray> apart; // each rendered as a song of its own
    } rows[] = {
        {"port 127, which no module has: not played",
         songOfTracks({first, with(violin, {{0, port(127)}})}),
         {song(first)}},
        {"port 3, the module's last",
         songOfTracks({first, with(violin, {{0, port(3)}})}),
         {song(first), song(violin)}},
        {"a port event of no data byte: none",
         songOfTracks({first, with(violin, {{0, ev({0xFF, 0x21, 0x00})}})}),
         {songOfTracks({first, violin})}},
        {"a port event of two data bytes: none",
         songOfTracks({first, with(violin, {{0, ev({0xFF, 0x21, 0x02, 0x01, 0x00})}})}),
         {songOfTracks({first, violin})}},
        {"a channel prefix is no port",
         songOfTracks({first, with(violin, {{0, ev({0xFF, 0x20, 0x01, 0x01})}})}),
         {songOfTracks({first, violin})}},
        {"a track on port 1, then back on port 0",
         songOfTracks(
             {first, both(with(violin, {{0, port(1)}}), with(violinLater, {{470, port(0)}}))}),
         {song(both(first, violinLater)), song(violin)}},
        {"a track on port 0, then on port 2",
         songOfTracks({first, both(violin, with(violinLater, {{470, port(2)}}))}),
         {songOfTracks({first, violin}), song(violinLater)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<float>> parts;
        for (const QByteArray& part : row.apart)
            parts.push_back(render(part, {}));
        EXPECT_LT(apart(render(row.song, {}), mixed(parts)), 1e-6);
    }
}

// A song that resets in every tick and switches between GS and XG all along plays to its end.
TEST_F(ModuleMessagesTest, ResetsInEveryTickPlayThrough)
{
    SmfEvents e;
    for (int tick = 0; tick < 960; ++tick)
        e.push_back({tick, tick % 3 == 0 ? kGsReset : tick % 3 == 1 ? kXgOn : kGmOn});
    for (int tick = 0; tick < 960; tick += 120)
        note(e, tick, tick / 120 % 16, 60);
    const auto heard = render(song(e), {});
    EXPECT_GT(heard.size(), 44100u);
    EXPECT_LT(heard.size(), 44100u * 10) << "it ran on";
}

} // namespace
