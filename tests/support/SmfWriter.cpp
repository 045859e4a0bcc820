/*
 * Builds Standard MIDI Files in memory, from notes or from raw timed events, and writes byte
 * arrays to disk. Callers give absolute ticks; the track builders turn them into the delta times
 * the format stores. A track is completed before its chunk header is written, because that header
 * carries the track's length. The song builders only fill a list of notes or events and pass it on
 * to makeSmf or makeSmfOfEvents.
 */
#include "SmfWriter.h"

#include <QFile>
#include <algorithm>

// Seven bits go in each byte, highest group first, with the top bit set on every byte but the
// last. 480 is 3 * 128 + 96, so it becomes 83 60 in hex; 0 still yields one byte.
void varLen(QByteArray& out, quint32 v)
{
    QByteArray bytes;
    bytes.prepend(char(v & 0x7F));
    while (v >>= 7)
        bytes.prepend(char(0x80 | (v & 0x7F)));
    out.append(bytes);
}

// Bits of v above the lowest n bytes are dropped: be(out, 480, 2) appends 01 E0.
void be(QByteArray& out, quint32 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray makeSmf(const std::vector<SmfNote>& notes, int trailingTicks)
{
    struct Event
    {
        int tick;
        QByteArray bytes;
    };
    std::vector<Event> events;
    for (const SmfNote& n : notes) {
        const char program[] = {char(0xC0 | n.channel), char(n.program)};
        const char on[] = {char(0x90 | n.channel), char(n.key), char(n.velocity)};
        const char off[] = {char(0x80 | n.channel), char(n.key), 0};
        events.push_back({n.startTick, QByteArray(program, 2)});
        events.push_back({n.startTick, QByteArray(on, 3)});
        events.push_back({n.startTick + n.lengthTicks, QByteArray(off, 3)});
    }
    // The sort must be stable: at one tick a note's program change has to stay ahead of its
    // note-on. With notes listed in order of time, the note-off of a key also stays ahead of the
    // same key struck again at that tick.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    QByteArray track;
    // The length is passed explicitly because the bytes begin with a zero, which would end a C
    // string at once.
    track.append("\x00\xFF\x51\x03\x07\xA1\x20", 7); // 500000 us per quarter note
    int now = 0;
    for (const Event& e : events) {
        varLen(track, quint32(e.tick - now));
        track.append(e.bytes);
        now = e.tick;
    }
    // The trailing ticks are the delta time of the end-of-track event, so the song lasts that much
    // longer than its last note-off.
    varLen(track, quint32(trailingTicks));
    track.append("\xFF\x2F\x00", 3);
    return makeSmfOfTrack(track);
}

QByteArray makeSmfOfTrack(const QByteArray& track)
{
    QByteArray smf = "MThd";
    be(smf, 6, 4);
    be(smf, 0, 2);
    be(smf, 1, 2);
    be(smf, 480, 2);
    smf.append("MTrk");
    be(smf, quint32(track.size()), 4);
    smf.append(track);
    return smf;
}

QByteArray smfEvent(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b.append(char(v));
    return b;
}

QByteArray smfSysEx(std::initializer_list<int> bytes)
{
    // The length counts the closing F7 and is written as a single byte, so a message may have at
    // most 126 bytes here.
    QByteArray b = smfEvent({0xF0, int(bytes.size()) + 1});
    for (int v : bytes)
        b.append(char(v));
    b.append(char(0xF7));
    return b;
}

// Ticks must not decrease, since a negative delta would wrap to a huge unsigned one. No tempo is
// added: without a tempo event the standard's default of 120 bpm holds.
QByteArray smfTrack(const SmfEvents& events)
{
    QByteArray track;
    int now = 0;
    for (const auto& [tick, bytes] : events) {
        varLen(track, quint32(tick - now));
        track.append(bytes);
        now = tick;
    }
    track.append("\x00\xFF\x2F\x00", 4);
    return track;
}

QByteArray makeSmfOfEvents(const SmfEvents& events)
{
    return makeSmfOfTrack(smfTrack(events));
}

QByteArray makeSmfOfTracks(const std::vector<SmfEvents>& tracks)
{
    QByteArray smf = "MThd";
    be(smf, 6, 4);
    be(smf, 1, 2);
    be(smf, quint32(tracks.size()), 2);
    be(smf, 480, 2);
    for (const SmfEvents& events : tracks) {
        const QByteArray track = smfTrack(events);
        smf.append("MTrk");
        be(smf, quint32(track.size()), 4);
        smf.append(track);
    }
    return smf;
}

QByteArray makeOneNoteSmf(int ms, int key, int program)
{
    // At 960 ticks a second, 250 ms gives 240 ticks; fractions of a tick are cut off.
    return makeSmf({{0, ms * 960 / 1000, key, 100, program}});
}

QByteArray makeBeatsSmf(int beats, std::initializer_list<int> programs,
                        std::initializer_list<int> keys, int velocity)
{
    std::vector<SmfNote> notes;
    // The channel is or-ed into the low four bits of the status bytes, so at most 16 programs fit.
    int channel = 0;
    for (int program : programs) {
        for (int beat = 0; beat < beats; ++beat)
            for (int key : keys)
                notes.push_back({beat * 480, 400, key, velocity, program, channel});
        ++channel;
    }
    return makeSmf(notes);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray makeLoopingSmf(LoopMarks marks, int program, int intro, int first, int second, int outro)
{
    SmfEvents events = {{0, smfEvent({0xC0, program})}};
    auto note = [&](int tick, int key) {
        events.push_back({tick, smfEvent({0x90, key, 110})});
        events.push_back({tick + 240, smfEvent({0x80, key, 0})});
    };
    note(0, intro);
    note(480, first);
    note(960, second);
    if (marks == LoopMarks::Markers) {
        // The third byte is the length of the marker's text and must match it. Pushed after the
        // notes, loopStart sorts behind the note-on at tick 480, while loopEnd comes before the
        // outro note at 1440.
        events.push_back({480, smfEvent({0xFF, 0x06, 9}) + "loopStart"});
        events.push_back({1440, smfEvent({0xFF, 0x06, 7}) + "loopEnd"});
        note(1440, outro);
    } else {
        events.push_back({480, smfEvent({0xB0, 111, 0})});
        // The last note-off is at tick 1200; this event holds the track open to 1440, so the loop
        // keeps its closing silence and lasts 960 ticks, one second.
        events.push_back({1440, smfEvent({0xB0, 7, 100})}); // the song's end
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return makeSmfOfEvents(events);
}
