#pragma once

#include "SmfPrograms.h"
#include "SoundFontSubset.h"

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

// The presets a song plays and its notes on each, as FluidSynth picks them: FluidSynth's own
// player plays the song on a synthesizer of the same settings whose SoundFont has the presets
// of the real one (presets, a list of (bank, program)) and sounds nothing, each preset noting
// the keys and velocities it is asked to play. Bank selects, the percussion channel, presets
// the SoundFont lacks and system exclusive messages come out as FluidSynth takes them.
//
// A note within a few milliseconds of its channel's program change is counted for both
// programs: which of the two FluidSynth takes can depend on the period it is played in.
// Nothing when the song does not end within maxMinutes of playing time.
std::optional<std::vector<PresetNotes>> songReach(const std::vector<std::pair<int, int>>& presets,
                                                  const QByteArray& smf, double sampleRate,
                                                  int maxMinutes = 60);

// A song's own SoundFont: its name (SoundFontIndex::subset, one user) and its presets. Nothing
// when songReach gives nothing.
struct SongSoundFont
{
    QByteArray name;
    std::vector<SmfProgram> presets;
};
std::optional<SongSoundFont> makeSongFont(const SoundFontIndex& index, const QByteArray& smf,
                                          double sampleRate);
