#include "FluidSynthDevice.h"

#include "DeviceErrors.h"
#include "Exception.h"
#include "SmfFile.h"
#include "SongFile.h"
#include "SynthEngine.h"

FluidSynthDevice::FluidSynthDevice()
{
    SynthEngine::instance().addSong(this);
}

FluidSynthDevice::~FluidSynthDevice()
{
    close();
    SynthEngine::instance().removeSong(this);
}

void FluidSynthDevice::open(const QByteArray& path)
{
    close();
    QString error;
    QByteArray song = loadSongFile(path, &error);
    if (song.isEmpty())
        throw EMCIDeviceError(error, EMCIDeviceError::OfTheSong);
    SynthEngine& engine = SynthEngine::instance();
    engine.requireSynth();
    engine.songOpened(path);
    // The loader takes metrical time only: the header's division is ticks a quarter note.
    m_division = (quint8(song[12]) << 8) | quint8(song[13]);
    if (const std::optional<SongLoop> loop = findSongLoop(song))
        m_loop.emplace(*loop);
    else
        m_loop.reset();
    m_song = std::move(song);
    m_path = path;
    m_atEnd = false;
    if (!engine.synth())
        return; // the player is made when the SoundFont is there
    try {
        engine.ensureOutput();
    } catch (...) {
        m_song.clear();
        throw;
    }
    m_sounds = engine.holdSong(m_song);
    if (m_sounds < 0) {
        // FluidSynth took the file but could not play it through: nothing would sound. Unless
        // the SoundFont went away: then it plays once the one in its place is there.
        const bool waits = engine.replaceGoneSoundFont();
        if (waits)
            return;
        m_song.clear();
        throw EMCIDeviceError(MciText::Unknown, EMCIDeviceError::OfTheSong);
    }
    std::lock_guard lock(engine.mutex());
    makePlayer();
}

void FluidSynthDevice::openAsCue(const QByteArray& path, const QByteArray& smf, int soundsKey)
{
    m_division = (quint8(smf[12]) << 8) | quint8(smf[13]);
    if (const std::optional<SongLoop> loop = findSongLoop(smf))
        m_loop.emplace(*loop);
    else
        m_loop.reset();
    m_song = smf;
    m_path = path;
    m_sounds = soundsKey;
    m_cued = true;
    makePlayer(); // the engine's mutex is held
}

void FluidSynthDevice::makePlayer()
{
    deletePlayer();
    SynthEngine& engine = SynthEngine::instance();
    m_player = new_fluid_player(engine.playerClock());
    fluid_player_add_mem(m_player, m_song.constData(), size_t(m_song.size()));
    fluid_player_set_tick_callback(m_player, &FluidSynthDevice::onTick, this);
    fluid_player_set_playback_callback(m_player, &FluidSynthDevice::onEvent, this);
    m_totalTicks = -1;
    m_reachedEnd = false;
    m_atEnd = false;
    m_fromCue = false;
    if (m_loop)
        m_loop->reset();
}

void FluidSynthDevice::deletePlayer()
{
    SynthEngine& engine = SynthEngine::instance();
    engine.removePlaying(this);
    m_endMarked = false;
    if (m_loop && m_loop->fadeBegun())
        engine.resetFade();
    if (m_player) {
        // A song cut short falls silent, as at a stop; one at its end leaves its releases.
        if (!m_reachedEnd && fluid_player_get_status(m_player) == FLUID_PLAYER_PLAYING)
            fluid_synth_all_sounds_off(engine.synth(), -1);
        engine.retire(m_player);
    }
    m_player = nullptr;
}

int FluidSynthDevice::onEvent(void* data, fluid_midi_event_t* event)
{
    auto* self = static_cast<FluidSynthDevice*>(data);
    SynthEngine& engine = SynthEngine::instance();
    const int result = self->m_module.pass(engine.synth(), event);
    engine.eventPlayed(event);
    return result;
}

int FluidSynthDevice::onTick(void* data, int tick)
{
    auto* self = static_cast<FluidSynthDevice*>(data);
    // A seek's events all come in the block before the tick is told.
    self->m_module.replayDone();
    // The total walks every track, so it is counted once, when the song has been loaded.
    if (self->m_totalTicks < 0)
        self->m_totalTicks = fluid_player_get_total_ticks(self->m_player);
    // A song whose loop goes on does not end at its last tick: it jumps back.
    if (self->m_loop && !self->m_loop->over())
        self->onLoopTick(tick);
    else if (tick >= self->m_totalTicks && !std::exchange(self->m_reachedEnd, true))
        releaseEndPedals(SynthEngine::instance().synth());
    return FLUID_OK;
}

void FluidSynthDevice::onLoopTick(int tick)
{
    // The jump is asked for when the loop may end within the next block: the player makes it
    // at that block's start, so nothing of what follows the loop is played, and at most a
    // block of the loop's end goes unheard. The player counts whole milliseconds, rounded: a
    // block may take it a millisecond further.
    SynthEngine& engine = SynthEngine::instance();
    const double msPerTick = fluid_player_get_midi_tempo(m_player) / 1000.0 / m_division;
    const double blockMs =
        fluid_synth_get_internal_bufsize(engine.synth()) * 1000.0 / engine.sampleRate();
    if (!m_loop->endsWithin(tick, (blockMs + 1.0) / msPerTick))
        return;
    if (m_loop->reachEnd(engine.loopPlay()) == LoopPasses::AtEnd::JumpBack) {
        fluid_player_seek(m_player, int(m_loop->loop().startTick));
        m_module.replayFromStart();
    } else if (m_loop->loop().endTick < m_totalTicks)
        fluid_player_stop(m_player); // what follows the loop is not played
}

void FluidSynthDevice::finishLoop()
{
    // Nothing of the song may ring on into the next, which plays at full gain.
    m_loop->end();
    m_reachedEnd = true;
    fluid_player_stop(m_player);
    fluid_synth_all_sounds_off(SynthEngine::instance().synth(), -1);
}

bool FluidSynthDevice::markEnd(double blockMs)
{
    if (m_loop && m_loop->fading()) {
        if (const std::optional<float> gain = m_loop->fadeAfter(blockMs)) {
            SynthEngine::instance().fadeTo(*gain);
            return false;
        }
        finishLoop();
    }
    // A song whose loop goes on ends at no tick of its own.
    if (!m_reachedEnd && fluid_player_get_status(m_player) != FLUID_PLAYER_DONE)
        return false;
    m_reachedEnd = true;
    m_atEnd = true;
    // A player stopped at its loop's end releases every channel at its next block, the next
    // song's notes too: a song that has run out sends nothing more.
    fluid_player_set_playback_callback(
        m_player, [](void*, fluid_midi_event_t*) { return int(FLUID_OK); }, nullptr);
    m_endMarked.store(true, std::memory_order_release);
    return true;
}

void FluidSynthDevice::startCued()
{
    SynthEngine& engine = SynthEngine::instance();
    m_module.start(engine.synth());
    fluid_player_play(m_player);
    m_fromCue = true;
}

void FluidSynthDevice::deliverEnd()
{
    // A cued song that ran out before the media player took it keeps its end for it.
    if (!m_ended || !m_endMarked.exchange(false, std::memory_order_acquire))
        return;
    if (auto ended = std::move(m_ended)) {
        m_ended = nullptr;
        ended(std::nullopt);
    }
}

void FluidSynthDevice::fail(const EMCIDeviceError& why)
{
    m_waiting = false;
    m_levelWait = false;
    if (auto ended = std::move(m_ended)) {
        m_ended = nullptr;
        ended(why);
    }
}

void FluidSynthDevice::play(Ended ended)
{
    m_ended = std::move(ended);
    if (m_song.isEmpty())
        return;
    SynthEngine& engine = SynthEngine::instance();
    bool fromCue;
    {
        std::lock_guard lock(engine.mutex());
        fromCue = std::exchange(m_fromCue, false);
    }
    if (std::exchange(m_cued, false))
        m_sounds = engine.cueTaken(m_path, m_song, fromCue);
    if (fromCue) {
        // Playing since the song before ran out: only listened to from now on.
        if (m_endMarked.load(std::memory_order_acquire))
            engine.wakeForEnds();
        return;
    }
    if (!SynthEngine::instance().synth()) {
        m_waiting = true;
        return;
    }
    start();
}

void FluidSynthDevice::start()
{
    SynthEngine& engine = SynthEngine::instance();
    engine.dropCue(); // another song than the one cued plays now
    engine.ensureOutput();
    // Songs opened since may have let go of what this one plays with.
    if (!engine.holdsSong(m_sounds))
        m_sounds = engine.holdSong(m_song);
    if (m_sounds < 0 && engine.replaceGoneSoundFont()) {
        m_waiting = true;
        return;
    }
    if (m_sounds < 0)
        throw EMCIDeviceError(MciText::Unknown, EMCIDeviceError::OfTheSong);
    if (!engine.levelReadyFor(this, m_path)) {
        m_levelWait = true;
        return;
    }
    std::lock_guard lock(engine.mutex());
    if (!m_player)
        makePlayer();
    m_endMarked = false;
    engine.showSong(m_sounds);
    m_module.start(engine.synth());
    fluid_player_play(m_player);
    engine.addPlaying(this, m_path);
}

void FluidSynthDevice::synthReady()
{
    if (m_song.isEmpty())
        return;
    SynthEngine& engine = SynthEngine::instance();
    m_sounds = engine.holdSong(m_song);
    try {
        if (m_sounds < 0 && engine.replaceGoneSoundFont())
            return;
    } catch (const EMCIDeviceError& e) {
        fail(e);
        return;
    }
    if (m_sounds < 0) {
        fail(EMCIDeviceError(MciText::Unknown, EMCIDeviceError::OfTheSong));
        return;
    }
    {
        std::lock_guard lock(engine.mutex());
        makePlayer();
    }
    if (!m_waiting)
        return;
    m_waiting = false;
    try {
        start();
    } catch (const EMCIDeviceError& e) {
        fail(e);
    }
}

void FluidSynthDevice::levelKnown()
{
    if (!std::exchange(m_levelWait, false))
        return;
    try {
        start();
    } catch (const EMCIDeviceError& e) {
        fail(e);
    }
}

void FluidSynthDevice::synthGone()
{
    // A song that plays starts again from its beginning on the synthesizer that comes.
    const bool wasPlaying = m_player && m_ended;
    if (m_player)
        delete_fluid_player(m_player);
    m_player = nullptr;
    m_endMarked = false;
    m_waiting = m_waiting || wasPlaying || std::exchange(m_levelWait, false);
}

void FluidSynthDevice::restart()
{
    if (!m_player || !m_ended)
        return;
    {
        std::lock_guard lock(SynthEngine::instance().mutex());
        makePlayer();
    }
    try {
        start();
    } catch (const EMCIDeviceError& e) {
        fail(e);
    }
}

void FluidSynthDevice::stop()
{
    m_waiting = false;
    m_levelWait = false;
    m_ended = nullptr;
    SynthEngine& engine = SynthEngine::instance();
    // The song cued may already have followed this one: a stop silences it too.
    engine.dropCue();
    if (!m_player)
        return;
    {
        std::lock_guard lock(engine.mutex());
        engine.removePlaying(this);
        m_endMarked = false;
        fluid_player_stop(m_player);
        fluid_synth_all_sounds_off(engine.synth(), -1);
    }
    engine.scheduleIdle();
}

void FluidSynthDevice::close()
{
    m_waiting = false;
    m_levelWait = false;
    m_ended = nullptr;
    if (m_player) {
        SynthEngine& engine = SynthEngine::instance();
        {
            std::lock_guard lock(engine.mutex());
            deletePlayer();
        }
        engine.scheduleIdle();
    }
    m_song.clear();
    m_sounds = -1;
}

bool FluidSynthDevice::atEnd() const
{
    std::lock_guard lock(SynthEngine::instance().mutex());
    return m_atEnd;
}

void FluidSynthDevice::rewind()
{
    std::lock_guard lock(SynthEngine::instance().mutex());
    // A cued song that ran out before it was taken reports its end; it does not play again.
    if (m_player && !m_fromCue)
        makePlayer();
}
