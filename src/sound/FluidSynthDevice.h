#pragma once

#include "MidiDevice.h"
#include "SmfPrograms.h"

#include <atomic>
#include <fluidsynth.h>
#include <vector>

// A song on the process's synthesizer, played by a FluidSynth file player. The end of the song
// is its musical end: the player's tick reaching the song's last tick, not the player's own
// "done", which comes seconds later. A song opened or played while the SoundFont still loads
// waits for it and starts when it is there.
class FluidSynthDevice : public MidiDevice
{
public:
    FluidSynthDevice();
    ~FluidSynthDevice() override;
    void open(const QByteArray& path) override;
    void play(std::function<void(bool failed)> ended) override;
    void stop() override;
    void close() override;
    bool atEnd() const override;
    void rewind() override;

private:
    friend class SynthEngine;
    // From the engine, on the user-interface thread.
    void synthReady(); // the song gets its player; a play that waited starts
    void synthGone();  // with the engine's mutex held: the player goes with the synthesizer
    void restart();    // a song that plays starts again, on another output
    void deliverEnd(); // reports an end the audio thread marked
    void fail();       // the song cannot be played after all: reports the failure
    // Audio thread, mutex held, after a period: true when the song has just run out, or will
    // by the end of the next period.
    bool markEnd(double nextPeriodMs);
    bool endsWithin(double ms) const;

    void start();        // mutex not held: output, channels, player
    void makePlayer();   // with the engine's mutex held
    void deletePlayer(); // likewise
    static int onTick(void* data, int tick);

    QByteArray m_song;
    std::vector<SmfProgram> m_programs;
    int m_songFont = -1; // its own SoundFont (SynthEngine::holdSong)
    fluid_player_t* m_player = nullptr;
    std::function<void(bool)> m_ended; // user-interface thread only
    bool m_waiting = false;            // to play once the synthesizer is there
    int m_division = 0;                // ticks a quarter note
    int m_totalTicks = -1;
    bool m_reachedEnd = false;
    bool m_atEnd = false;
    std::atomic<bool> m_endMarked = false;
};
