#pragma once

#include <QByteArray>
#include <QString>

// id's MUS (.mus): a header, then one stream of events at 140 ticks a second, with controller
// numbers of its own and channel 15 for the drums.
bool looksLikeMus(const QByteArray& file);
// The score as a Standard MIDI File, or empty with error set to the text for the user.
QByteArray musToSmf(const QByteArray& file, QString* error);
