#pragma once

#include <QByteArray>
#include <vector>

// A program a song chooses: its bank (128 for the percussion channel's kits) and number.
struct SmfProgram
{
    int bank;
    int program;
    bool operator==(const SmfProgram&) const = default;
};

// The programs a Standard MIDI File chooses anywhere, each once, in the order first met: the
// default piano and standard kit, then every program change under the bank selected at the
// time (MSB, as FluidSynth takes it). Reads at most maxPrograms; a damaged track is read up to
// the damage.
std::vector<SmfProgram> programsUsed(const QByteArray& smf, size_t maxPrograms = 128);
