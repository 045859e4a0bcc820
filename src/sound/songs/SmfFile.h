#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A song file's bytes: only a regular file of at most 256 MB is read, never waiting on a FIFO
// or a device. Otherwise sets error to the text for the user.
QByteArray readSongBytes(const QByteArray& path, QString* error);

// Reads a song file and checks that it is a whole Standard MIDI File (a RIFF "RMID" file is
// unwrapped). On success returns the SMF bytes (a file of format 2, whose tracks are sequences
// played one after another, made one track of format 0; a song that uses MIDI ports with its
// port marks, markSongPorts); otherwise sets error to the text for the user.
QByteArray loadStandardMidiFile(const QByteArray& path, QString* error);
// The same checks on a file's bytes already read.
QByteArray checkStandardMidiFile(const QByteArray& file, QString* error);

// How long a song that loadStandardMidiFile accepted lasts, in microseconds, following its
// tempo changes to its last event.
qint64 standardMidiFileLengthUs(const QByteArray& smf);

// The name of the first track of a song loadStandardMidiFile accepted (its first sequence or
// track name event), as its bytes; empty when it has none.
QByteArray standardMidiFileTrackName(const QByteArray& smf);

// The section of a song that game music repeats. A song marks it with controller 111 on any
// channel (the section runs from there to the song's end), with the marker events "loopStart"
// and "loopEnd" (in any case; a start with no end runs to the song's end), or with controllers
// 116 and 117 (a FOR and its NEXT on the same channel, nested ones counted; a FOR with no NEXT
// runs to the song's end). The first mark of a kind counts, and of the kinds the first start
// in the song; an end before the start, an end with no start, a section with no note in it or
// one shorter than kShortestLoopUs make no loop: the song plays through.
struct SongLoop
{
    qint64 startTick = 0;
    qint64 endTick = 0; // the first tick after the section
    qint64 startUs = 0; // the same in the song's time
    qint64 endUs = 0;
};
inline constexpr qint64 kShortestLoopUs = 100'000;
// A song that loadStandardMidiFile accepted: its loop, if it has one.
std::optional<SongLoop> findSongLoop(const QByteArray& smf);
