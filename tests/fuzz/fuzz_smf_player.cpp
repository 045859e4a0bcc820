// Whatever the loader accepts has a length, at most a well-formed loop and loud stretches in
// order for an estimate of its loudness to skip to, and goes into FluidSynth's file player, on
// a clock of its own (PlayerClock) as the program's players are, its events to a synthesizer
// with the system's General MIDI SoundFont and no audio driver, rendered block by block until
// the song's musical end, the player's own end, or a bound on the music's length.
#include "ModuleMessages.h"
#include "PlayerClock.h"
#include "SmfFile.h"
#include "SongExcerpts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fluidsynth.h>

namespace {

// The player's clock is the samples rendered: a low rate and no effects keep each run short
// without changing what the player reads.
constexpr int kSampleRate = 8000;
constexpr int kBlockFrames = 1024;
constexpr int kMaxMusicSeconds = 8;

fluid_synth_t* s_synth = nullptr;
PlayerClock* s_clock = nullptr; // the players run on it, as the program's do

struct Play
{
    fluid_player_t* player = nullptr;
    ModuleMessages module; // as the program takes the song's messages
    int totalTicks = -1;
    bool reachedEnd = false;
};

// As the device sees the end: the tick reaching the song's last tick.
int onTick(void* data, int tick)
{
    auto* play = static_cast<Play*>(data);
    if (play->totalTicks < 0)
        play->totalTicks = fluid_player_get_total_ticks(play->player);
    if (tick >= play->totalTicks)
        play->reachedEnd = true;
    return FLUID_OK;
}

int onEvent(void* data, fluid_midi_event_t* event)
{
    return static_cast<Play*>(data)->module.pass(s_synth, event);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "player.reset-synth", 1);
    fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    moduleSettings(settings);
    s_synth = new_fluid_synth(settings);
    s_clock = new PlayerClock(kSampleRate);
    if (!s_synth || !s_clock->synth() ||
        fluid_synth_sfload(s_synth, "/usr/share/sounds/sf2/default-GM.sf2", 1) < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const QByteArray smf = checkStandardMidiFile(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (smf.isEmpty()) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (standardMidiFileLengthUs(smf) < 0)
        std::abort();
    // A loop found lies inside the song and in order.
    if (const auto loop = findSongLoop(smf);
        loop && (loop->startTick < 0 || loop->endTick <= loop->startTick ||
                 loop->endUs - loop->startUs < kShortestLoopUs))
        std::abort();
    const std::vector<qint64> loud = loudestStretches(smf, {0, 1.0, 0.5, 4}, 2);
    if (loud.size() > 4 || !std::ranges::is_sorted(loud) ||
        std::ranges::any_of(loud, [](qint64 tick) { return tick < 0; }))
        std::abort();

    Play play;
    play.player = new_fluid_player(s_clock->synth());
    if (fluid_player_add_mem(play.player, smf.constData(), size_t(smf.size())) != FLUID_OK)
        std::abort();
    fluid_player_set_tick_callback(play.player, onTick, &play);
    fluid_player_set_playback_callback(play.player, onEvent, &play);
    play.module.start(s_synth);
    fluid_player_play(play.player);
    static float left[kBlockFrames], right[kBlockFrames];
    for (int block = 0; block < kMaxMusicSeconds * kSampleRate / kBlockFrames; ++block) {
        for (int at = 0; at < kBlockFrames; at += 64) {
            fluid_synth_write_float(s_synth, 64, left, at, 1, right, at, 1);
            s_clock->advance(64);
        }
        if (play.reachedEnd || fluid_player_get_status(play.player) != FLUID_PLAYER_PLAYING)
            break;
    }
    fluid_player_stop(play.player);
    delete_fluid_player(play.player);
    fluid_synth_all_sounds_off(s_synth, -1);
    return 0;
}
