#include "SongChannels.h"

void resetSongChannels(fluid_synth_t* synth)
{
    // What a song's messages can change for the songs after it: a channel made a percussion
    // channel (GS, XG), the mono mode, a tuning. Each port's block of channels has its percussion
    // channel.
    const int channels = fluid_synth_count_midi_channels(synth);
    fluid_synth_reset_basic_channel(synth, -1);
    fluid_synth_set_basic_channel(synth, 0, FLUID_CHANNEL_MODE_OMNION_POLY, channels);
    for (int ch = 0; ch < channels; ++ch)
        fluid_synth_set_channel_type(
            synth, ch, ch % kSongChannels == 9 ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    for (int ch = 0; ch < channels; ++ch) {
        fluid_synth_cc(synth, ch, 64, 0);      // sustain off: held notes release
        fluid_synth_cc(synth, ch, 121, 0);     // all controllers
        fluid_synth_cc(synth, ch, 0, 0);       // bank
        fluid_synth_bank_select(synth, ch, 0); // a drum channel's too, were it made melodic
        fluid_synth_cc(synth, ch, 7, 100);     // volume
        fluid_synth_cc(synth, ch, 10, 64);     // pan
        fluid_synth_cc(synth, ch, 11, 127);    // expression
        fluid_synth_pitch_bend(synth, ch, 8192);
        fluid_synth_pitch_wheel_sens(synth, ch, 2);
        fluid_synth_program_change(synth, ch, 0);
        // A tuning a song chose (MIDI Tuning Standard messages, which FluidSynth takes).
        fluid_synth_deactivate_tuning(synth, ch, 0);
    }
    // Notes the last song left on (no note-off before its end) are released.
    fluid_synth_all_notes_off(synth, -1);
}
