#pragma once

#include "SongExcerpts.h"

#include <QByteArray>
#include <functional>
#include <limits>
#include <optional>

struct LoadedSynth;

// The integrated loudness (EBU R128, LUFS) of a song (a file loadSongFile gave)
// rendered offline on made, a synthesizer of the SoundFontLoader that sounds nowhere else: its
// channels set as a song's start sets them, the song's own SoundFont loaded for it and let go
// of after, reverb and chorus mixed in as every driver gets them, no limiter. Rendered through
// the musical end and a second of release, at most the first maxSeconds.
//
// With excerpts, its first maxSeconds and those stretches after them.
//
// NaN when the song renders silence (loudness is undefined); none when it cannot be rendered,
// or when cancelled() said so between two blocks. In the same pass, truePeak (when given) gets
// the song's true peak (ITU-R BS.1770's, oversampled), in dBTP: -inf for silence. Any thread;
// made is that thread's alone.
std::optional<double> songLoudness(const LoadedSynth& made, const QByteArray& smf,
                                   double maxSeconds, const std::function<bool()>& cancelled = {},
                                   double* truePeak = nullptr, const SongExcerpts& excerpts = {});

// The ceiling a song's gain never lifts its true peak over (dBTP): the output's limiter stays a
// guard that evening out does not lean on. Gains keep kPeakMargin under it: the voices' levels
// are set in steps of 0.1 dB, and the playing synthesizer's voices may fall a block apart from
// the measuring one's.
constexpr double kPeakCeiling = -1.0;
constexpr double kPeakMargin = 0.2;

// The gain (linear) that brings a song of that loudness to target, within what a listener takes
// for the same song: at most 12 dB up (a quiet song is not made to roar its noise floor) and
// 24 dB down, and never so far that its true peak (dBTP) passes kPeakCeiling. 1 for NaN: a
// silent song plays as a typical one.
float gainToTarget(double lufs, double target,
                   double truePeak = -std::numeric_limits<double>::infinity());
