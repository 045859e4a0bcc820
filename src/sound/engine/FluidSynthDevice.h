#pragma once

#include "LoopPasses.h"
#include "MidiDevice.h"
#include "ModuleMessages.h"
#include "SmfFile.h"
#include "SynthSong.h"

#include <atomic>
#include <fluidsynth.h>
#include <optional>

// A song on the process's synthesizer, played by a FluidSynth file player. The end of the song
// is its musical end: the player's tick reaching the song's last tick, not the player's own
// "done", which comes seconds later. A song opened or played while the SoundFont still loads
// waits for it and starts when it is there; one not yet measured, for the estimate of its level.
//
// A song may also be cued by the engine: opened ahead, and started by the audio thread where
// the song before runs out; the media player then takes it as it is (play only listens).
//
// A song with a loop (findSongLoop) plays its intro, then the loop's passes, then fades out
// over one more and ends (SynthEngine::loopPlay); it loops for ever while repeated. Each jump
// back is asked for one synthesizer block (64 frames) before the loop's end and made by the
// player at its next block, which sends the channels' state as it stood at the loop's start.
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
    friend class SynthEngine; // which cues it, and sees it as a SynthSong

    // As the engine cues the song at path (smf, its bytes, accepted already), with what it
    // holds for it (soundsKey): its player made, to be started by the audio thread.
    void openAsCue(const QByteArray& path, const QByteArray& smf, int soundsKey);

    // What the engine asks of its songs (SynthSong).
    void synthReady() override;
    void synthGone() override;
    void restart() override;
    void deliverEnd() override;
    void fail(const EMCIDeviceError& why) override;
    bool waiting() const override { return m_waiting; }
    void levelKnown() override;
    bool markEnd(double blockMs) override;
    void startCued() override;

    void onLoopTick(int tick); // audio thread
    void finishLoop();         // with the engine's mutex held

    void start();        // mutex not held: output, channels, player
    void makePlayer();   // with the engine's mutex held
    void deletePlayer(); // likewise
    static int onTick(void* data, int tick);
    static int onEvent(void* data, fluid_midi_event_t* event); // audio thread

    QByteArray m_song;
    QByteArray m_path;
    int m_sounds = -1; // what the engine holds for it (SynthEngine::holdSong)
    fluid_player_t* m_player = nullptr;
    Ended m_ended;            // user-interface thread only
    bool m_waiting = false;   // to play once the synthesizer is there
    bool m_levelWait = false; // to play once its level is known (SynthEngine::levelReadyFor)
    int m_division = 0;       // ticks a quarter note
    int m_totalTicks = -1;
    bool m_reachedEnd = false;
    bool m_atEnd = false;
    bool m_cued = false;    // opened by the engine, not yet played by the media player
    bool m_fromCue = false; // started by the audio thread, not yet played by the media player
    std::atomic<bool> m_endMarked = false;
    // The loop, and how far it has come (audio thread, or the engine's mutex held).
    std::optional<LoopPasses> m_loop;
    // The module the song was written for, as its messages set it up (audio thread, or the
    // engine's mutex held).
    ModuleMessages m_module;
};
