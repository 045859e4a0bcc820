#pragma once

#include <QByteArray>
#include <initializer_list>
#include <utility>
#include <vector>

// Writes Standard MIDI Files for tests: format 0, one track, 480 ticks per quarter note,
// 120 bpm (one tick is 1/960 s).
struct SmfNote
{
    int startTick;
    int lengthTicks;
    int key = 60;
    int velocity = 100;
    int program = 0;
    int channel = 0;
};

QByteArray makeSmf(const std::vector<SmfNote>& notes, int trailingTicks = 0);
// A format 0 file of the one track given (its events, end of track included).
QByteArray makeSmfOfTrack(const QByteArray& track);
// Events as (tick, bytes), in order of their ticks.
using SmfEvents = std::vector<std::pair<int, QByteArray>>;
// A message's bytes.
QByteArray smfEvent(std::initializer_list<int> bytes);
// A system-exclusive event of the message's bytes (F0, its length and F7 added).
QByteArray smfSysEx(std::initializer_list<int> bytes);
// A track of the events, end of track included.
QByteArray smfTrack(const SmfEvents& events);
// A format 0 file of one track of the events; a format 1 file of a track for each list.
QByteArray makeSmfOfEvents(const SmfEvents& events);
QByteArray makeSmfOfTracks(const std::vector<SmfEvents>& tracks);
// A song of one note, held for the given milliseconds.
QByteArray makeOneNoteSmf(int ms, int key = 60, int program = 0);
// beats half-second beats, each a chord of keys played by every one of programs (a channel
// each) for 400 ticks: music of an even loudness.
QByteArray makeBeatsSmf(int beats, std::initializer_list<int> programs,
                        std::initializer_list<int> keys, int velocity);
// A song that marks a loop: an intro note, then the loop's two notes, a second long, each note
// a quarter of a second followed by as much silence (120 beats a minute). Marked by controller
// 111 (the loop runs to the song's end), or by loopStart and loopEnd markers with an outro
// note after the loop.
enum class LoopMarks
{
    Controller,
    Markers
};
QByteArray makeLoopingSmf(LoopMarks marks, int program = 19, int intro = 60, int first = 67,
                          int second = 64, int outro = 69);
bool writeFile(const QString& path, const QByteArray& data);
// The file's number forms: a variable-length quantity, and a big-endian one of n bytes.
void varLen(QByteArray& out, quint32 v);
void be(QByteArray& out, quint32 v, int n);
