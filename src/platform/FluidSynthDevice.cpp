/*
 * Plays one MIDI song, held in memory, through the shared synthesizer. open() loads the song and
 * builds a player, and play() starts it and lists the device with the engine. While it runs,
 * onTick() notes the last tick, markEnd() turns that into a mark, and deliverEnd() passes the mark
 * on to the caller's function. Players are built and deleted under the engine's mutex; the atomic
 * m_endMarked carries the end from one thread to the other.
 */
#include "FluidSynthDevice.h"

#include "Exception.h"
#include "SmfFile.h"
#include "SynthEngine.h"

FluidSynthDevice::FluidSynthDevice()
{
    SynthEngine::instance().addDevice(this);
}

FluidSynthDevice::~FluidSynthDevice()
{
    close();
    SynthEngine::instance().removeDevice(this);
}

void FluidSynthDevice::open(const QByteArray& path)
{
    close();
    QString error;
    // Loaded before the mutex is taken, so reading the file holds nobody up. On failure the device
    // stays closed, since close() has already run.
    QByteArray song = loadStandardMidiFile(path, &error);
    if (song.isEmpty())
        throw EMCIDeviceError(error);
    SynthEngine& engine = SynthEngine::instance();
    engine.ensureSynth();
    engine.ensureOutput();
    std::lock_guard lock(engine.mutex());
    m_song = std::move(song);
    makePlayer();
}

void FluidSynthDevice::makePlayer()
{
    // A fresh player starts at the first tick, which is how rewind() works too.
    deletePlayer();
    m_player = new_fluid_player(SynthEngine::instance().synth());
    fluid_player_add_mem(m_player, m_song.constData(), size_t(m_song.size()));
    fluid_player_set_tick_callback(m_player, &FluidSynthDevice::onTick, this);
    m_totalTicks = -1;
    m_reachedEnd = false;
    m_ended = false;
}

void FluidSynthDevice::deletePlayer()
{
    // markEnd() uses m_player without a null check, so a device without a player must not stay on
    // the engine's list.
    SynthEngine::instance().removePlaying(this);
    m_ranOut = nullptr;
    m_endMarked = false;
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
    }
    m_player = nullptr;
}

int FluidSynthDevice::onTick(void* data, int tick)
{
    auto* self = static_cast<FluidSynthDevice*>(data);
    // The total walks every track, so it is counted once, when the song has been loaded.
    if (self->m_totalTicks < 0)
        self->m_totalTicks = fluid_player_get_total_ticks(self->m_player);
    if (tick >= self->m_totalTicks)
        self->m_reachedEnd = true;
    return FLUID_OK;
}

bool FluidSynthDevice::markEnd()
{
    // The player's own "done" is the fallback for a song whose last tick was never seen.
    if (!m_reachedEnd && fluid_player_get_status(m_player) != FLUID_PLAYER_DONE)
        return false;
    m_ended = true;
    m_endMarked.store(true, std::memory_order_release);
    return true;
}

void FluidSynthDevice::deliverEnd()
{
    // The exchange clears the mark, so one end is reported once. A mark that stop() has cleared in
    // the meantime is not reported.
    if (!m_endMarked.exchange(false, std::memory_order_acquire))
        return;
    // Moved out before the call, so the function may call play() or close() without destroying
    // itself while it runs.
    if (auto ranOut = std::move(m_ranOut)) {
        m_ranOut = nullptr;
        ranOut();
    }
}

void FluidSynthDevice::play(std::function<void()> ranOut)
{
    SynthEngine& engine = SynthEngine::instance();
    if (!m_player)
        return;
    engine.ensureOutput();
    m_ranOut = std::move(ranOut);
    std::lock_guard lock(engine.mutex());
    m_endMarked = false;
    fluid_player_play(m_player);
    engine.addPlaying(this);
}

void FluidSynthDevice::stop()
{
    if (!m_player)
        return;
    SynthEngine& engine = SynthEngine::instance();
    {
        std::lock_guard lock(engine.mutex());
        engine.removePlaying(this);
        m_ranOut = nullptr;
        m_endMarked = false;
        fluid_player_stop(m_player);
        // Channel -1 silences all channels at once; stopping the player alone would leave held
        // notes sounding.
        fluid_synth_all_sounds_off(engine.synth(), -1);
    }
    engine.scheduleIdle();
}

void FluidSynthDevice::close()
{
    if (!m_player)
        return;
    SynthEngine& engine = SynthEngine::instance();
    {
        std::lock_guard lock(engine.mutex());
        deletePlayer();
        m_song.clear();
    }
    engine.scheduleIdle();
}

bool FluidSynthDevice::atEnd() const
{
    std::lock_guard lock(SynthEngine::instance().mutex());
    return m_ended;
}

void FluidSynthDevice::rewind()
{
    std::lock_guard lock(SynthEngine::instance().mutex());
    if (m_player)
        makePlayer();
}
