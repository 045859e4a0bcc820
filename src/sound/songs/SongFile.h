#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every kind of song file the player plays, told apart by its content, not its name: Standard
// MIDI Files (RIFF RMID too), Miles XMI, id's MUS, HMI, HMP and RIFF MIDS. Each is turned into
// the Standard MIDI File the rest of the program plays.
enum class SongKind
{
    Unknown,
    Smf,
    Xmi,
    Mus,
    Hmp,
    Hmi,
    Mids
};
SongKind songKindOf(const QByteArray& file);

// Reads a song file of any kind and returns it as a Standard MIDI File; otherwise sets error to
// the text for the user (a file of none of these kinds is not a MIDI file).
QByteArray loadSongFile(const QByteArray& path, QString* error);
// The same on a file's bytes already read.
QByteArray checkSongFile(const QByteArray& file, QString* error);

// Whether a file's name ends in an extension of a song file (any case).
bool isSongFileName(const QString& name);
// Their patterns for a file dialog: "*.mid", "*.xmi", ...
QStringList songFilePatterns();

// The song's own title: the first track's name in a file loadSongFile gave, decoded as UTF-8,
// else as Shift-JIS, else as Latin-1; empty when it has none.
QString songTitle(const QByteArray& smf);
