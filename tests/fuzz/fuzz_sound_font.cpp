// A SoundFont as anyone could hand it over. What the index takes apart gives a song's
// SoundFont of its first presets over the whole keyboard; that is loaded with the program's
// own loader on a synthesizer that reads samples as a preset is chosen (as the program's does),
// and each preset sounds a note, so that FluidSynth reads everything the subset says it holds.
#include "SoundFontFiles.h"
#include "SoundFontIndex.h"

#include <cstdint>
#include <cstdlib>
#include <fluidsynth.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kPresets = 8;
constexpr int kFrames = 256;

int s_fd = -1;
QByteArray s_path;
fluid_synth_t* s_synth = nullptr;

void render()
{
    static float left[kFrames], right[kFrames];
    fluid_synth_write_float(s_synth, kFrames, left, 0, 1, right, 0, 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    // The input is a file: the index and the loader read files, as they do in the program.
    s_fd = memfd_create("soundfont", MFD_CLOEXEC);
    if (s_fd < 0)
        std::abort();
    s_path = "/proc/self/fd/" + QByteArray::number(s_fd);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 8000);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    s_synth = new_fluid_synth(settings);
    if (!s_synth)
        std::abort();
    SoundFontFiles::installLoader(s_synth, settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (ftruncate(s_fd, 0) != 0 || pwrite(s_fd, data, size, 0) != ssize_t(size))
        std::abort();
    const auto index = SoundFontIndex::read(s_path);
    if (!index)
        return 0;
    std::vector<PresetNotes> played;
    for (const auto& [bank, program] : index->presets()) {
        if (played.size() == kPresets)
            break;
        // Only what a song can choose: FluidSynth keeps a SoundFont whose preset of a program
        // number past 127 was selected by hand.
        if (program > 127 || bank > 16383)
            continue;
        PresetNotes p{bank, program, {}};
        for (int key = 0; key < 128; ++key)
            for (int vel : {1, 100, 127})
                p.notes.push_back({key, vel});
        played.push_back(std::move(p));
    }
    const QByteArray name = index->subset(played);
    if (SoundFontFiles::sampleBytes(name) < 0)
        std::abort();
    const int id = fluid_synth_sfload(s_synth, name.constData(), 0);
    if (id != FLUID_FAILED) {
        for (const PresetNotes& p : played) {
            if (fluid_synth_program_select(s_synth, 0, id, p.bank, p.program) != FLUID_OK)
                continue;
            fluid_synth_noteon(s_synth, 0, 60, 100);
            render();
        }
        // Nothing left sounding, so that the SoundFont goes at once.
        fluid_synth_all_sounds_off(s_synth, -1);
        render();
        fluid_synth_sfunload(s_synth, id, 1);
    }
    SoundFontFiles::forget(name);
    if (SoundFontFiles::sampleBytes(name) != -1)
        std::abort(); // the subset outlived its one user
    return 0;
}
