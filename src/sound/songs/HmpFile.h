#pragma once

#include <QByteArray>
#include <QString>

// Human Machine Interfaces' songs: HMP ("HMIMIDIP", deltas as little-endian groups of seven
// bits ended by a set top bit, a clock of so many ticks a second) and HMI
// ("HMI-MIDISONG061595", a track directory, Standard MIDI deltas, notes with durations).
// Their loops (controllers 110 and 111, 116 and 117) and backward branches (to a place of
// controller 108 or 113 from controller 109 or 114) come out as controllers 116 and 117.
bool looksLikeHmp(const QByteArray& file);
bool looksLikeHmi(const QByteArray& file);
// All tracks merged into a Standard MIDI File, or empty with error set to the text for the user.
QByteArray hmpToSmf(const QByteArray& file, QString* error);
QByteArray hmiToSmf(const QByteArray& file, QString* error);
