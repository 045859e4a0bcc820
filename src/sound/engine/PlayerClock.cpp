/*
 * Keeps time for a file player by running a synthesizer whose sound is thrown away: the player's
 * ticks follow the frames processed here, not the wall clock.
 */
#include "PlayerClock.h"

#include "SynthTearDown.h"

PlayerClock::PlayerClock(double sampleRate)
{
    m_settings = new_fluid_settings();
    fluid_settings_setnum(m_settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(m_settings, "synth.midi-channels", 16);
    fluid_settings_setint(m_settings, "synth.reverb.active", 0);
    fluid_settings_setint(m_settings, "synth.chorus.active", 0);
    fluid_settings_setint(m_settings, "synth.polyphony", 1);
    // Songs start from the state the sounding synthesizer is given; this one has no sound.
    fluid_settings_setint(m_settings, "player.reset-synth", 0);
    m_synth = new_fluid_synth(m_settings);
}

PlayerClock::~PlayerClock()
{
    deleteSynth(m_synth, m_settings);
}

void PlayerClock::advance(int frames)
{
    // With no buffers to fill, the call still moves the synthesizer's sample count on, which
    // drives the player.
    if (m_synth)
        fluid_synth_process(m_synth, frames, 0, nullptr, 0, nullptr);
}
