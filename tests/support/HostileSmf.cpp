/*
 * Builds Standard MIDI data in memory, a header followed by one or more track chunks, with one
 * oddity per public function. Those functions set their own events or stated length beside the
 * plain parts made by header, chunk and note. At 120 bpm and 480 ticks per quarter note, 960 ticks
 * make a second.
 */
#include "HostileSmf.h"

#include "SmfWriter.h"

#include <vector>

namespace HostileSmf {

namespace {

// The length is passed because the first byte, a delta time of zero, would otherwise end the
// string.
const QByteArray kEnd("\x00\xFF\x2F\x00", 4);

QByteArray header(int tracks, int division = 480)
{
    QByteArray out = "MThd";
    be(out, 6, 4);
    be(out, 1, 2);
    be(out, quint32(tracks), 2);
    be(out, quint32(division), 2);
    return out;
}

// The stated length is separate from the bytes so that trackPastEnd can claim more than follow.
QByteArray chunk(const QByteArray& events, quint32 statedLength)
{
    QByteArray out = "MTrk";
    be(out, statedLength, 4);
    return out + events;
}

QByteArray chunk(const QByteArray& events)
{
    return chunk(events, quint32(events.size()));
}

// A note of the given ticks on channel 0, starting now, with the end of the track after it.
QByteArray note(int ticks, int key = 60)
{
    QByteArray out("\x00\xC0\x00\x00\x90", 5);
    out.append(char(key)).append(char(100));
    varLen(out, quint32(ticks));
    out.append(char(0x80)).append(char(key)).append(char(0));
    return out + kEnd;
}

} // namespace

QByteArray tempo(quint32 usPerQuarter, int noteTicks)
{
    QByteArray events("\x00\xFF\x51\x03", 4);
    // Three bytes hold at most 0xFFFFFF, about 16.8 seconds per quarter note.
    be(events, usPerQuarter, 3);
    return header(1) + chunk(events + note(noteTicks));
}

QByteArray trackPastEnd()
{
    const QByteArray events = note(480);
    return header(1) + chunk(events, quint32(events.size()) + 1000);
}

QByteArray runningStatusAtStart()
{
    // Key 60 at velocity 100 with no note-on before it, then a proper note.
    return header(1) + chunk(QByteArray("\x00\x3C\x64", 3) + note(480));
}

QByteArray manyTracks(int count)
{
    QByteArray out = header(count) + chunk(note(240));
    const QByteArray empty = chunk(kEnd);
    out.reserve(out.size() + empty.size() * count);
    for (int i = 1; i < count; ++i)
        out.append(empty);
    return out;
}

QByteArray noteFlood(int events)
{
    QByteArray on;
    on.reserve(events * 4);
    for (int i = 0; i < events; ++i) {
        on.append(char(0));
        if (i % 128 == 0)
            on.append(char(0x90 | (i / 128) % 16)); // a new channel, then running status
        // Velocity runs from 1 to 127, since a note-on at 0 counts as a release. Event 128 opens
        // channel 1 with status 0x91, and from event 2048 the same channels and keys come round
        // again.
        on.append(char(i % 128)).append(char(1 + i % 127));
    }
    QByteArray off;
    varLen(off, 240);
    off.append("\xB0\x7B\x00", 3); // all notes off, channel by channel
    for (int c = 1; c < 16; ++c)
        off.append(char(0)).append(char(0xB0 | c)).append("\x7B\x00", 2);
    return header(1) + chunk(on + off + kEnd);
}

QByteArray silence(qint64 ms)
{
    QByteArray events;
    varLen(events, quint32(ms * 960 / 1000)); // 960 ticks a second
    events.append("\xFF\x2F\x00", 3);
    return header(1) + chunk(events);
}

QByteArray sysEx(int bytes)
{
    QByteArray events(1, '\0');
    events.append(char(0xF0));
    // The length counts the closing 0xF7: 4 means three bytes of 0x11, then 0xF7. bytes must be at
    // least 1.
    varLen(events, quint32(bytes));
    events.append(QByteArray(bytes - 1, '\x11')).append(char(0xF7));
    return header(1) + chunk(events + note(240));
}

} // namespace HostileSmf
