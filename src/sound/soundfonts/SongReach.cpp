#include "SongReach.h"

#include "ModuleMessages.h"
#include "PlayerClock.h"
#include "SmfFile.h"
#include "SoundFontIndex.h"
#include "SynthTearDown.h"

#include <algorithm>
#include <bitset>
#include <map>

namespace {

constexpr int kChannels = ModuleMessages::kChannels;
// FluidSynth runs its player once a block of 64 frames. The silent run asks for 4 blocks a
// call after the first (a call costs more than the blocks in it): a note this many calls from
// a program change on its channel, at least 4 blocks, counts for both programs.
constexpr int kBlock = 64;
constexpr int kBlocksACall = 4;
constexpr long long kNear = 2;

struct Recorder;

struct Played
{
    int bank, program;
    Recorder* recorder;
    std::bitset<128 * 128> notes;
    bool everyNote = false; // in use where the song was skipped through
};

struct Recorder
{
    struct Recent
    {
        long long call;
        int key, vel;
    };
    std::map<std::pair<int, int>, fluid_preset_t*> presets;
    std::vector<Recent> recent[kChannels];
    fluid_preset_t* current[kChannels] = {};
    fluid_preset_t* before[kChannels] = {};
    long long changedAt[kChannels];
    long long call = 0;
    bool skipping = false;
    fluid_synth_t* synth = nullptr;
    ModuleMessages module; // as the song plays

    Recorder() { std::fill(std::begin(changedAt), std::end(changedAt), -kNear); }

    static void add(fluid_preset_t* preset, int key, int vel);
    static void addEveryNote(fluid_preset_t* preset);

    // After an event that may choose another preset on a channel: if it did, the channel's
    // notes near the change count for the preset before and the one after. Not in the first
    // call, a block alone: the player's first run sends what lies at the song's start alone,
    // in every period.
    void look(int ch)
    {
        fluid_preset_t* now = fluid_synth_get_channel_preset(synth, ch);
        if (now == current[ch])
            return;
        if (skipping)
            addEveryNote(now);
        if (call > 0) {
            before[ch] = current[ch];
            changedAt[ch] = call;
            for (const Recent& r : recent[ch]) {
                add(before[ch], r.key, r.vel);
                add(now, r.key, r.vel);
            }
        }
        current[ch] = now;
    }

    void callDone()
    {
        for (auto& notes : recent)
            if (!notes.empty() && call - notes.front().call >= kNear)
                std::erase_if(notes, [&](const Recent& r) { return call - r.call >= kNear; });
        ++call;
    }
};

Played* played(fluid_preset_t* preset)
{
    return static_cast<Played*>(fluid_preset_get_data(preset));
}

void Recorder::add(fluid_preset_t* preset, int key, int vel)
{
    if (preset)
        played(preset)->notes.set(size_t(key * 128 + vel));
}

void Recorder::addEveryNote(fluid_preset_t* preset)
{
    if (preset)
        played(preset)->everyNote = true;
}

int noteOn(fluid_preset_t* preset, fluid_synth_t*, int chan, int key, int vel)
{
    if (key < 0 || key > 127 || vel < 0 || vel > 127)
        return FLUID_OK;
    Recorder::add(preset, key, vel);
    if (chan >= 0 && chan < kChannels) {
        Recorder* r = played(preset)->recorder;
        r->recent[chan].push_back({r->call, key, vel});
        if (r->call - r->changedAt[chan] < kNear && r->before[chan] != preset)
            Recorder::add(r->before[chan], key, vel);
    }
    return FLUID_OK;
}

const char* name(fluid_preset_t*)
{
    return "";
}

int bankOf(fluid_preset_t* preset)
{
    return played(preset)->bank;
}

int numberOf(fluid_preset_t* preset)
{
    return played(preset)->program;
}

void leavePreset(fluid_preset_t*) {}

const char* fontName(fluid_sfont_t*)
{
    return "";
}

fluid_preset_t* findPreset(fluid_sfont_t* sfont, int bank, int program)
{
    const auto& presets = static_cast<Recorder*>(fluid_sfont_get_data(sfont))->presets;
    const auto it = presets.find({bank, program});
    return it == presets.end() ? nullptr : it->second;
}

int leaveFont(fluid_sfont_t*)
{
    return 0;
}

// Every event of the song on its way to the synthesizer. After one that can choose a preset
// (a program change, a bank select, a system message or a reset), the channels' presets are
// looked at: a preset chosen and left again within one call is seen too.
int passOn(void* data, fluid_midi_event_t* event)
{
    auto* recorder = static_cast<Recorder*>(data);
    const int type = fluid_midi_event_get_type(event);
    const int result = recorder->module.pass(recorder->synth, event);
    if (type == 0xC0 || type == 0xB0) {
        const int ch = recorder->module.port() * 16 + fluid_midi_event_get_channel(event);
        if (ch >= 0 && ch < kChannels)
            recorder->look(ch);
    } else if (type == 0xF0 || type == 0xFF) {
        for (int ch = 0; ch < kChannels; ++ch)
            recorder->look(ch);
    }
    return result;
}

// Past the limit: the rest of the song is sent without its notes, each preset in use from here
// on counting with every note. FluidSynth's player skips notes when it seeks and sends every
// other event on its way (program changes, bank selects, system messages).
void skipToTheEnd(Recorder* recorder, fluid_player_t* player)
{
    recorder->skipping = true;
    for (int ch = 0; ch < kChannels; ++ch)
        Recorder::addEveryNote(recorder->current[ch]);
    fluid_player_seek(player, fluid_player_get_total_ticks(player));
}

} // namespace

std::optional<std::vector<PresetNotes>> songReach(const std::vector<Preset>& presets,
                                                  const QByteArray& smf, double sampleRate,
                                                  int maxMinutes)
{
    // Played through, an hour of song costs about a second of processor: a song known to be
    // longer is skipped through at once.
    const bool tooLong = standardMidiFileLengthUs(smf) > qint64(maxMinutes) * 60 * 1000 * 1000;
    Recorder recorder;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.polyphony", 1);
    // As the playing synthesizer has it (SoundFontLoader::make).
    fluid_settings_setint(settings, "player.reset-synth", 0);
    moduleSettings(settings);
    fluid_synth_t* synth = new_fluid_synth(settings);
    recorder.synth = synth;
    fluid_sfont_t* font =
        synth ? new_fluid_sfont(fontName, findPreset, nullptr, nullptr, leaveFont) : nullptr;
    std::optional<std::vector<PresetNotes>> result;
    if (font) {
        fluid_sfont_set_data(font, &recorder);
        std::vector<std::unique_ptr<Played>> owned;
        for (const Preset& preset : presets) {
            if (recorder.presets.count({preset.bank, preset.program}))
                continue;
            owned.push_back(
                std::make_unique<Played>(Played{preset.bank, preset.program, &recorder, {}}));
            fluid_preset_t* p = new_fluid_preset(font, name, bankOf, numberOf, noteOn, leavePreset);
            fluid_preset_set_data(p, owned.back().get());
            recorder.presets[{preset.bank, preset.program}] = p;
        }
        fluid_synth_add_sfont(synth, font);
        recorder.module.start(synth);
        for (int ch = 0; ch < kChannels; ++ch)
            recorder.current[ch] = fluid_synth_get_channel_preset(synth, ch);
        // The player keeps its time on a clock of its own, as a playing song's does.
        PlayerClock clock(sampleRate);
        fluid_player_t* player = new_fluid_player(clock.synth());
        if (player)
            fluid_player_set_playback_callback(player, passOn, &recorder);
        if (player &&
            fluid_player_add_mem(player, smf.constData(), size_t(smf.size())) == FLUID_OK &&
            fluid_player_play(player) == FLUID_OK) {
            const auto limit =
                static_cast<long long>(maxMinutes * 60.0 * sampleRate / (kBlock * kBlocksACall));
            // Skipped through, a song ends within a few calls; this many more is a song that
            // does not end at all.
            constexpr long long kMostCallsSkipping = 1000;
            long long skippedAt = 0;
            while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
                   (!recorder.skipping || recorder.call - skippedAt < kMostCallsSkipping)) {
                // The first call loads the song and sends what lies at its start.
                if (!recorder.skipping && recorder.call > 0 &&
                    (tooLong || recorder.call >= limit)) {
                    skipToTheEnd(&recorder, player);
                    skippedAt = recorder.call;
                }
                const int blocks = recorder.call == 0 ? 1 : kBlocksACall;
                clock.advance(kBlock * blocks);
                fluid_synth_process(synth, kBlock * blocks, 0, nullptr, 0, nullptr);
                recorder.callDone();
            }
            if (fluid_player_get_status(player) == FLUID_PLAYER_DONE) {
                result.emplace();
                for (const auto& p : owned) {
                    if (p->notes.none() && !p->everyNote)
                        continue;
                    PresetNotes n{p->bank, p->program, {}};
                    for (int i = 0; i < 128 * 128; ++i)
                        if (p->everyNote || p->notes.test(size_t(i)))
                            n.notes.push_back({i / 128, i % 128});
                    result->push_back(std::move(n));
                }
            }
        }
        if (player)
            delete_fluid_player(player);
        // The synthesizer lets go of its SoundFont before the presets go.
        delete_fluid_synth(synth);
        synth = nullptr;
        for (auto& [key, p] : recorder.presets)
            delete_fluid_preset(p);
        delete_fluid_sfont(font);
    }
    deleteSynth(synth, settings);
    return result;
}

std::optional<SongSoundFont> makeSongFont(const SoundFontIndex& index, const QByteArray& smf,
                                          double sampleRate)
{
    const auto reach = songReach(index.presets(), smf, sampleRate);
    if (!reach)
        return std::nullopt;
    SongSoundFont font{index.subset(*reach), {}};
    for (const PresetNotes& p : *reach)
        font.presets.push_back({p.bank, p.program});
    return font;
}
