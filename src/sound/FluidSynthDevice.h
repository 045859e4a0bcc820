#pragma once

#include "MidiDevice.h"
#include "SynthSong.h"

#include <atomic>
#include <fluidsynth.h>

// A song on the process's synthesizer, played by a FluidSynth file player. The end of the song
// is its musical end: the player's tick reaching the song's last tick, not the player's own
// "done", which comes seconds later. A song opened or played while the SoundFont still loads
// waits for it and starts when it is there.
class FluidSynthDevice : public MidiDevice, private SynthSong
{
public:
    FluidSynthDevice();
    ~FluidSynthDevice() override;
    void open(const QByteArray& path) override;
    void play(Ended ended) override;
    void stop() override;
    void close() override;
    bool atEnd() const override;
    void rewind() override;

private:
    // What the engine asks of its songs (SynthSong).
    void synthReady() override;
    void synthGone() override;
    void restart() override;
    void deliverEnd() override;
    void fail(const EMCIDeviceError& why) override;
    bool waiting() const override { return m_waiting; }
    bool markEnd(double nextPeriodMs) override;

    bool endsWithin(double ms) const;

    void start();        // mutex not held: output, channels, player
    void makePlayer();   // with the engine's mutex held
    void deletePlayer(); // likewise
    static int onTick(void* data, int tick);

    QByteArray m_song;
    int m_sounds = -1; // what the engine holds for it (SynthEngine::holdSong)
    fluid_player_t* m_player = nullptr;
    Ended m_ended;          // user-interface thread only
    bool m_waiting = false; // to play once the synthesizer is there
    int m_division = 0;     // ticks a quarter note
    int m_totalTicks = -1;
    bool m_reachedEnd = false;
    bool m_atEnd = false;
    std::atomic<bool> m_endMarked = false;
};
