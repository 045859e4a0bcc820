#pragma once

#include <QByteArray>
#include <QString>

// Reads a song file and checks that it is a whole Standard MIDI File (a RIFF "RMID" file is
// unwrapped). On success returns the SMF bytes; otherwise sets error to the text for the user.
QByteArray loadStandardMidiFile(const QByteArray& path, QString* error);
