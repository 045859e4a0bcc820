#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

// Stretches of a song measured after its start, for a quick estimate of its loudness: count of
// them spread evenly over the song and loudest more where its notes are loudest, each of
// seconds measured after warmUp seconds that are not (the player skips there, cutting the
// notes that sound).
struct SongExcerpts
{
    int count = 0;
    double seconds = 0;
    double warmUp = 0;
    int loudest = 0;
};

// Where a Standard MIDI File's notes are loudest, read from its events, not rendered: the ticks
// to skip to (warmUp seconds before each stretch) for up to `excerpts.loudest` stretches of
// `excerpts.seconds`, none skipped to within the first `after` seconds nor overlapping another,
// in ascending order. A note counts from its start to its end (at most 1.5 s) at the level its
// velocity, channel volume and expression give it on the General MIDI curve (40 dB per decade
// of each), channels of every port taken as one; the song's sounds are not looked at, so a loud
// stretch of soft sounds can be missed. Empty for a song with no notes, or one that
// loadSongFile would not give (timed in frames a second, or no Standard MIDI File).
std::vector<qint64> loudestStretches(const QByteArray& smf, const SongExcerpts& excerpts,
                                     double after);

// Every stretch a song's estimate skips to, in ascending order: the even ones over its
// totalTicks and those of loudestStretches before it.
std::vector<qint64> excerptTicks(const QByteArray& smf, const SongExcerpts& excerpts,
                                 qint64 totalTicks, double after);
