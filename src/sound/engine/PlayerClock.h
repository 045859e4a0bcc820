#pragma once

#include <fluidsynth.h>

// A silent synthesizer of 16 channels that FluidSynth's file players run on, only to keep
// their time: the events they play go, through their playback callback, to the synthesizer
// that sounds, which has a channel block for each MIDI port. FluidSynth 2.3's player, as it
// stops or seeks, walks every channel of its own synthesizer through a list of 16, writing
// past its end on one with more.
//
// Advanced in step with the synthesizer that sounds, right after it, by the same frames each
// time: the two keep the same block boundaries, and the players' events for a block are heard
// from the sounding synthesizer's next block, as they were when the players ran inside its own
// render (what a callback there starts, FluidSynth mixes from the next block).
class PlayerClock
{
public:
    explicit PlayerClock(double sampleRate);
    ~PlayerClock();
    PlayerClock(const PlayerClock&) = delete;
    PlayerClock& operator=(const PlayerClock&) = delete;

    // What players are made on (new_fluid_player); none when it could not be made.
    fluid_synth_t* synth() const { return m_synth; }
    // Runs frames of time: the players' callbacks for them come now.
    void advance(int frames);

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};
