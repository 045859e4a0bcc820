#include "SongLoudness.h"

#include "ModuleMessages.h"
#include "SongReach.h"
#include "SoundFontFiles.h"
#include "SoundFontLoader.h"
#include "SynthRender.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 4096;            // frames rendered at a time
constexpr double kReleaseSeconds = 1.0; // after the musical end

} // namespace

std::optional<double> songLoudness(const LoadedSynth& made, const QByteArray& smf,
                                   double maxSeconds, const std::function<bool()>& cancelled,
                                   double* truePeak, const SongExcerpts& excerpts)
{
    double rate = 44100;
    fluid_settings_getnum(made.settings, "synth.sample-rate", &rate);
    fluid_synth_t* synth = made.synth;
    QByteArray songFont;
    int songFontId = FLUID_FAILED;
    // Every preset the song plays is held before it renders: FluidSynth reading a preset's
    // samples as a note starts, from a file that went away meanwhile, crashes it (seen with
    // 2.3.1). A song whose sounds cannot all be held is not measured.
    std::vector<Preset> held;
    const auto letGo = [&] {
        for (const Preset& p : held)
            fluid_synth_unpin_preset(synth, made.soundFontId, p.bank, p.program);
        if (songFontId != FLUID_FAILED) {
            fluid_synth_sfunload(synth, songFontId, 0);
            SoundFontFiles::forget(songFont);
        }
    };
    if (made.index) {
        const std::optional<SongSoundFont> font = makeSongFont(*made.index, smf, rate);
        if (!font)
            return std::nullopt;
        songFont = font->name;
        // Loaded last, it is the first SoundFont program changes look in.
        songFontId = fluid_synth_sfload(synth, songFont.constData(), 0);
        if (songFontId == FLUID_FAILED) {
            SoundFontFiles::forget(songFont);
            return std::nullopt;
        }
        for (const Preset& p : font->presets) {
            if (fluid_synth_pin_preset(synth, songFontId, p.bank, p.program) != FLUID_OK) {
                letGo();
                return std::nullopt;
            }
        }
    } else if (const auto reach = songReach(made.presets, smf, rate)) {
        // What the channels start with too: choosing a program reads its samples.
        std::vector<Preset> presets;
        for (const PresetNotes& p : *reach)
            presets.push_back({p.bank, p.program});
        for (const Preset start : {Preset{0, 0}, Preset{128, 0}})
            if (std::ranges::count(made.presets, start) && !std::ranges::count(presets, start))
                presets.push_back(start);
        for (const Preset& p : presets) {
            if (fluid_synth_pin_preset(synth, made.soundFontId, p.bank, p.program) != FLUID_OK) {
                letGo();
                return std::nullopt;
            }
            held.push_back(p);
        }
    }
    // Its messages taken as the playing song's are.
    ModuleRun run(synth, rate);
    fluid_player_t* player = run.newPlayer();
    if (player)
        run.startWith(player);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
        ebur128_init(2, unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* st) { ebur128_destroy(&st); });
    std::optional<double> result;
    if (player && meter &&
        fluid_player_add_mem(player, smf.constData(), size_t(smf.size())) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        std::vector<float> left(kBlock), right(kBlock), frames(2 * kBlock);
        // Frames rendered of the stretch under way, where its measuring begins and where it
        // ends; the first stretch is the song's start.
        qint64 done = 0, measureFrom = 0, stretchEnd = qint64(maxSeconds * rate), endAt = -1;
        std::vector<qint64> excerptsAt;
        size_t excerpt = 0;
        bool stopped = false;
        for (;;) {
            if (done >= stretchEnd || (endAt >= 0 && done >= endAt)) {
                if (endAt >= 0)
                    break;
                if (excerpt == 0)
                    excerptsAt = excerptTicks(smf, excerpts, fluid_player_get_total_ticks(player),
                                              maxSeconds);
                if (excerpt >= excerptsAt.size())
                    break;
                // The player skips there at its next block: notes cut, every other event sent.
                // A stretch that the one before reached is not measured twice.
                const qint64 to = excerptsAt[excerpt++];
                if (to <= fluid_player_get_current_tick(player))
                    continue;
                fluid_player_seek(player, int(to));
                done = 0;
                measureFrom = qint64(excerpts.warmUp * rate);
                stretchEnd = measureFrom + qint64(excerpts.seconds * rate);
                continue;
            }
            if (cancelled && cancelled()) {
                stopped = true;
                break;
            }
            if (endAt < 0 && run.over(player))
                endAt = done + qint64(kReleaseSeconds * rate);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            run.advance(kBlock, [&](int at, int count) {
                float* out[2] = {left.data() + at, right.data() + at};
                synthesize(synth, count, 0, nullptr, 2, out);
            });
            done += kBlock;
            if (done <= measureFrom)
                continue;
            for (int i = 0; i < kBlock; ++i) {
                frames[size_t(2 * i)] = left[size_t(i)];
                frames[size_t(2 * i + 1)] = right[size_t(i)];
            }
            ebur128_add_frames_float(meter.get(), frames.data(), kBlock);
        }
        double lufs = 0;
        if (!stopped && ebur128_loudness_global(meter.get(), &lufs) == EBUR128_SUCCESS)
            result = std::isfinite(lufs) ? lufs : std::nan("");
        double peakLeft = 0, peakRight = 0;
        if (truePeak && ebur128_true_peak(meter.get(), 0, &peakLeft) == EBUR128_SUCCESS &&
            ebur128_true_peak(meter.get(), 1, &peakRight) == EBUR128_SUCCESS) {
            const double peak = std::max(peakLeft, peakRight);
            *truePeak = peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
        }
    }
    if (player)
        delete_fluid_player(player);
    // Every voice off at once, so that the next song measured does not hear this one, and its
    // own SoundFont is let go of now, not when its releases would have ended. After the reset,
    // FluidSynth 2.3.1 still sounds the notes on where the measuring stopped (held strings rang
    // on into the next song); cut after it, they are gone once a block is rendered
    // (fluidsynth_reliance_test). A trace of them in the reverb is left.
    fluid_synth_system_reset(synth);
    fluid_synth_all_sounds_off(synth, -1);
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    synthesize(synth, 64, 0, nullptr, 2, out);
    letGo();
    return result;
}

float gainToTarget(double lufs, double target, double truePeak)
{
    if (std::isnan(lufs))
        return 1.0f;
    const double dB =
        std::clamp(std::min(target - lufs, kPeakCeiling - kPeakMargin - truePeak), -24.0, 12.0);
    return float(std::pow(10.0, dB / 20.0));
}
