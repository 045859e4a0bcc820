#include "SynthEngine.h"

#include "AudioOutput.h"
#include "Exception.h"
#include "FluidSynthDevice.h"
#include "SampleReadAhead.h"
#include "SongReach.h"
#include "SoundFontLoader.h"
#include "SynthSettings.h"
#include "ThreadWake.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <thread>

namespace {

SynthEngine* s_engine = nullptr;

// The gain at full volume, measured (bench_loudness, docs/ARCHITECTURE.md): at the default
// volume the median of 41 General MIDI songs with FluidR3_GM sits at -18 dBFS RMS. The loud ones
// would peak up to 13 dB over full scale; the output limiter holds them under it.
constexpr double kFullGain = 0.9;

// Songs' own SoundFonts not sounding are moved out of every bank a song can choose.
constexpr int kHiddenBanks = 1 << 20;
// How long the releases of a song may ring after the next one starts. A SoundFont unloaded
// while its samples still sound is kept by FluidSynth, with a thread of its own, until they
// end: one that a song played is unloaded only this long after.
constexpr std::chrono::milliseconds kRingOut{5000};

} // namespace

SynthEngine& SynthEngine::instance()
{
    if (!s_engine) {
        s_engine = new SynthEngine;
        qAddPostRoutine([] {
            delete s_engine;
            s_engine = nullptr;
        });
    }
    return *s_engine;
}

SynthEngine::SynthEngine()
{
    // FluidSynth's own chatter is no message for the user; real errors still reach stderr.
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    m_endWake = std::make_unique<ThreadWake>([this] { songsEnded(); });
    m_loader = std::make_unique<SoundFontLoader>([this](LoadedSynth made) { loaded(made); });
    m_output = std::make_unique<AudioOutput>(
        [this](int len, int nfx, float* fx[], int nout, float* out[]) {
            return render(len, nfx, fx, nout, out);
        });
    m_output->GivenUp = [this] { outputGivenUp(); };
    m_readAhead = std::make_unique<SampleReadAhead>(
        [this](const QByteArray& soundFont, const std::vector<SmfProgram>& programs,
               const AheadSong& song) { aheadRead(soundFont, programs, song); });
    connect(&m_holdTimer, &QTimer::timeout, this, [this] { holdOneAhead(); });
    m_unloadTimer.setSingleShot(true);
    connect(&m_unloadTimer, &QTimer::timeout, this, [this] { unloadOldFonts(); });
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleGraceMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        {
            std::lock_guard lock(m_mutex);
            if (!m_playing.empty())
                return;
        }
        stopOutput();
        letGoOfReadAhead();
    });
    m_reapTimer.setSingleShot(true);
    connect(&m_reapTimer, &QTimer::timeout, this, [this] { reap(); });
    m_volumeSave.setSingleShot(true);
    m_volumeSave.setInterval(1000);
    connect(&m_volumeSave, &QTimer::timeout, this, [this] { saveVolume(); });
}

void SynthEngine::saveVolume()
{
    m_volumeSave.stop();
    SynthSettings::writeVolume(int(std::lround(m_volume * 100)));
}

SynthEngine::~SynthEngine()
{
    if (m_volumeSave.isActive())
        saveVolume();
    m_output.reset();
    m_loader.reset();
    // Songs and samples go back to the system with the process: the end does not wait for
    // them to be freed one by one.
    std::thread([players = std::move(m_retired), synth = m_synth, settings = m_settings] {
        for (fluid_player_t* p : players)
            delete_fluid_player(p);
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
    }).detach();
}

float SynthEngine::gainFor(double volume)
{
    return float(kFullGain * volume * volume);
}

void SynthEngine::readSettings()
{
    if (m_settingsRead)
        return;
    m_settingsRead = true;
    const SynthSettings s = SynthSettings::read();
    m_soundFont = s.soundFont;
    m_driverChoice = s.audioDriver;
    m_audioFile = s.audioFile;
    m_volume = s.volume / 100.0;
}

static QByteArray resolved(const QByteArray& soundFont)
{
    return soundFont.isEmpty() ? SynthSettings::defaultSoundFont() : soundFont;
}

void SynthEngine::prepare()
{
    readSettings();
    const QByteArray path = resolved(m_soundFont);
    if (m_synth || m_loadPending || path == m_failedSoundFont)
        return;
    if (SoundFontLoader::check(path).isEmpty())
        startLoad(path);
}

void SynthEngine::requireSynth()
{
    readSettings();
    if (m_synth || m_loadPending)
        return;
    const QByteArray path = resolved(m_soundFont);
    // A file whose load failed is not read again at every song of a chain.
    if (path == m_failedSoundFont)
        throw EMCIDeviceError(m_failure);
    if (const QString error = SoundFontLoader::check(path); !error.isEmpty())
        throw EMCIDeviceError(error);
    startLoad(path);
}

void SynthEngine::startLoad(const QByteArray& path)
{
    m_soundFontPath = path;
    m_loadPending = true;
    m_loader->load(path, gainFor(m_volume), ++m_loads);
}

void SynthEngine::loaded(LoadedSynth made)
{
    if (made.load <= m_staleLoads) {
        made.free();
        // Songs that waited for it wait for a load of the settings as they are now.
        for (FluidSynthDevice* device : m_devices)
            if (device->m_waiting) {
                try {
                    requireSynth();
                } catch (const EMCIDeviceError&) {
                    for (FluidSynthDevice* d : std::vector(m_devices))
                        d->fail();
                }
                break;
            }
        return;
    }
    m_loadPending = false;
    auto done = std::move(m_choiceDone);
    m_choiceDone = nullptr;
    if (!made.error.isEmpty()) {
        if (done) {
            done(made.error); // the synthesizer there goes on
            return;
        }
        m_failedSoundFont = made.path;
        m_failure = made.error;
        for (FluidSynthDevice* device : std::vector(m_devices))
            device->fail();
        return;
    }
    m_failedSoundFont.clear();
    install(made);
    if (done)
        done(QString());
}

void SynthEngine::install(LoadedSynth made)
{
    const bool hadOutput = outputRunning();
    stopOutput();
    {
        std::lock_guard lock(m_mutex);
        for (FluidSynthDevice* device : m_devices)
            device->synthGone();
        for (fluid_player_t* p : m_retired)
            delete_fluid_player(p);
        m_retired.clear();
        m_playing.clear();
    }
    dropSynth();
    m_settings = made.settings;
    m_synth = made.synth;
    fluid_settings_getnum(m_settings, "synth.sample-rate", &m_rate);
    m_limiter = OutputLimiter(m_rate);
    m_soundFontId = made.soundFontId;
    m_index = made.index;
    m_soundFontPath = made.path;
    m_synthPath = made.path;
    Q_UNUSED(hadOutput);
    for (FluidSynthDevice* device : std::vector(m_devices))
        device->synthReady();
}

void SynthEngine::dropSynth()
{
    for (const SongFont& f : m_fonts)
        SoundFontIndex::forget(f.name);
    m_fonts.clear();
    m_index.reset();
    m_shownFont = -1;
    m_unloadTimer.stop();
    m_held.clear();
    m_toHold.clear();
    m_holdTimer.stop();
    m_synthPath.clear();
    m_readAhead->release();
    if (m_synth)
        delete_fluid_synth(m_synth);
    if (m_settings)
        delete_fluid_settings(m_settings);
    m_synth = nullptr;
    m_settings = nullptr;
    m_soundFontId = -1;
}

void SynthEngine::reload()
{
    // A volume not yet stored would be read back as it was before.
    if (m_volumeSave.isActive())
        saveVolume();
    stopOutput();
    {
        std::lock_guard lock(m_mutex);
        for (FluidSynthDevice* device : m_devices)
            device->synthGone();
        for (fluid_player_t* p : m_retired)
            delete_fluid_player(p);
        m_retired.clear();
        m_playing.clear();
    }
    dropSynth();
    m_staleLoads = m_loads;
    m_loadPending = false;
    m_choiceDone = nullptr;
    m_settingsRead = false;
    m_failedSoundFont.clear();
}

void SynthEngine::ensureOutput()
{
    m_idleTimer.stop();
    if (!m_synth)
        return;
    m_output->start(m_settings, m_driverChoice, m_audioFile);
}

bool SynthEngine::outputRunning() const
{
    return m_output->running();
}

QString SynthEngine::runningDriver() const
{
    return m_output->driver();
}

int SynthEngine::render(int len, int nfx, float* fx[], int nout, float* out[])
{
    std::lock_guard lock(m_mutex);
    if (!m_synth)
        return FLUID_OK;
    const int result = mix(m_synth, m_limiter, len, nfx, fx, nout, out);
    afterRender(len);
    return result;
}

int SynthEngine::mix(fluid_synth_t* synth, OutputLimiter& limiter, int len, int nfx, float* fx[],
                     int nout, float* out[])
{
    int result;
    if (nfx == 0) {
        // No effects buffers of its own: reverb and chorus go into the dry ones.
        float* dry[4] = {out[0], out[1], out[0], out[1]};
        result = fluid_synth_process(synth, len, 4, dry, nout, out);
    } else {
        // A driver with effects outputs of its own mixes them itself.
        result = fluid_synth_process(synth, len, nfx, fx, nout, out);
    }
    if (nout >= 2)
        limiter.process(out[0], out[1], len);
    return result;
}

void SynthEngine::afterRender(int frames)
{
    // Real-time: the end is only marked and the user-interface thread woken.
    const double periodMs = 1000.0 * frames / m_rate;
    bool ended = false;
    for (auto it = m_playing.begin(); it != m_playing.end();) {
        if ((*it)->markEnd(periodMs)) {
            it = m_playing.erase(it);
            ended = true;
        } else {
            ++it;
        }
    }
    if (ended)
        m_endWake->wake();
}

void SynthEngine::addPlaying(FluidSynthDevice* device)
{
    if (std::find(m_playing.begin(), m_playing.end(), device) == m_playing.end())
        m_playing.push_back(device);
    m_output->setWatched(true);
}

void SynthEngine::removePlaying(FluidSynthDevice* device)
{
    std::erase(m_playing, device);
    if (m_playing.empty())
        m_output->setWatched(false);
}

void SynthEngine::resetSongChannels(fluid_synth_t* synth)
{
    // What a song's messages can change for the songs after it: a channel made a percussion
    // channel (GS), the mono mode.
    fluid_synth_reset_basic_channel(synth, -1);
    fluid_synth_set_basic_channel(synth, 0, FLUID_CHANNEL_MODE_OMNION_POLY,
                                  SoundFontLoader::kSongChannels);
    for (int ch = 0; ch < SoundFontLoader::kSongChannels; ++ch)
        fluid_synth_set_channel_type(synth, ch, ch == 9 ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    for (int ch = 0; ch < SoundFontLoader::kSongChannels; ++ch) {
        fluid_synth_cc(synth, ch, 64, 0);   // sustain off: held notes release
        fluid_synth_cc(synth, ch, 121, 0);  // all controllers
        fluid_synth_cc(synth, ch, 0, 0);    // bank
        fluid_synth_cc(synth, ch, 7, 100);  // volume
        fluid_synth_cc(synth, ch, 10, 64);  // pan
        fluid_synth_cc(synth, ch, 11, 127); // expression
        fluid_synth_pitch_bend(synth, ch, 8192);
        fluid_synth_pitch_wheel_sens(synth, ch, 2);
        fluid_synth_program_change(synth, ch, 0);
    }
    // Notes the last song left on (no note-off before its end) are released.
    fluid_synth_all_notes_off(synth, -1);
}

void SynthEngine::retire(fluid_player_t* player)
{
    fluid_player_set_tick_callback(player, nullptr, nullptr);
    // A stopped player silences every channel it played at its next period, the next song's
    // notes on them too, until it is freed: a retired player sends nothing more.
    fluid_player_set_playback_callback(
        player, [](void*, fluid_midi_event_t*) { return int(FLUID_OK); }, nullptr);
    fluid_player_stop(player);
    m_retired.push_back(player);
    m_reapTimer.start(0);
}

void SynthEngine::reap()
{
    std::vector<fluid_player_t*> players;
    {
        std::lock_guard lock(m_mutex);
        players.swap(m_retired);
        // A stopped player's timer is the synth's: it goes while nothing renders.
        for (fluid_player_t* p : players)
            delete_fluid_player(p);
    }
}

void SynthEngine::addDevice(FluidSynthDevice* device)
{
    m_devices.push_back(device);
}

void SynthEngine::removeDevice(FluidSynthDevice* device)
{
    std::erase(m_devices, device);
}

void SynthEngine::holdPrograms(const std::vector<SmfProgram>& programs)
{
    // The change has come: what was read ahead for it and is not held yet is found now.
    m_toHold.clear();
    m_holdTimer.stop();
    if (!m_synth)
        return;
    const int song = ++m_songs;
    for (const SmfProgram& asked : programs) {
        // A program the SoundFont lacks would read its stand-in's samples on the audio thread.
        const SmfProgram p = SoundFontLoader::playedFor(m_synth, m_soundFontId, asked);
        auto it = std::find_if(m_held.begin(), m_held.end(),
                               [&](const Held& h) { return h.program == p; });
        if (it != m_held.end()) {
            it->song = song;
            it->ahead = false;
            continue;
        }
        // Reading the samples takes FluidSynth's own lock, not the engine's: the audio thread
        // waits for it only if a song plays its notes meanwhile.
        if (fluid_synth_pin_preset(m_synth, m_soundFontId, p.bank, p.program) == FLUID_OK)
            m_held.push_back({p, song, false});
    }
    // What neither this song nor the one before asked for is let go of.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->song < song - 1) {
            fluid_synth_unpin_preset(m_synth, m_soundFontId, it->program.bank, it->program.program);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

int SynthEngine::holdSong(const QByteArray& smf, const std::vector<SmfProgram>& programs)
{
    if (!m_index) {
        holdPrograms(programs);
        return -1;
    }
    // The change has come: what was read ahead for it and is not held yet is held now.
    m_holdTimer.stop();
    if (!m_synth)
        return -1;
    const int song = ++m_songs;
    auto it = std::find_if(m_fonts.begin(), m_fonts.end(),
                           [&](const SongFont& f) { return f.song == smf; });
    SongFont* font = it == m_fonts.end() ? nullptr : &*it;
    if (!font) {
        if (const auto made = makeSongFont(*m_index, smf, m_rate))
            font = addSongFont(smf, made->name, made->presets);
    }
    if (!font) {
        // A song FluidSynth's player does not finish within the hour: the file whole, as its
        // programs choose.
        font = addSongFont(smf, m_index->path(), {});
        if (font)
            for (const SmfProgram& p : programs)
                font->presets.push_back(SoundFontLoader::playedFor(m_synth, font->id, p));
    }
    if (!font)
        return -1;
    font->asked = song;
    font->ahead = false;
    while (font->held < font->presets.size())
        holdNext(*font);
    const int id = font->id;
    unloadOldFonts();
    return id;
}

void SynthEngine::unloadOldFonts()
{
    // What neither the last song opened nor the one before asked for is let go of; never the
    // one sounding, nor one whose releases may still ring.
    const auto now = std::chrono::steady_clock::now();
    bool later = false;
    for (auto f = m_fonts.begin(); f != m_fonts.end();) {
        const bool old = f->asked < m_songs - 1 && f->id != m_shownFont;
        if (old && f->shown && now - f->hiddenAt < kRingOut) {
            later = true;
            ++f;
        } else if (old) {
            f = unloadSongFont(f);
        } else {
            ++f;
        }
    }
    if (later)
        m_unloadTimer.start(kRingOut);
}

bool SynthEngine::holdsSong(int soundFontId) const
{
    return !m_index || std::any_of(m_fonts.begin(), m_fonts.end(),
                                   [&](const SongFont& f) { return f.id == soundFontId; });
}

void SynthEngine::showSong(int soundFontId)
{
    if (!m_index || !m_synth || soundFontId == m_shownFont)
        return;
    for (SongFont& f : m_fonts) {
        fluid_synth_set_bank_offset(m_synth, f.id, f.id == soundFontId ? 0 : kHiddenBanks);
        if (f.id == m_shownFont)
            f.hiddenAt = std::chrono::steady_clock::now();
        f.shown = f.shown || f.id == soundFontId;
    }
    m_shownFont = soundFontId;
}

SynthEngine::SongFont* SynthEngine::addSongFont(const QByteArray& smf, const QByteArray& name,
                                                const std::vector<SmfProgram>& presets)
{
    // Parsing its few presets takes FluidSynth's lock for a moment; its samples are read as
    // they are held. Hidden before the audio thread renders again: FluidSynth puts it first
    // among its SoundFonts.
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = fluid_synth_sfload(m_synth, name.constData(), 0);
        if (id != FLUID_FAILED)
            fluid_synth_set_bank_offset(m_synth, id, kHiddenBanks);
    }
    if (id == FLUID_FAILED) {
        SoundFontIndex::forget(name);
        return nullptr;
    }
    m_fonts.push_back({smf, name, id, presets, 0, m_songs, false, false, {}});
    return &m_fonts.back();
}

void SynthEngine::holdNext(SongFont& font)
{
    const SmfProgram p = font.presets[font.held++];
    fluid_synth_pin_preset(m_synth, font.id, p.bank + fluid_synth_get_bank_offset(m_synth, font.id),
                           p.program);
}

std::vector<SynthEngine::SongFont>::iterator
SynthEngine::unloadSongFont(std::vector<SongFont>::iterator it)
{
    if (it->id == m_shownFont)
        m_shownFont = -1;
    fluid_synth_sfunload(m_synth, it->id, 0);
    SoundFontIndex::forget(it->name);
    return m_fonts.erase(it);
}

void SynthEngine::readAhead(const QByteArray& songPath)
{
    if (!m_synth)
        return;
    if (m_index) {
        std::vector<QByteArray> songs;
        for (const SongFont& f : m_fonts)
            songs.push_back(f.song);
        m_readAhead->requestSong(m_index, m_rate, songPath, std::move(songs));
        return;
    }
    m_readAhead->request(m_synthPath, songPath, heldPrograms());
}

std::vector<SmfProgram> SynthEngine::settleReadAhead()
{
    return m_readAhead->settle();
}

std::vector<SmfProgram> SynthEngine::heldPrograms() const
{
    std::vector<SmfProgram> held;
    for (const SongFont& f : m_fonts)
        for (size_t i = 0; i < f.held; ++i)
            if (std::find(held.begin(), held.end(), f.presets[i]) == held.end())
                held.push_back(f.presets[i]);
    for (const Held& h : m_held)
        held.push_back(h.program);
    return held;
}

bool SynthEngine::holds(const SmfProgram& program) const
{
    return std::any_of(m_held.begin(), m_held.end(),
                       [&](const Held& h) { return h.program == program; });
}

void SynthEngine::aheadRead(const QByteArray& soundFont, const std::vector<SmfProgram>& programs,
                            const AheadSong& ahead)
{
    m_toHold.clear();
    // Not for a synthesizer made since, nor once the output has gone idle.
    if (!m_synth || soundFont != m_synthPath || !outputRunning())
        return;
    if (m_index) {
        // Loaded hidden, and held one preset per turn of the event loop: each finds its
        // samples read and takes FluidSynth's lock for a moment only. Held with the song that
        // plays: the change to the song expected keeps it, and if another came instead, the
        // change after it lets go of it.
        if (ahead.name.isEmpty() ||
            std::any_of(m_fonts.begin(), m_fonts.end(),
                        [&](const SongFont& f) { return f.song == ahead.song; }))
            return;
        SoundFontIndex::retain(ahead.name);
        if (SongFont* f = addSongFont(ahead.song, ahead.name, ahead.presets)) {
            f->ahead = true;
            m_holdTimer.start(0);
        }
        return;
    }
    for (const SmfProgram& p : programs)
        if (!holds(p))
            m_toHold.push_back(p);
    if (!m_toHold.empty())
        m_holdTimer.start(0);
}

void SynthEngine::holdOneAhead()
{
    if (m_index) {
        auto next = std::find_if(m_fonts.begin(), m_fonts.end(),
                                 [](const SongFont& f) { return f.held < f.presets.size(); });
        if (next == m_fonts.end() || !m_synth)
            m_holdTimer.stop();
        else
            holdNext(*next);
        return;
    }
    if (m_toHold.empty() || !m_synth) {
        m_holdTimer.stop();
        return;
    }
    const SmfProgram p = m_toHold.front();
    m_toHold.erase(m_toHold.begin());
    // Held with the song that plays: the change to the song expected keeps them, and if
    // another came instead, the change after it lets go of them.
    if (!holds(p) && fluid_synth_pin_preset(m_synth, m_soundFontId, p.bank, p.program) == FLUID_OK)
        m_held.push_back({p, m_songs, true});
    if (m_toHold.empty())
        m_holdTimer.stop();
}

void SynthEngine::letGoOfReadAhead()
{
    m_toHold.clear();
    m_holdTimer.stop();
    m_readAhead->release();
    // The song expected did not come: a stopped program holds only what its songs asked for.
    for (auto f = m_fonts.begin(); f != m_fonts.end();) {
        if (f->ahead && f->id != m_shownFont)
            f = unloadSongFont(f);
        else
            ++f;
    }
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->ahead) {
            fluid_synth_unpin_preset(m_synth, m_soundFontId, it->program.bank, it->program.program);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

void SynthEngine::scheduleIdle()
{
    m_idleTimer.start();
}

void SynthEngine::songsEnded()
{
    // A device may go away while an earlier one reports.
    for (FluidSynthDevice* device : std::vector(m_devices))
        if (std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end())
            device->deliverEnd();
    bool idle;
    {
        std::lock_guard lock(m_mutex);
        idle = m_playing.empty();
    }
    if (idle) {
        m_output->setWatched(false);
        m_idleTimer.start();
    }
}

void SynthEngine::outputGivenUp()
{
    std::vector<FluidSynthDevice*> playing;
    {
        std::lock_guard lock(m_mutex);
        playing.swap(m_playing);
    }
    stopOutput();
    for (FluidSynthDevice* device : playing)
        if (std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end())
            device->fail();
}

void SynthEngine::stopOutput()
{
    // Never with the mutex held: the audio thread needs it to finish its last period.
    m_output->stop();
}

void SynthEngine::setSoundFont(const QByteArray& path,
                               std::function<void(const QString& error)> done)
{
    readSettings();
    const QByteArray file = resolved(path);
    if (const QString error = SoundFontLoader::check(file); !error.isEmpty()) {
        done(error);
        return;
    }
    if (m_loadPending) {
        done(QStringLiteral(
            "サウンドフォントを読み込んでいるところです。しばらくしてからもう一度選んでください"));
        return;
    }
    m_choiceDone = [this, path, done = std::move(done)](const QString& error) {
        if (error.isEmpty()) {
            m_soundFont = path;
            if (!SynthSettings::writeSoundFont(path)) {
                done(QStringLiteral("設定を保存できませんでした"));
                return;
            }
        }
        done(error);
    };
    startLoad(file);
}

QString SynthEngine::setAudioDriver(const QString& choice)
{
    readSettings();
    const QString before = m_driverChoice;
    // Tried at once, playing or not: a choice that cannot start is refused now, not at the
    // next song. Unless a song plays, the output stops again after the grace.
    if (m_synth) {
        const bool wasRunning = outputRunning();
        stopOutput();
        try {
            m_output->start(m_settings, choice, m_audioFile);
        } catch (const EMCIDeviceError& e) {
            if (wasRunning) {
                try {
                    m_output->start(m_settings, before, m_audioFile);
                } catch (const EMCIDeviceError&) {
                }
            }
            return e.Message();
        }
        if (!wasRunning)
            scheduleIdle();
    }
    m_driverChoice = choice;
    // Songs that play start again on the new output.
    std::vector<FluidSynthDevice*> playing;
    {
        std::lock_guard lock(m_mutex);
        playing = m_playing;
    }
    for (FluidSynthDevice* device : playing)
        device->restart();
    if (!SynthSettings::writeAudioDriver(choice))
        return QStringLiteral("設定を保存できませんでした");
    return {};
}

void SynthEngine::setVolume(double volume)
{
    readSettings();
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_synth)
        fluid_synth_set_gain(m_synth, gainFor(volume));
    m_volumeSave.start();
    emit volumeChanged(volume);
}
