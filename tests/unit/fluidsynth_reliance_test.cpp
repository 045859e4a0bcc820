// What the sound relies on from FluidSynth beyond what its documentation promises (the list is
// in docs/ARCHITECTURE.md): each test here fails when a FluidSynth release stops doing it.
#include "PlayerClock.h"
#include "SmfWriter.h"
#include "SoundFontFiles.h"
#include "SoundFontIndex.h"
#include "SoundFonts.h"
#include "VoiceLevels.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Synth
{
    Synth()
    {
        settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
        SoundFontFiles::installLoader(synth, settings);
    }
    ~Synth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // The bytes read from the disk while a preset is held.
    quint64 pin(int id, int bank, int program)
    {
        const quint64 before = SoundFontFiles::samplesRead();
        EXPECT_EQ(fluid_synth_pin_preset(synth, id, bank, program), FLUID_OK);
        return SoundFontFiles::samplesRead() - before;
    }
    fluid_settings_t* settings;
    fluid_synth_t* synth;
};

// The reading ahead holds the next song's presets on a silent synthesizer, so that the playing
// one finds their samples read: FluidSynth keeps the samples it reads in one cache for the
// whole process, told apart by the SoundFont's name (a song's own SoundFont has a name no file
// has) and the samples' places in it.
TEST(FluidSynthRelianceTest, SamplesReadByOneSynthesizerAreFoundByAnother)
{
    NEED_SOUNDFONT(kTimGM6mb);
    NEED_SOUNDFONT(kFluidR3Mono);
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    const QByteArray own = index->subset({{0, 0, {{60, 100}}}});
    for (const auto& [name, bank, program] :
         {std::tuple{own, 0, 0}, std::tuple{kFluidR3Mono, 0, 40}}) {
        SCOPED_TRACE(name.constData());
        Synth first, second;
        const int a = fluid_synth_sfload(first.synth, name.constData(), 0);
        const int b = fluid_synth_sfload(second.synth, name.constData(), 0);
        ASSERT_NE(a, FLUID_FAILED);
        ASSERT_NE(b, FLUID_FAILED);
        EXPECT_GT(first.pin(a, bank, program), 0u) << "the first reads them";
        EXPECT_EQ(second.pin(b, bank, program), 0u) << "the second finds them read";
        if (name == own) {
            // The same file made again while its name is known gets that name; once the name
            // is let go of, another: the same samples at the same places under another name are
            // read anew, a song's own SoundFont told from another one by its name alone.
            const QByteArray again = index->subset({{0, 0, {{60, 100}}}});
            EXPECT_EQ(again, own);
            SoundFontFiles::forget(again);
            SoundFontFiles::forget(own);
            const QByteArray other = index->subset({{0, 0, {{60, 100}}}});
            ASSERT_NE(other, own);
            Synth third;
            const int c = fluid_synth_sfload(third.synth, other.constData(), 0);
            ASSERT_NE(c, FLUID_FAILED);
            EXPECT_GT(third.pin(c, bank, program), 0u);
            SoundFontFiles::forget(other);
        }
    }
}

// A song's own SoundFont waits hidden behind a bank offset while the song before plays, and its
// presets are held then: holding finds a preset by its bank plus the offset, as a program
// change does.
TEST(FluidSynthRelianceTest, APresetBehindABankOffsetIsHeldByItsBankPlusTheOffset)
{
    NEED_SOUNDFONT(kTimGM6mb);
    constexpr int kHidden = 1 << 20;
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    const QByteArray name = index->subset({{0, 40, {{72, 90}}}});
    {
        Synth s;
        const int id = fluid_synth_sfload(s.synth, name.constData(), 0);
        ASSERT_NE(id, FLUID_FAILED);
        fluid_synth_set_bank_offset(s.synth, id, kHidden);
        EXPECT_EQ(fluid_synth_pin_preset(s.synth, id, 0, 40), FLUID_FAILED);
        EXPECT_GT(s.pin(id, kHidden, 40), 0u);
    }
    SoundFontFiles::forget(name);
}

// The loader's handles: FluidSynth opens a SoundFont through the loader by the name it was
// loaded by, again for each preset's samples, and closes every handle it opened, once (a
// second close would free a handle twice).
TEST(FluidSynthRelianceTest, EveryFileItOpensThroughTheLoaderIsClosed)
{
    NEED_SOUNDFONT(kTimGM6mb);
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto index = SoundFontIndex::read(kTimGM6mb);
    ASSERT_TRUE(index);
    const auto before = openFiles();
    for (int round = 0; round < 3; ++round) {
        const QByteArray name = index->subset({{0, 0, {{60, 100}}}, {0, 40, {{72, 90}}}});
        for (const QByteArray& file : {name, kTimGM6mb}) {
            Synth s;
            const int id = fluid_synth_sfload(s.synth, file.constData(), 0);
            ASSERT_NE(id, FLUID_FAILED);
            s.pin(id, 0, 0);
            s.pin(id, 0, 40);
            fluid_synth_unpin_preset(s.synth, id, 0, 40);
            EXPECT_EQ(fluid_synth_sfunload(s.synth, id, 0), FLUID_OK);
        }
        SoundFontFiles::forget(name);
    }
    EXPECT_EQ(openFiles(), before);
}

// What a file player sends through its playback callback, and when its tick callback comes.
struct PlayerLog
{
    fluid_player_t* player = nullptr;
    std::vector<std::string> log;
    int seekAfter = -1; // ask a seek to seekTo once the tick passes this
    int seekTo = 0;
    int ticksAfterSeek = 0; // 1 while the tick after the seek is awaited
};

// Plays smf on a synthesizer of TimGM6mb until the log has what the test needs.
void playLogged(const QByteArray& smf, PlayerLog* run, int blocks)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    run->player = new_fluid_player(synth);
    fluid_player_set_playback_callback(
        run->player,
        [](void* data, fluid_midi_event_t* event) {
            auto* r = static_cast<PlayerLog*>(data);
            std::string entry = "event " + std::to_string(fluid_midi_event_get_type(event));
            if (fluid_midi_event_get_type(event) == 0x01) {
                void* bytes = nullptr;
                int size = 0;
                EXPECT_EQ(fluid_midi_event_get_text(event, &bytes, &size), FLUID_OK);
                entry += " " + std::string(static_cast<const char*>(bytes), size_t(size));
            } else if (fluid_midi_event_get_type(event) == 0xF0) {
                // ModuleMessages reads a SysEx event's bytes so.
                fluid_midi_event_set_type(event, 0x01);
                void* bytes = nullptr;
                int size = 0;
                EXPECT_EQ(fluid_midi_event_get_text(event, &bytes, &size), FLUID_OK);
                fluid_midi_event_set_type(event, 0xF0);
                for (int i = 0; i < size; ++i)
                    entry += " " + std::to_string(static_cast<unsigned char*>(bytes)[i]);
            }
            r->log.push_back(entry);
            return int(FLUID_OK);
        },
        run);
    fluid_player_set_tick_callback(
        run->player,
        [](void* data, int tick) {
            auto* r = static_cast<PlayerLog*>(data);
            if (r->seekAfter >= 0 && tick > r->seekAfter) {
                r->seekAfter = -1;
                r->log.push_back("seek");
                fluid_player_seek(r->player, r->seekTo);
            } else if (!r->log.empty() && r->log.back() != "tick" && r->ticksAfterSeek > 0) {
                r->log.push_back("tick"); // the first after the seek
                r->ticksAfterSeek = -1;
            }
            if (!r->log.empty() && r->log.back() == "seek")
                r->ticksAfterSeek = 1;
            return int(FLUID_OK);
        },
        run);
    fluid_player_add_mem(run->player, smf.constData(), size_t(smf.size()));
    fluid_player_play(run->player);
    float left[64], right[64];
    for (int i = 0; i < blocks; ++i)
        fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
    delete_fluid_player(run->player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// FluidSynth 2.3 has no getter for a SysEx event's bytes: ModuleMessages types the event as
// text for a moment, and the text getter gives the message without its F0 and F7.
TEST(FluidSynthRelianceTest, ASysExEventsBytesAreReadByTheTextGetter)
{
    PlayerLog run;
    playLogged(makeSmfOfEvents({{0, smfEvent({0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7})}}), &run, 10);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log[0], "event 240 126 127 9 1");
}

// A seek back sends again, in the block after it was asked for and before the next tick is
// told, the events (notes left out) of each track that has gone past its target, track after
// track; a track that has not (here the second, a reset at its start) sends nothing. So a
// reset a loop's jump sends again may follow what a track before it just set
// (ModuleMessages::replayFromStart).
TEST(FluidSynthRelianceTest, ASeekBackSendsAgainTheTracksThatWentPastIt)
{
    const QByteArray reset = smfEvent({0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    PlayerLog run;
    run.seekAfter = 700;
    run.seekTo = 480;
    playLogged(makeSmfOfTracks({{{10, smfEvent({0xC0, 19})},
                                 {480, smfEvent({0x90, 60, 100})},
                                 {600, smfEvent({0x80, 60, 0})},
                                 {700, smfEvent({0xB0, 7, 90})}},
                                {{0, reset}},
                                {{0, smfEvent({0xB1, 7, 80})}, {650, smfEvent({0xB1, 7, 70})}}}),
               &run, 1000);
    const std::vector<std::string> expected = {
        "event 240 126 127 9 1", // track 2, at 0: GM System On
        "event 176",             // track 3, at 0
        "event 192",             // track 1, at 10: the organ
        "event 144",             // the note, 480
        "event 128",             // 600
        "event 176",             // track 3, 650
        "event 176",             // track 1, 700
        "seek",
        "event 176", // all sounds off on channel 1, which sounded
        "event 192",
        "event 144", // track 1 again: the organ, and the note at the target
        "event 176", // track 3 again: its event at 0
        "tick"};
    ASSERT_GE(run.log.size(), expected.size());
    run.log.resize(expected.size());
    EXPECT_EQ(run.log, expected);
}

// A song's MIDI ports reach ModuleMessages as text events before each event (markSongPorts):
// the player hands text events to the callback (a NUL after the text), each right before the
// event that follows it in its track, a seek's too (one before a note the seek leaves out comes
// alone); it drops FF 21.
TEST(FluidSynthRelianceTest, TextEventsComeRightBeforeTheirTracksNextEvent)
{
    const auto text = [](char c) { return smfEvent({0xFF, 0x01, 1, c}); };
    PlayerLog run;
    run.seekAfter = 700;
    run.seekTo = 480;
    playLogged(
        makeSmfOfTracks(
            {{{0, text('a')},
              {0, smfEvent({0xC0, 19})},
              {300, text('b')},
              {300, smfEvent({0x90, 60, 100})},
              {600, text('c')},
              {600, smfEvent({0x80, 60, 0})},
              {700, text('d')},
              {700, smfEvent({0xB0, 7, 90})}},
             {{0, smfEvent({0xFF, 0x21, 1, 1})}, {0, text('e')}, {0, smfEvent({0xB1, 7, 80})}}}),
        &run, 1000);
    const auto t = [](char c) { return std::string("event 1 ") + c + '\0'; };
    const std::vector<std::string> expected = {
        t('a'),      "event 192", t('e'), "event 176", // tick 0, track after track
        t('b'),      "event 144", t('c'), "event 128", t('d'), "event 176", "seek",
        "event 176",                      // the notes off of channel 1, with no text before
        t('a'),      "event 192", t('b'), // the note at 300 left out, its text not; the second
        "tick",                           // track, over before 480, sends nothing
        t('c'),      "event 128"};
    ASSERT_GE(run.log.size(), expected.size());
    run.log.resize(expected.size());
    EXPECT_EQ(run.log, expected);
}

// Players run on a silent synthesizer of 16 channels (PlayerClock), rendered before the one
// that sounds by the same frames, their events handed over in the callback: the song sounds
// sample for sample as from a player on the sounding synthesizer itself, whatever the period.
TEST(FluidSynthRelianceTest, APlayerOnASilentClockPlaysInTheSoundingSynthesizersBlocks)
{
    NEED_SOUNDFONT(kTimGM6mb);
    const QByteArray smf = makeBeatsSmf(3, {0, 40}, {60, 67}, 100);
    for (const int period : {64, 100, 1000}) {
        SCOPED_TRACE(period);
        std::vector<float> heard[2];
        for (const bool clocked : {false, true}) {
            fluid_settings_t* settings = new_fluid_settings();
            fluid_settings_setint(settings, "player.reset-synth", 0);
            if (clocked)
                fluid_settings_setint(settings, "synth.midi-channels", 64);
            fluid_synth_t* synth = new_fluid_synth(settings);
            fluid_synth_sfload(synth, kTimGM6mb.constData(), 1);
            PlayerClock clock(44100);
            fluid_player_t* player = new_fluid_player(clocked ? clock.synth() : synth);
            if (clocked)
                fluid_player_set_playback_callback(
                    player,
                    [](void* data, fluid_midi_event_t* event) {
                        return fluid_synth_handle_midi_event(static_cast<fluid_synth_t*>(data),
                                                             event);
                    },
                    synth);
            fluid_player_add_mem(player, smf.constData(), size_t(smf.size()));
            fluid_player_play(player);
            std::vector<float> left(static_cast<size_t>(period)), right(left.size());
            for (int done = 0; done < 44100 * 2; done += period) {
                for (int at = 0; at < period; at += 64) {
                    const int frames = std::min(64, period - at);
                    fluid_synth_write_float(synth, frames, left.data(), at, 1, right.data(), at, 1);
                    if (clocked)
                        clock.advance(frames);
                }
                heard[clocked ? 1 : 0].insert(heard[clocked ? 1 : 0].end(), left.begin(),
                                              left.end());
            }
            delete_fluid_player(player);
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
        }
        EXPECT_GT(*std::max_element(heard[0].begin(), heard[0].end()), 0.01f);
        EXPECT_EQ(heard[1], heard[0]);
    }
}

// A measurement ends with every voice off at once (songLoudness): the notes still on where it
// stopped, cut by all_sounds_off after a system reset, are gone once a block is rendered. After
// the reset alone they still sound (2.3.1).
TEST(FluidSynthRelianceTest, AllSoundsOffAfterAResetEndsEveryVoiceByTheNextBlock)
{
    NEED_SOUNDFONT(kTimGM6mb);
    Synth s;
    fluid_synth_reverb_on(s.synth, -1, 0);
    fluid_synth_chorus_on(s.synth, -1, 0);
    ASSERT_NE(fluid_synth_sfload(s.synth, kTimGM6mb.constData(), 1), FLUID_FAILED);
    std::vector<float> left(64), right(64);
    const auto block = [&] {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        fluid_synth_process(s.synth, 64, 0, nullptr, 2, out);
        float peak = 0;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        return peak;
    };
    fluid_synth_program_change(s.synth, 0, 48);
    for (int key : {48, 60, 67})
        fluid_synth_noteon(s.synth, 0, key, 127);
    for (int i = 0; i < 100; ++i)
        block();
    ASSERT_GT(block(), 0.01f) << "the strings sound";
    fluid_synth_system_reset(s.synth);
    fluid_synth_all_sounds_off(s.synth, -1);
    block();
    EXPECT_EQ(fluid_synth_get_active_voice_count(s.synth), 0);
    EXPECT_EQ(block(), 0.0f);
}

// Songs on ports play on a synthesizer of 64 channels, each with a program of its own.
TEST(FluidSynthRelianceTest, ASynthesizerOf64ChannelsGivesEachItsOwnPreset)
{
    NEED_SOUNDFONT(kTimGM6mb);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.midi-channels", 64);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, kTimGM6mb.constData(), 1);
    ASSERT_EQ(fluid_synth_count_midi_channels(synth), 64);
    for (int ch = 0; ch < 64; ++ch)
        fluid_synth_program_change(synth, ch, ch);
    for (int ch : {0, 16, 33, 63}) {
        fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, ch);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(fluid_preset_get_num(preset), ch);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// What ModuleMessages does through channel calls: a drum channel plays bank 128 whatever its
// bank, a bank FluidSynth lacks plays the program of bank 0, and a drum channel made melodic
// keeps the drum bank until a bank is selected.
TEST(FluidSynthRelianceTest, ChannelTypesAndBanksChooseTheirPresets)
{
    NEED_SOUNDFONT(kTimGM6mb);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    ASSERT_NE(fluid_synth_sfload(synth, kTimGM6mb.constData(), 1), FLUID_FAILED);
    auto preset = [&](int ch) {
        fluid_preset_t* p = fluid_synth_get_channel_preset(synth, ch);
        return p ? std::pair(fluid_preset_get_banknum(p), fluid_preset_get_num(p))
                 : std::pair(-1, -1);
    };
    fluid_synth_set_channel_type(synth, 0, CHANNEL_TYPE_DRUM);
    fluid_synth_bank_select(synth, 0, 5);
    fluid_synth_program_change(synth, 0, 0);
    EXPECT_EQ(preset(0), std::pair(128, 0));
    fluid_synth_set_channel_type(synth, 1, CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(synth, 1, 5);
    fluid_synth_program_change(synth, 1, 40);
    EXPECT_EQ(preset(1), std::pair(0, 40));
    fluid_synth_set_channel_type(synth, 9, CHANNEL_TYPE_MELODIC);
    fluid_synth_program_change(synth, 9, 0);
    EXPECT_EQ(preset(9), std::pair(128, 0)) << "the drum bank kept";
    fluid_synth_bank_select(synth, 9, 0);
    fluid_synth_program_change(synth, 9, 0);
    EXPECT_EQ(preset(9), std::pair(0, 0));
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// Each song's level is set on its voices as they start (VoiceLevels): a voice's attenuation
// raised in the file player's playback callback, right after its note-on, holds from its first
// sample, once a call into the synthesizer has passed (FluidSynth hands the change over as a
// call returns). A chord of three notes at once at 12 dB of headroom taken back on each voice
// sounds as the chord without either, sample for sample, its last note too.
TEST(FluidSynthRelianceTest, AnAttenuationSetAsAVoiceStartsHoldsFromItsFirstSample)
{
    NEED_SOUNDFONT(kTimGM6mb);
    const QByteArray chord =
        makeSmf({{0, 480, 60, 120, 56}, {0, 480, 64, 120, 56}, {0, 480, 67, 120, 56}});
    const auto render = [&](bool levelled) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.gain",
                              levelled ? 0.4 * VoiceLevels::headroom() : 0.4);
        fluid_synth_t* synth = new_fluid_synth(settings);
        EXPECT_NE(fluid_synth_sfload(synth, kTimGM6mb.constData(), 1), FLUID_FAILED);
        VoiceLevels levels(synth, 44100);
        levels.songStarts(1.0f);
        struct Context
        {
            fluid_synth_t* synth;
            VoiceLevels* levels;
        } context{synth, levelled ? &levels : nullptr};
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add_mem(player, chord.constData(), size_t(chord.size()));
        fluid_player_set_playback_callback(
            player,
            [](void* data, fluid_midi_event_t* event) {
                auto* c = static_cast<Context*>(data);
                const int result = fluid_synth_handle_midi_event(c->synth, event);
                if (c->levels && fluid_midi_event_get_type(event) == 0x90)
                    c->levels->voicesStarted();
                return result;
            },
            &context);
        fluid_player_play(player);
        std::vector<float> left(64 * 690), right(64 * 690); // a second
        for (size_t at = 0; at < left.size(); at += 64) {
            float* out[2] = {left.data() + at, right.data() + at};
            float* fx[4] = {out[0], out[1], out[0], out[1]};
            fluid_synth_process(synth, 64, 4, fx, 2, out);
        }
        delete_fluid_player(player);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return left;
    };
    const std::vector<float> plain = render(false), levelled = render(true);
    float peak = 0, worst = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        peak = std::max(peak, std::abs(plain[i]));
        worst = std::max(worst, std::abs(plain[i] - levelled[i]));
    }
    ASSERT_GT(peak, 0.05f);
    EXPECT_LT(worst, 0.01f * peak); // 12 dB in centibels, rounded to 0.1 dB at most
}

} // namespace
