#pragma once

#include <fluidsynth.h>

// The channels a Standard MIDI File plays on, on each of its ports.
constexpr int kSongChannels = 16;

// Puts every channel of synth as a new song expects them: every controller, the program (the
// piano; the standard kit on the percussion channel), channel 9 of each block of 16 alone a
// percussion channel, bank 0, no tuning and no mono mode, whatever the song before made of them.
// Notes it left on are released; release tails ring on. A synthesizer's channels have no program
// before this. Call with the synthesizer's renderer held off.
void resetSongChannels(fluid_synth_t* synth);
