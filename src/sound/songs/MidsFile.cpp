/*
 * Turns a RIFF MIDS stream into a Standard MIDI File. midsToSmf finds the "fmt " and "data"
 * chunks, walks the data block by block and event by event, and hands channel messages and tempo
 * changes to an SmfOut, which writes the result under the name songName finds. The tick and the
 * running status carry on from one block to the next. Sizes read from the file are checked against
 * the space left before they are used, and a failed check gives an empty result.
 */
#include "MidsFile.h"

#include "DeviceErrors.h"
#include "SmfOut.h"

using namespace songbytes;

namespace {

constexpr quint32 kNoStreamId = 1;   // fmt's flags: events carry no stream id
constexpr quint32 kLongEvent = 0x40; // event type flag: parameters follow the event
constexpr quint32 kShortMessage = 0;
constexpr quint32 kTempo = 1;

// A chunk's contents as offsets into the file, end exclusive. A body of -1 means not found, which
// callers must test, since an empty chunk has a valid body.
struct Chunk
{
    qsizetype body = -1;
    qsizetype end = 0;
};

Chunk findChunk(const QByteArray& d, qsizetype from, qsizetype to, const char* id)
{
    for (qsizetype at = from; at + 8 <= to;) {
        const qsizetype len = le32(d, at + 4);
        if (len > to - at - 8)
            return {};
        if (d.mid(at, 4) == id)
            return {at + 8, at + 8 + len};
        // RIFF pads chunks to an even length without counting the pad: a length of 5 moves on by
        // 14, 8 of header, 5 of data and 1 of padding.
        at += 8 + len + (len & 1);
    }
    return {};
}

// INAM of the LIST INFO chunk, up to its first zero byte.
QByteArray songName(const QByteArray& d)
{
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const qsizetype len = le32(d, at + 4);
        if (len > d.size() - at - 8)
            return {};
        if (d.mid(at, 4) == "LIST" && len >= 4 && d.mid(at + 8, 4) == "INFO") {
            // The search starts 12 bytes in, past the LIST header and the "INFO" tag, and stays
            // inside this list.
            const Chunk name = findChunk(d, at + 12, at + 8 + len, "INAM");
            if (name.body >= 0) {
                const QByteArray text = d.mid(name.body, name.end - name.body);
                const qsizetype zero = text.indexOf('\0');
                return zero < 0 ? text : text.left(zero);
            }
        }
        at += 8 + len + (len & 1);
    }
    return {};
}

} // namespace

bool looksLikeMids(const QByteArray& file)
{
    return file.size() >= 12 && file.startsWith("RIFF") && file.mid(8, 4) == "MIDS";
}

QByteArray midsToSmf(const QByteArray& file, QString* error)
{
    if (!looksLikeMids(file)) {
        *error = MciText::NotMidi;
        return {};
    }
    *error = MciText::Damaged;
    const Chunk fmt = findChunk(file, 12, file.size(), "fmt ");
    const Chunk data = findChunk(file, 12, file.size(), "data");
    if (fmt.body < 0 || fmt.end - fmt.body < 12 || data.body < 0 || data.end - data.body < 4)
        return {};
    const quint32 division = le32(file, fmt.body);
    const quint32 flags = le32(file, fmt.body + 8);
    if (division == 0 || division > 0x7FFF)
        return {};
    // A delta and an event word take 8 bytes; a stream id between them makes 12. The event is
    // therefore read from the last four bytes in both layouts.
    const int eventSize = (flags & kNoStreamId) ? 8 : 12;
    const quint32 blocks = le32(file, data.body);
    SmfOut out;
    qint64 tick = 0;
    uchar running = 0;
    qsizetype at = data.body + 4;
    for (quint32 b = 0; b < blocks; ++b) {
        // Each block needs its 8-byte header, so a block count too large for the data ends here
        // instead of looping on.
        if (data.end - at < 8)
            return {};
        const quint32 size = le32(file, at + 4);
        if (size > quint64(data.end - at - 8))
            return {};
        Reader r(file, at + 8, at + 8 + qsizetype(size));
        at += 8 + qsizetype(size);
        while (r.end - r.at >= eventSize) {
            // The delta counts even for events skipped below, or everything after them would come
            // too early.
            tick += le32(file, r.at);
            const quint32 event = le32(file, r.at + eventSize - 4);
            r.at += eventSize;
            const quint32 type = event >> 24;
            if (type & kLongEvent) {
                // A long message or a comment: its parameters, padded to four bytes, skipped.
                const quint32 n = event & 0xFFFFFF;
                // Rounds up to a multiple of four: 5 bytes of parameters take 8.
                r.take((n + 3) & ~3u);
                if (!r.ok)
                    return {};
                continue;
            }
            if ((type & 0x3F) == kTempo) {
                const quint32 us = event & 0xFFFFFF;
                // The tempo goes out highest byte first: 500000 is 0x07A120, written as 07 A1 20.
                out.add(tick, {0xFF, 0x51, 3, int(us >> 16), int(us >> 8) & 0xFF, int(us) & 0xFF});
            } else if ((type & 0x3F) == kShortMessage) {
                uchar status = uchar(event);
                uchar d1 = uchar(event >> 8), d2 = uchar(event >> 16);
                if (status < 0x80) {
                    if (!running)
                        return {};
                    // With running status the low byte is already data, so the bytes move up one.
                    // After status 0x90, event 0x0000643C reads as 3C, 64, 00 and becomes 90 3C
                    // 64. d2 must be set before d1 is overwritten.
                    d2 = d1;
                    d1 = status;
                    status = running;
                }
                // System messages are left out and do not disturb the running status.
                if (status >= 0xF0)
                    continue;
                running = status;
                const int kind = status & 0xF0;
                // Program change and channel pressure have one data byte, so whatever sits in the
                // second is not checked for them.
                if ((d1 | (kind == 0xC0 || kind == 0xD0 ? 0 : d2)) & 0x80)
                    return {};
                if (kind == 0xC0 || kind == 0xD0)
                    out.add(tick, {status, d1});
                else
                    out.add(tick, {status, d1, d2});
            }
        }
    }
    out.endAt(tick);
    const QByteArray smf = out.write(int(division), 500'000, songName(file));
    // The error stays at Damaged through every early return above and is cleared only once there
    // is a song to return.
    if (!smf.isEmpty())
        error->clear();
    return smf;
}
