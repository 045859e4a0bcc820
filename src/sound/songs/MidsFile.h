#pragma once

#include <QByteArray>
#include <QString>

// RIFF MIDS (.mds, .mids): the blocks Windows' MIDI stream API plays, each a run of events of
// a delta time, an optional stream id and one 32-bit event; the time format in "fmt ", the
// song's name in LIST INFO INAM.
bool looksLikeMids(const QByteArray& file);
// The stream as a Standard MIDI File named as the song, or empty with error set to the text
// for the user.
QByteArray midsToSmf(const QByteArray& file, QString* error);
