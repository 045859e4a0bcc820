#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <initializer_list>
#include <vector>

// What the readers of other song formats share: reading the file's numbers within its bounds,
// and writing the Standard MIDI File the player plays.
namespace songbytes {

inline quint32 le16(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8;
}
inline quint32 le32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
inline quint32 be32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// A cursor over [at, end) of a file's bytes that fails, rather than reads past the end.
struct Reader
{
    const uchar* p;
    qsizetype at;
    qsizetype end;
    bool ok = true;

    Reader(const QByteArray& d, qsizetype from, qsizetype to)
        : p(reinterpret_cast<const uchar*>(d.constData())), at(from), end(to)
    {}
    bool atEnd() const { return at >= end; }
    uchar byte()
    {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return p[at++];
    }
    uchar peek() const { return at < end ? p[at] : 0; }
    // The Standard MIDI File's variable-length quantity: most significant group first.
    quint32 varLen()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i) {
            const uchar b = byte();
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    QByteArray take(quint32 n)
    {
        if (qsizetype(n) > end - at) {
            ok = false;
            at = end;
            return {};
        }
        QByteArray out(reinterpret_cast<const char*>(p + at), qsizetype(n));
        at += qsizetype(n);
        return out;
    }
};

// head, the data's length as a variable-length quantity, the data: a meta or SysEx event.
QByteArray withLength(std::initializer_list<int> head, const QByteArray& data);

// A song's events at their ticks, written as a format 0 Standard MIDI File. Events of one tick
// keep the order they were added in, so a track's note-off added after its note-on stays
// after it, and tracks added one after another merge as the file player merges them.
class SmfOut
{
public:
    void add(qint64 tick, QByteArray bytes);
    void add(qint64 tick, std::initializer_list<int> bytes);
    // The song lasts at least to tick: a track's end after its last event.
    void endAt(qint64 tick) { m_end = std::max(m_end, tick); }
    // division ticks a quarter note at tempoUs a quarter note; the title becomes the track's
    // name. Empty when a delta time does not fit the file's numbers.
    //
    // FluidSynth's file player rounds the time passed to the nearest tick, so an event comes
    // up to half a tick early: at XMI's 120 Hz that is 4 ms, three blocks of output. Ticks are
    // therefore split until one lasts at most about a millisecond, as in common Standard MIDI
    // Files.
    QByteArray write(int division, quint32 tempoUs, const QByteArray& title = {}) const;

private:
    // The events' bytes live one after another in one buffer: a long song makes millions.
    struct Event
    {
        qint64 tick;
        qsizetype at;
        qsizetype size;
    };
    std::vector<Event> m_events;
    QByteArray m_bytes;
    qint64 m_end = 0;
};

} // namespace songbytes
