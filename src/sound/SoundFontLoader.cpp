#include "SoundFontLoader.h"

#include "DeviceErrors.h"
#include "PathCodec.h"
#include "ThreadWake.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void LoadedSynth::free()
{
    if (synth)
        delete_fluid_synth(synth);
    if (settings)
        delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
    index.reset();
}

SoundFontLoader::SoundFontLoader(std::function<void(LoadedSynth)> done)
    : m_done(std::move(done)), m_wake(std::make_unique<ThreadWake>([this] { handOver(); }))
{}

SoundFontLoader::~SoundFontLoader()
{
    if (m_thread.joinable())
        m_thread.join();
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
    if (m_thread.joinable())
        m_next = Request{path, gain, load};
    else
        begin({path, gain, load});
}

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
    made.synth = new_fluid_synth(made.settings);
    // No program is chosen for the channels here: choosing one reads its samples, and which
    // ones a song needs is known when it is opened (SynthEngine::holdSong).
    if (made.synth)
        made.index = songFonts(made.synth, made.settings, path);
    if (made.synth && !made.index)
        made.soundFontId = fluid_synth_sfload(made.synth, path.constData(), 0);
    if (!made.synth || (!made.index && made.soundFontId == FLUID_FAILED)) {
        made.free();
        made.error = MciText::NoSoundFont.arg(decodePath(path));
    }
    return made;
}

std::shared_ptr<const SoundFontIndex>
SoundFontLoader::songFonts(fluid_synth_t* synth, fluid_settings_t* settings, const QByteArray& path)
{
    auto index = SoundFontIndex::read(path);
    if (!index)
        return nullptr;
    SoundFontIndex::installLoader(synth, settings);
    // FluidSynth must take what is made of the file: one of its presets, for one note (its
    // samples are not read here).
    const auto presets = index->presets();
    if (presets.empty())
        return nullptr;
    const QByteArray probe = index->subset({{presets[0].first, presets[0].second, {{60, 100}}}});
    const int id = fluid_synth_sfload(synth, probe.constData(), 0);
    if (id != FLUID_FAILED)
        fluid_synth_sfunload(synth, id, 0);
    SoundFontIndex::forget(probe);
    return id == FLUID_FAILED ? nullptr : index;
}

SmfProgram SoundFontLoader::playedFor(fluid_synth_t* synth, int soundFontId, SmfProgram program)
{
    fluid_sfont_t* soundFont = fluid_synth_get_sfont_by_id(synth, soundFontId);
    const auto has = [&](int bank, int number) {
        return soundFont && fluid_sfont_get_preset(soundFont, bank, number);
    };
    if (has(program.bank, program.program))
        return program;
    if (program.bank == 128)
        return {128, 0};
    if (has(0, program.program))
        return {0, program.program};
    return {0, 0};
}

void SoundFontLoader::begin(const Request& request)
{
    m_thread = std::thread([this, path = request.path, gain = request.gain, load = request.load] {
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
    if (m_thread.joinable())
        m_thread.join();
    if (m_next) {
        begin(*m_next);
        m_next.reset();
    }
    m_done(*result);
}
