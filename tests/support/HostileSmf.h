#pragma once

#include <QByteArray>

// Standard MIDI Files that pass the loader's first look but carry one hostile trait each.
// Unless said otherwise: format 1, 480 ticks per quarter note, 120 bpm, program 0.
namespace HostileSmf {
// One note of noteTicks under a tempo of usPerQuarter (0 and 0xFFFFFF are the extremes).
QByteArray tempo(quint32 usPerQuarter, int noteTicks);
// A track whose stated length runs past the end of the file.
QByteArray trackPastEnd();
// A track whose first event is data with no status byte before it.
QByteArray runningStatusAtStart();
// count tracks; the first plays one short note, the others only end.
QByteArray manyTracks(int count);
// events note-ons at one tick (running status, keys and channels cycling), all released
// at once a moment later.
QByteArray noteFlood(int events);
// Nothing but silence for ms milliseconds.
QByteArray silence(qint64 ms);
// A SysEx message of the given size before one short note.
QByteArray sysEx(int bytes);
} // namespace HostileSmf
