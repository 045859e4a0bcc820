#include "SynthEngine.h"

#include "AudioOutput.h"
#include "LoudnessMeter.h"
#include "SongSounds.h"
#include "SoundFontLoader.h"
#include "SynthRender.h"
#include "SynthSong.h"
#include "ThreadWake.h"

#include <QCoreApplication>
#include <algorithm>
#include <thread>

namespace {
SynthEngine* s_engine = nullptr;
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
    m_sounds = std::make_unique<SongSounds>(m_mutex);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleGraceMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { goIdle(); });
    m_reapTimer.setSingleShot(true);
    connect(&m_reapTimer, &QTimer::timeout, this, [this] { reap(); });
    m_volumeSave.setSingleShot(true);
    m_volumeSave.setInterval(1000);
    connect(&m_volumeSave, &QTimer::timeout, this, [this] { saveVolume(); });
}

SynthEngine::~SynthEngine()
{
    if (m_volumeSave.isActive())
        saveVolume();
    AudioOutput::letGoAtExit(std::move(m_output));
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

void SynthEngine::addSong(SynthSong* song)
{
    m_songs.push_back(song);
}

void SynthEngine::removeSong(SynthSong* song)
{
    std::erase(m_songs, song);
}

void SynthEngine::addPlaying(SynthSong* song, const QByteArray& songPath)
{
    resetFade(); // a song that starts is heard whole
    // At its own gain from its first note (the tails of the song before ring on at it).
    m_levelSong = songPath;
    m_level.jumpTo(levelOf(songPath));
    if (std::find(m_playing.begin(), m_playing.end(), song) == m_playing.end())
        m_playing.push_back(song);
    m_output->setWatched(true);
}

void SynthEngine::removePlaying(SynthSong* song)
{
    std::erase(m_playing, song);
    if (m_playing.empty())
        m_output->setWatched(false);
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
    std::lock_guard lock(m_mutex);
    // A stopped player's timer is the synth's: it goes while nothing renders.
    for (fluid_player_t* p : m_retired)
        delete_fluid_player(p);
    m_retired.clear();
}

void SynthEngine::scheduleIdle()
{
    m_idleTimer.start();
}

void SynthEngine::goIdle()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_playing.empty())
            return;
    }
    stopOutput();
    m_sounds->letGoOfReadAhead();
}

int SynthEngine::holdSong(const QByteArray& smf)
{
    return m_sounds->hold(smf);
}

bool SynthEngine::holdsSong(int key) const
{
    return m_sounds->holds(key);
}

void SynthEngine::showSong(int key)
{
    m_sounds->show(key);
}

void SynthEngine::readAhead(const QByteArray& songPath)
{
    m_sounds->readAhead(songPath);
    askLevel(songPath, false);
}

std::vector<Preset> SynthEngine::settleReadAhead()
{
    return m_sounds->settleReadAhead();
}

std::vector<Preset> SynthEngine::heldPresets() const
{
    return m_sounds->held();
}

int SynthEngine::render(int len, int nfx, float* fx[], int nout, float* out[])
{
    std::lock_guard lock(m_mutex);
    if (!m_synth)
        return FLUID_OK;
    const int result = mix(m_synth, m_limiter, len, nfx, fx, nout, out, &m_level);
    rampGain(out, nout, len, m_fadeFrom, m_fadeTo);
    rampGain(fx, nfx, len, m_fadeFrom, m_fadeTo);
    m_fadeFrom = m_fadeTo;
    afterRender(len);
    return result;
}

int SynthEngine::mix(fluid_synth_t* synth, OutputLimiter& limiter, int len, int nfx, float* fx[],
                     int nout, float* out[], LevelGlide* level)
{
    const int result = synthesize(synth, len, nfx, fx, nout, out);
    if (level) {
        // Effects buffers of a driver's own move with the dry ones.
        LevelGlide effects = *level;
        effects.apply(fx, nfx, len);
        level->apply(out, nout, len);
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

void SynthEngine::songsEnded()
{
    // A song may go away while an earlier one reports.
    for (SynthSong* song : std::vector(m_songs))
        if (std::find(m_songs.begin(), m_songs.end(), song) != m_songs.end())
            song->deliverEnd();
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
    std::vector<SynthSong*> playing;
    {
        std::lock_guard lock(m_mutex);
        playing.swap(m_playing);
    }
    const EMCIDeviceError why(m_output->failureText());
    stopOutput();
    for (SynthSong* song : playing)
        if (std::find(m_songs.begin(), m_songs.end(), song) != m_songs.end())
            song->fail(why);
}

void SynthEngine::stopOutput()
{
    // Never with the mutex held: the audio thread needs it to finish its last period.
    m_output->stop();
}
