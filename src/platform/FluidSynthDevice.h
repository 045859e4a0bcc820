#pragma once

#include "MidiDevice.h"

#include <atomic>
#include <fluidsynth.h>

// A song on the process's synthesizer, played by a FluidSynth file player. The end of the song
// is its musical end: the player's tick reaching the song's last tick, not the player's own
// "done", which comes seconds later.
class FluidSynthDevice : public MidiDevice
{
public:
    FluidSynthDevice();
    ~FluidSynthDevice() override;
    void open(const QByteArray& path) override;
    void play(std::function<void()> ranOut) override;
    void stop() override;
    void close() override;
    bool atEnd() const override;
    void rewind() override;

private:
    friend class SynthEngine;
    void makePlayer();   // with the engine's mutex held
    void deletePlayer(); // likewise
    bool markEnd();      // audio thread, mutex held: true when the song has just run out
    void deliverEnd();   // user-interface thread: reports an end the audio thread marked
    static int onTick(void* data, int tick);

    QByteArray m_song;
    fluid_player_t* m_player = nullptr;
    std::function<void()> m_ranOut; // user-interface thread only
    std::atomic<bool> m_endMarked = false;
    int m_totalTicks = -1;
    bool m_reachedEnd = false;
    bool m_ended = false;
};
