#include "SynthEngine.h"

#include "AudioOutput.h"
#include "FluidSynthDevice.h"
#include "LoudnessEstimate.h"
#include "LoudnessMeter.h"
#include "SmfFile.h"
#include "SongSounds.h"
#include "SoundFontLoader.h"
#include "SynthRender.h"
#include "SynthSong.h"
#include "SynthTearDown.h"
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
    m_sounds->AheadHeld = [this] { tryCue(); };
    // The audio thread adds the cued song to the playing ones: no allocation there.
    m_playing.reserve(16);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleGraceMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { goIdle(); });
    m_reapTimer.setSingleShot(true);
    connect(&m_reapTimer, &QTimer::timeout, this, [this] { reap(); });
    m_levelWaitTimer.setSingleShot(true);
    connect(&m_levelWaitTimer, &QTimer::timeout, this, [this] {
        m_levelWaitedOut = m_levelWaitPath;
        levelWaitOver();
    });
    m_volumeSave.setSingleShot(true);
    m_volumeSave.setInterval(1000);
    connect(&m_volumeSave, &QTimer::timeout, this, [this] { saveVolume(); });
}

SynthEngine::~SynthEngine()
{
    if (m_volumeSave.isActive())
        saveVolume();
    m_cue.reset(); // while the output it may play on is there
    // Returns once no render runs, nor will: what follows may free what a render reads.
    AudioOutput::letGoAtExit(std::move(m_output));
    m_loader.reset();
    // Songs and samples go back to the system with the process: the end does not wait for
    // them to be freed one by one.
    std::thread([players = std::move(m_retired), clock = std::move(m_clock), synth = m_synth,
                 settings = m_settings]() mutable {
        for (fluid_player_t* p : players)
            delete_fluid_player(p);
        clock.reset();
        deleteSynth(synth, settings);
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
    if (m_levelWaiter == song)
        m_levelWaiter = nullptr;
}

void SynthEngine::addPlaying(SynthSong* song, const QByteArray& songPath)
{
    resetFade(); // a song that starts is heard whole
    // At its own gain from its first note (the tails of the song before ring on at it).
    m_levelSong = songPath;
    m_voiceLevels.songStarts(levelOf(songPath));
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
    dropCue();
    m_expectedNext.clear();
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
    m_expectedNext = songPath;
    if (songPath != m_cuePath) {
        dropCue();
        m_cuePath = songPath;
        QString error;
        m_cueSmf = loadStandardMidiFile(songPath, &error);
    }
    m_sounds->readAhead(songPath);
    askLevel(songPath, false);
    tryCue();
}

void SynthEngine::tryCue()
{
    // Made once its sounds are all held: holding them here would read them on this thread.
    if (m_cue || m_cueSmf.isEmpty() || !m_synth)
        return;
    const int key = m_sounds->heldWhole(m_cueSmf);
    if (key < 0)
        return;
    std::lock_guard lock(m_mutex);
    if (m_playing.empty())
        return; // a cue follows a song that plays
    m_cue = std::make_unique<FluidSynthDevice>();
    m_cue->openAsCue(m_cuePath, m_cueSmf, key);
    m_cueShowing = m_sounds->showing(key);
    m_cueLevel = levelOf(m_cuePath);
    m_cueArmed = m_cue.get();
}

std::unique_ptr<MidiDevice> SynthEngine::takeCue(const QByteArray& songPath)
{
    if (!m_cue || songPath != m_cuePath)
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_cueArmed = nullptr; // started already, or started by the media player
    }
    m_cuePath.clear();
    m_cueSmf.clear();
    return std::move(m_cue);
}

void SynthEngine::dropCue()
{
    m_cuePath.clear();
    m_cueSmf.clear();
    if (!m_cue)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_cueArmed = nullptr;
    }
    m_cue.reset(); // silences it if it had started
}

int SynthEngine::cueTaken(const QByteArray& songPath, const QByteArray& smf, bool started)
{
    // What opening the song would have done.
    songOpened(songPath);
    const int key = holdSong(smf);
    if (!started)
        return key;
    m_levelSong = songPath;
    const float level = levelOf(songPath);
    // Measured since it was cued; an estimate come since is too late to change it.
    const bool glide = m_levels.contains(songPath);
    std::lock_guard lock(m_mutex);
    m_sounds->show(key); // what the audio thread showed, now known to SongSounds too
    if (glide && level != m_voiceLevels.target())
        m_voiceLevels.glideTo(level);
    return key;
}

void SynthEngine::wakeForEnds()
{
    m_endWake->wake();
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
    // Block by block, however long the driver's period: a song that runs out is followed by the
    // cued one at the next block.
    constexpr int kMostBuffers = 32;
    if (nfx > kMostBuffers || nout > kMostBuffers)
        return FLUID_FAILED;
    float* blockFx[kMostBuffers];
    float* blockOut[kMostBuffers];
    int result = FLUID_OK;
    for (int at = 0; at < len && result == FLUID_OK; at += m_blockFrames) {
        const int frames = std::min(m_blockFrames, len - at);
        for (int i = 0; i < nfx; ++i)
            blockFx[i] = fx[i] + at;
        for (int i = 0; i < nout; ++i)
            blockOut[i] = out[i] + at;
        m_voiceLevels.beforeBlock(frames);
        result = synthesize(m_synth, frames, nfx, blockFx, nout, blockOut);
        m_clock->advance(frames); // the songs' events, heard from the next block
        m_gains.applyToBlock(nfx, blockFx, nout, blockOut, frames);
        afterBlock(frames);
    }
    m_gains.limit(nout, out, len);
    return result;
}

void SynthEngine::afterBlock(int frames)
{
    // Real-time: the end is only marked and the user-interface thread woken.
    const double blockMs = 1000.0 * frames / m_rate;
    bool ended = false;
    for (auto it = m_playing.begin(); it != m_playing.end();) {
        if ((*it)->markEnd(blockMs)) {
            it = m_playing.erase(it);
            ended = true;
        } else {
            ++it;
        }
    }
    if (!ended)
        return;
    if (m_playing.empty() && m_cueArmed) {
        // As FluidSynth's own playlist goes from one file to the next, a block later at most.
        for (const auto& [id, offset] : m_cueShowing)
            fluid_synth_set_bank_offset(m_synth, id, offset);
        SynthSong* next = std::exchange(m_cueArmed, nullptr);
        next->startCued();
        m_playing.push_back(next);
        m_gains.resetFade();
        m_voiceLevels.songStarts(m_cueLevel);
    }
    m_endWake->wake();
}

void SynthEngine::eventPlayed(fluid_midi_event_t* event)
{
    if (fluid_midi_event_get_type(event) == 0x90 && fluid_midi_event_get_velocity(event) > 0)
        m_voiceLevels.voicesStarted();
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
