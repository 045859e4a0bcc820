#pragma once

#include <utility>
#include <vector>

// A preset of a SoundFont as a song chooses it: its bank (128 for the percussion kits) and
// program.
struct Preset
{
    int bank;
    int program;
    bool operator==(const Preset&) const = default;
};

// The notes played on one preset, as FluidSynth picks the zones of a note by them: a key and a
// velocity, each 0 to 127.
struct PresetNotes
{
    int bank = 0;
    int program = 0;
    std::vector<std::pair<int, int>> notes; // (key, velocity), each once
};
