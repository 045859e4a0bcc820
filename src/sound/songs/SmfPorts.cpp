/*
 * Puts port marks into a Standard MIDI File and reads them back. markSongPorts walks the tracks
 * twice: the first pass finds out whether an event lies off port 0 or an old mark is present, and
 * the second, run just when one of these holds, rebuilds each track chunk. readPortMark decodes
 * the layout written there, and through isMark it also picks out the old marks to be dropped.
 */
#include "SmfPorts.h"

#include "SmfTracks.h"

using namespace smftrack;

namespace {

// No zero byte: the mark passes through code that might take it for a C string.
constexpr char kTag[] = {0x7F, 'P', 'O', 'R', 'T'};
constexpr int kTagSize = int(sizeof kTag);
constexpr int kMarkSize = kTagSize + 2;

bool isMark(const SmfEvent& e)
{
    return e.status == 0xFF && e.metaType == 0x01 && readPortMark(e.data, int(e.size)).has_value();
}

// The limit of 0x7F lets the port plus one fit the single byte a mark has for it.
bool isPortEvent(const SmfEvent& e)
{
    return e.status == 0xFF && e.metaType == 0x21 && e.size == 1 && e.data[0] < 0x80;
}

bool takesPort(const SmfEvent& e)
{
    return e.status < 0xF0 || e.status == 0xF0 || e.status == 0xF7;
}

} // namespace

std::optional<PortMark> readPortMark(const unsigned char* text, int size)
{
    if (!text || size != kMarkSize || !std::equal(kTag, kTag + kTagSize, text))
        return std::nullopt;
    // The port is stored plus one to keep zero out of the mark: port 0 is 1, port 127 is 128. A
    // stored 0 yields -1 and is refused below.
    const int port = text[kTagSize] - 1;
    const int status = text[kTagSize + 1];
    if (port < 0 || port > 127 || status < 0x80)
        return std::nullopt;
    return PortMark{port, status};
}

QByteArray markSongPorts(const QByteArray& smf)
{
    if (smf.size() < 14)
        return smf;
    const auto* p = reinterpret_cast<const uchar*>(smf.constData());
    bool ported = false;
    bool marked = false;
    eachChunk(smf, [&](qsizetype at, qsizetype len, bool isTrack) {
        if (!isTrack)
            return;
        // The port starts again at 0 in each track. A port event alone does not make the song
        // ported; a channel or SysEx event must follow it on another port.
        int port = 0;
        walkTrack(p + at + 8, len, [&](const SmfEvent& e) {
            if (isPortEvent(e))
                port = e.data[0];
            else if (takesPort(e) && port != 0)
                ported = true;
            marked = marked || isMark(e);
        });
    });
    if (!ported && !marked)
        return smf;
    // The header is copied by its declared length, so one longer than the usual six bytes survives
    // whole.
    QByteArray out = smf.left(8 + qsizetype(be32(smf, 4)));
    eachChunk(smf, [&](qsizetype at, qsizetype len, bool isTrack) {
        if (!isTrack) {
            out.append(smf.mid(at, 8 + len));
            return;
        }
        QByteArray track;
        int port = 0;
        qint64 written = 0;
        walkTrack(p + at + 8, len, [&](const SmfEvent& e) {
            if (isMark(e))
                return;
            // Measured from the last event written, so a dropped mark hands its time on: a mark at
            // delta 10 and an event at delta 0 after it leave the event with delta 10.
            const auto delta = quint32(e.tick - written);
            written = e.tick;
            if (isPortEvent(e))
                port = e.data[0];
            // A song on port 0 alone loses the marks it held, and gets none.
            if (!takesPort(e) || !ported) {
                appendEvent(track, delta, e);
                return;
            }
            const uchar mark[kMarkSize] = {uchar(kTag[0]),
                                           uchar(kTag[1]),
                                           uchar(kTag[2]),
                                           uchar(kTag[3]),
                                           uchar(kTag[4]),
                                           uchar(port + 1),
                                           uchar(e.status >= 0xF0 ? 0xF0 : e.status)};
            // The mark takes the whole delta and the event follows at zero, which keeps both on
            // the event's tick.
            appendEvent(track, delta, SmfEvent{e.tick, 0xFF, 0x01, mark, kMarkSize});
            appendEvent(track, 0, e);
        });
        out.append("MTrk");
        const auto size = quint32(track.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((size >> shift) & 0xFF));
        out.append(track);
    });
    return out;
}
