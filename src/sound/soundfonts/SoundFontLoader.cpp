#include "SoundFontLoader.h"

#include "DeviceErrors.h"
#include "ModuleMessages.h"
#include "PathCodec.h"
#include "SoundFontFiles.h"
#include "SynthTearDown.h"
#include "ThreadWake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void LoadedSynth::free()
{
    deleteSynth(synth, settings);
    index.reset();
}

SoundFontLoader::SoundFontLoader(std::function<void(LoadedSynth)> done)
    : m_done(std::move(done)), m_wake(std::make_unique<ThreadWake>([this] { handOver(); }))
{}

SoundFontLoader::~SoundFontLoader()
{
    // A load is one step: FluidSynth reads no samples of it (dynamic sample loading).
    m_worker.join();
    if (m_result)
        m_result->free();
}

QString SoundFontLoader::check(const QByteArray& path)
{
    const QString message = MciText::NoSoundFont.arg(decodePath(path));
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return message;
    // Readable, and a RIFF "sfbk" file (.sf3 too): FluidSynth looks at the header only.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return message;
    ::close(fd);
    return fluid_is_soundfont(path.constData()) ? QString() : message;
}

void SoundFontLoader::load(const QByteArray& path, float gain, int load)
{
    if (m_worker.started())
        m_next = Request{path, gain, load};
    else
        begin({path, gain, load});
}

namespace {

// The preset data of the SoundFont at path when songs can have SoundFonts of their own made of
// it; none when the file is to be loaded whole.
std::shared_ptr<const SoundFontIndex> songFonts(fluid_synth_t* synth, const QByteArray& path)
{
    auto index = SoundFontIndex::read(path);
    if (!index)
        return nullptr;
    // FluidSynth must take what is made of the file: one of its presets, for one note (its
    // samples are not read here).
    const auto presets = index->presets();
    if (presets.empty())
        return nullptr;
    const QByteArray probe = index->subset({{presets[0].bank, presets[0].program, {{60, 100}}}});
    const int id = fluid_synth_sfload(synth, probe.constData(), 0);
    if (id != FLUID_FAILED)
        fluid_synth_sfunload(synth, id, 0);
    SoundFontFiles::forget(probe);
    return id == FLUID_FAILED ? nullptr : index;
}

} // namespace

LoadedSynth SoundFontLoader::make(const QByteArray& path, float gain)
{
    LoadedSynth made;
    made.path = path;
    made.settings = new_fluid_settings();
    fluid_settings_setint(made.settings, "synth.dynamic-sample-loading", 1);
    // Songs start from the state the engine gives them (channels reset, releases of the song
    // before ringing on), not from the player's reset, which cuts every voice.
    fluid_settings_setint(made.settings, "player.reset-synth", 0);
    fluid_settings_setnum(made.settings, "synth.gain", gain);
    moduleSettings(made.settings);
    made.synth = new_fluid_synth(made.settings);
    // No program is chosen for the channels here: choosing one reads its samples, and which
    // ones a song needs is known when it is opened (SongSounds).
    if (made.synth) {
        // Songs' own SoundFonts are read through it; a file loaded whole too, as the silent
        // synthesizer of the reading ahead reads it.
        SoundFontFiles::installLoader(made.synth, made.settings);
        made.index = songFonts(made.synth, path);
    }
    if (made.index)
        made.presets = made.index->presets();
    else if (made.synth)
        made.soundFontId = fluid_synth_sfload(made.synth, path.constData(), 0);
    if (!made.synth || (!made.index && made.soundFontId == FLUID_FAILED)) {
        made.free();
        made.error = MciText::NoSoundFont.arg(decodePath(path));
    } else if (!made.index) {
        made.presets = presetsOf(made.synth, made.soundFontId);
    }
    return made;
}

std::vector<Preset> SoundFontLoader::presetsOf(fluid_synth_t* synth, int soundFontId)
{
    std::vector<Preset> presets;
    fluid_sfont_t* soundFont = fluid_synth_get_sfont_by_id(synth, soundFontId);
    if (!soundFont)
        return presets;
    fluid_sfont_iteration_start(soundFont);
    while (fluid_preset_t* p = fluid_sfont_iteration_next(soundFont))
        presets.push_back({fluid_preset_get_banknum(p), fluid_preset_get_num(p)});
    return presets;
}

void SoundFontLoader::begin(const Request& request)
{
    m_worker.start([this, path = request.path, gain = request.gain, load = request.load] {
        LoadedSynth made = make(path, gain);
        made.load = load;
        {
            std::lock_guard lock(m_mutex);
            m_result = made;
        }
        m_wake->wake();
    });
}

void SoundFontLoader::handOver()
{
    std::optional<LoadedSynth> result;
    {
        std::lock_guard lock(m_mutex);
        result.swap(m_result);
    }
    if (!result)
        return;
    m_worker.join();
    if (m_next) {
        begin(*m_next);
        m_next.reset();
    }
    m_done(*result);
}
