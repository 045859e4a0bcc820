#pragma once

#include <QByteArray>
#include <QString>

// Miles' eXtended MIDI (.xmi): IFF chunks, an optional XDIR form and a CAT of XMID forms, each
// one sequence whose EVNT chunk holds the events. Notes carry their durations, intervals are
// sums of bytes below 0x80, and the clock is a fixed 120 Hz whatever the tempo events say.
bool looksLikeXmi(const QByteArray& file);
// The file's first sequence as a Standard MIDI File, or empty with error set to the text for
// the user.
QByteArray xmiToSmf(const QByteArray& file, QString* error);
