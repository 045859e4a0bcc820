#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// Reading and writing a Standard MIDI File's tracks, as FluidSynth's file player reads them.
namespace smftrack {

inline quint32 be32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

inline void appendVarLen(QByteArray& out, quint32 v)
{
    char bytes[5];
    int n = 0;
    do {
        bytes[n++] = char(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n > 1)
        out.append(char(bytes[--n] | 0x80));
    out.append(bytes[0]);
}

// One event of a track as walkTrack hands it on: a channel message (status 0x80 to 0xEF,
// its data bytes), a SysEx message (0xF0 or 0xF7, the bytes after its length) or a meta event
// (status 0xFF, its type and data).
struct SmfEvent
{
    qint64 tick;
    uchar status;
    uchar metaType;
    const uchar* data;
    quint32 size;
};

// One track's events, read as FluidSynth's file player reads them; each is handed to visit,
// and the last tick reached is kept. The player refuses a whole song for one track that is not
// whole: an event cut short, data with no status to run on (SysEx ends the running status,
// meta events do not), a system message that is neither SysEx nor meta. A track may end
// without its end-of-track event.
struct Track
{
    qint64 lastTick = 0;
    bool whole = false;
};

template <typename Visit> Track walkTrack(const uchar* p, qsizetype len, Visit&& visit)
{
    Track track;
    qsizetype at = 0;
    uchar running = 0;
    auto varLen = [&](quint32& v) {
        v = 0;
        for (int i = 0; i < 4 && at < len; ++i) {
            const uchar b = p[at++];
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    while (at < len) {
        quint32 delta;
        if (!varLen(delta) || at >= len)
            return track;
        track.lastTick += delta;
        uchar status = p[at];
        if (status & 0x80)
            ++at;
        else if (running)
            status = running;
        else
            return track;
        quint32 n;
        if (status == 0xFF) {
            if (at >= len)
                return track;
            const uchar type = p[at++];
            if (!varLen(n) || qsizetype(n) > len - at)
                return track;
            visit(SmfEvent{track.lastTick, status, type, p + at, n});
            at += n;
            if (type == 0x2F)
                break;
        } else if (status == 0xF0 || status == 0xF7) {
            if (!varLen(n) || qsizetype(n) > len - at)
                return track;
            visit(SmfEvent{track.lastTick, status, 0, p + at, n});
            at += n;
            running = 0;
        } else if (status >= 0xF0) {
            return track;
        } else {
            const int kind = status & 0xF0;
            n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (qsizetype(n) > len - at)
                return track;
            visit(SmfEvent{track.lastTick, status, 0, p + at, n});
            at += n;
            running = status;
        }
    }
    track.whole = true;
    return track;
}

// Appends one event, after delta ticks, as a track writes it (no running status).
inline void appendEvent(QByteArray& out, quint32 delta, const SmfEvent& e)
{
    appendVarLen(out, delta);
    out.append(char(e.status));
    if (e.status == 0xFF)
        out.append(char(e.metaType));
    if (e.status >= 0xF0)
        appendVarLen(out, e.size);
    out.append(reinterpret_cast<const char*>(e.data), qsizetype(e.size));
}

// Each chunk after a song's header: visit(at, len, isTrack), at the chunk's start, len its
// data's length (cut to what the file holds), isTrack for an MTrk chunk.
template <typename Visit> void eachChunk(const QByteArray& smf, Visit&& visit)
{
    for (qsizetype at = 8 + qsizetype(be32(smf, 4)); at + 8 <= smf.size();) {
        const qsizetype len = std::min<qsizetype>(be32(smf, at + 4), smf.size() - at - 8);
        visit(at, len, smf.mid(at, 4) == "MTrk");
        at += 8 + len;
    }
}

// Walks every track of a song loadStandardMidiFile accepted; the last tick of the song.
template <typename Visit> qint64 walkTracks(const QByteArray& smf, Visit&& visit)
{
    const auto* p = reinterpret_cast<const uchar*>(smf.constData());
    qint64 last = 0;
    eachChunk(smf, [&](qsizetype at, qsizetype len, bool isTrack) {
        if (isTrack)
            last = std::max(last, walkTrack(p + at + 8, len, visit).lastTick);
    });
    return last;
}

// The song's tempo changes (microseconds a quarter note) by tick; last gets its last tick.
inline std::map<qint64, quint32> tempoChanges(const QByteArray& smf, qint64* last)
{
    std::map<qint64, quint32> tempos;
    *last = walkTracks(smf, [&](const SmfEvent& e) {
        if (e.status == 0xFF && e.metaType == 0x51 && e.size == 3)
            tempos[e.tick] = quint32(e.data[0]) << 16 | quint32(e.data[1]) << 8 | e.data[2];
    });
    return tempos;
}

// A song's time at its ticks and back, in microseconds, over its tempo changes (tempoChanges):
// 120 beats a minute until the first. A tempo of 0 takes no time.
class TempoMap
{
public:
    TempoMap(const std::map<qint64, quint32>& tempos, int division) : m_division(division)
    {
        m_segments.push_back({0, 0.0, 500000});
        for (const auto& [tick, tempo] : tempos)
            m_segments.push_back({tick, usAt(tick), tempo});
    }
    double usAt(qint64 tick) const
    {
        const Segment& s =
            *std::prev(std::ranges::upper_bound(m_segments, tick, {}, &Segment::tick));
        return s.us + double(tick - s.tick) * s.tempo / m_division;
    }
    // The tick at us, or the start of a tempo of 0 that never ends.
    qint64 tickAt(double us) const
    {
        const Segment& s = *std::prev(std::ranges::upper_bound(m_segments, us, {}, &Segment::us));
        return s.tempo ? s.tick + qint64(std::llround((us - s.us) * m_division / s.tempo)) : s.tick;
    }

private:
    struct Segment
    {
        qint64 tick;
        double us;
        quint32 tempo;
    };
    int m_division;
    std::vector<Segment> m_segments;
};

} // namespace smftrack
