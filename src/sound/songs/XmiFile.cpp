/*
 * Converts the first song of an XMI file to a Standard MIDI File. findChunk descends through the
 * nested chunks to the EVNT data, a single loop decodes that into an SmfOut, and write produces
 * the result. Note-ons here carry their duration, so the matching note-offs are made ahead of time
 * and left for SmfOut to sort into place. The error is set to the damaged text before parsing and
 * cleared only on success, so the early returns after that need not set it.
 */
#include "XmiFile.h"

#include "DeviceErrors.h"
#include "SmfOut.h"

using namespace songbytes;

namespace {

// 120 ticks a second: 60 a quarter note at 500,000 us a quarter note.
constexpr int kDivision = 60;
constexpr quint32 kTempoUs = 500'000;

struct Chunk
{
    qsizetype body = -1; // where its data begins; -1 when not found or not whole
    qsizetype end = 0;
};

// The first chunk named id (with that form type, for FORM and CAT) in [from, to).
Chunk findChunk(const QByteArray& d, qsizetype from, qsizetype to, const char* id,
                const char* type = nullptr)
{
    for (qsizetype at = from; at + 8 <= to;) {
        const qsizetype len = be32(d, at + 4);
        // A chunk that claims more than its parent holds ends the search, since the next chunk's
        // position can't be known.
        if (len > to - at - 8)
            return {};
        if (d.mid(at, 4) == id && (!type || (len >= 4 && d.mid(at + 8, 4) == type)))
            return {at + 8 + (type ? 4 : 0), at + 8 + len};
        // Chunks are padded to an even length: one with 5 data bytes takes 8 + 5 + 1 = 14.
        at += 8 + len + (len & 1);
    }
    return {};
}

} // namespace

bool looksLikeXmi(const QByteArray& file)
{
    if (file.size() < 12)
        return false;
    const QByteArray id = file.left(4), type = file.mid(8, 4);
    return (id == "FORM" && (type == "XDIR" || type == "XMID")) || (id == "CAT " && type == "XMID");
}

QByteArray xmiToSmf(const QByteArray& file, QString* error)
{
    if (!looksLikeXmi(file)) {
        *error = MciText::NotMidi;
        return {};
    }
    *error = MciText::Damaged;
    const qsizetype size = file.size();
    qsizetype at = 0;
    if (file.startsWith("FORM") && file.mid(8, 4) == "XDIR") {
        const Chunk dir = findChunk(file, 0, size, "FORM", "XDIR");
        if (dir.body < 0)
            return {};
        // The directory starts at offset 0, so its end is odd just when its length is, and one pad
        // byte follows.
        at = dir.end + (dir.end & 1);
    }
    Chunk form = findChunk(file, at, size, "FORM", "XMID");
    // The body of a FORM lies 12 bytes past its start (name, length, type), so this accepts only
    // one standing right at this offset. Otherwise the song must be inside a CAT.
    if (form.body < 0 || form.body - 12 != at) {
        const Chunk cat = findChunk(file, at, size, "CAT ", "XMID");
        if (cat.body < 0)
            return {};
        form = findChunk(file, cat.body, cat.end, "FORM", "XMID");
    }
    if (form.body < 0)
        return {};
    const Chunk evnt = findChunk(file, form.body, form.end, "EVNT");
    if (evnt.body < 0)
        return {};

    SmfOut out;
    Reader r(file, evnt.body, evnt.end);
    qint64 tick = 0;
    while (!r.atEnd()) {
        const uchar status = r.byte();
        // Bytes below 0x80 here are delays that add up, not running status: 0x7F then 0x10 advance
        // 127 + 16 = 143 ticks.
        if (status < 0x80) {
            tick += status;
            continue;
        }
        const int kind = status & 0xF0;
        if (kind == 0x90) {
            const uchar key = r.byte(), velocity = r.byte();
            const quint32 duration = r.varLen();
            if (!r.ok || (key | velocity) & 0x80)
                return {};
            out.add(tick, {status, key, velocity});
            // A note at tick 100 with duration 60 gets its note-off at 160. Velocity 0 is itself a
            // note-off, so its duration is read to stay in step but adds nothing.
            if (velocity)
                out.add(tick + duration, {0x80 | (status & 0x0F), key, 0});
        } else if (kind < 0xF0) {
            const int n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            QByteArray bytes(1, char(status));
            bytes += r.take(quint32(n));
            if (!r.ok || bytes[1] < 0 || (n == 2 && bytes[2] < 0))
                return {};
            out.add(tick, bytes);
        } else if (status == 0xFF) {
            const uchar type = r.byte();
            const quint32 len = r.varLen();
            const QByteArray data = r.take(len);
            if (!r.ok)
                return {};
            if (type == 0x2F) {
                out.endAt(tick);
                break;
            }
            // The clock is fixed: a tempo event changes nothing.
            if (type == 0x51)
                continue;
            out.add(tick, withLength({0xFF, type}, data));
        } else if (status == 0xF0 || status == 0xF7) {
            const quint32 len = r.varLen();
            const QByteArray data = r.take(len);
            if (!r.ok)
                return {};
            out.add(tick, withLength({status}, data));
        } else {
            return {};
        }
        if (!r.ok)
            return {};
    }
    // Data may run out without an end-of-track event; delays after the last event still count
    // towards the length.
    out.endAt(tick);
    const QByteArray smf = out.write(kDivision, kTempoUs);
    // An empty result means a delta was too large to write, and leaves the damaged text in place.
    if (!smf.isEmpty())
        error->clear();
    return smf;
}
