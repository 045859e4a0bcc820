#pragma once

#include "Preset.h"

#include <QByteArray>
#include <optional>
#include <vector>

class SoundFontIndex;

// The presets a song plays and its notes on each, as FluidSynth picks them: FluidSynth's own
// player plays the song on a synthesizer of the same settings whose SoundFont has the presets
// of the real one and sounds nothing, each preset noting the keys and velocities it is asked to
// play. Bank selects in any track, the percussion channel, presets the SoundFont lacks (the
// ones FluidSynth plays instead), GS and GM messages and resets come out as FluidSynth takes
// them.
//
// A note within a few milliseconds of its channel's program change is counted for both
// programs: which of the two FluidSynth takes can depend on the period it is played in. A song
// longer than maxMinutes (as its file says, or as it plays) is played up to there and the rest
// skipped through, every event but the notes: each preset in use from then on counts with
// every note. Nothing only when FluidSynth's player does not take the song.
//
// presets: every preset of the SoundFont, as (bank, program). Any thread.
std::optional<std::vector<PresetNotes>> songReach(const std::vector<Preset>& presets,
                                                  const QByteArray& smf, double sampleRate,
                                                  int maxMinutes = 60);

// What a song plays with: a SoundFont of its own made of the file index was read from (its
// name, with one user: SoundFontFiles) and its presets. Nothing when songReach gives nothing.
struct SongSoundFont
{
    QByteArray name;
    std::vector<Preset> presets;
};
std::optional<SongSoundFont> makeSongFont(const SoundFontIndex& index, const QByteArray& smf,
                                          double sampleRate);
