#pragma once

#include <QByteArray>
#include <QString>

// Reads a song file and checks that it is a whole Standard MIDI File (a RIFF "RMID" file is
// unwrapped). On success returns the SMF bytes; otherwise sets error to the text for the user.
QByteArray loadStandardMidiFile(const QByteArray& path, QString* error);
// The same checks on a file's bytes already read.
QByteArray checkStandardMidiFile(const QByteArray& file, QString* error);

// How long a song that loadStandardMidiFile accepted lasts, in microseconds, following its
// tempo changes to its last event.
qint64 standardMidiFileLengthUs(const QByteArray& smf);
