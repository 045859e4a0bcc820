/*
 * Gathers timed MIDI messages and serialises them as a one-track Standard MIDI File. Both add
 * overloads append a message's bytes to one shared buffer and record its tick, offset and size.
 * write sorts pointers to those records, so the object itself stays unchanged, then emits the
 * tempo, the events and the end of track. Callers keep to their own clock, since ticks are scaled
 * during writing.
 */
#include "SmfOut.h"

#include <algorithm>

namespace songbytes {

namespace {

void putVarLen(QByteArray& out, quint32 v)
{
    // Groups come out lowest first, so they are stored and then appended backwards: 200 gives 0x48
    // and 0x81, written as 81 48. Four bytes hold 28 bits, so v must not exceed 0x0FFFFFFF.
    char bytes[4];
    int n = 0;
    bytes[n++] = char(v & 0x7F);
    while (v >>= 7)
        bytes[n++] = char(0x80 | (v & 0x7F));
    while (n)
        out.append(bytes[--n]);
}

void putBe(QByteArray& out, quint32 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray withLength(std::initializer_list<int> head, const QByteArray& data)
{
    QByteArray out;
    for (int v : head)
        out.append(char(v));
    putVarLen(out, quint32(data.size()));
    return out + data;
}

void SmfOut::add(qint64 tick, QByteArray bytes)
{
    m_events.push_back({tick, m_bytes.size(), bytes.size()});
    m_bytes += bytes;
}

void SmfOut::add(qint64 tick, std::initializer_list<int> bytes)
{
    m_events.push_back({tick, m_bytes.size(), qsizetype(bytes.size())});
    for (int v : bytes)
        m_bytes.append(char(v));
}

QByteArray SmfOut::write(int division, quint32 tempoUs, const QByteArray& title) const
{
    std::vector<const Event*> order;
    order.reserve(m_events.size());
    for (const Event& e : m_events)
        order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const Event* a, const Event* b) { return a->tick < b->tick; });
    // The finest split that still fits the header's 15 bits.
    const double tickUs = double(tempoUs) / division;
    // With 60 ticks at 500,000 us a tick lasts 8333 us; the loop stops at 8, giving 1042 us and a
    // division of 480.
    qint64 split = 1;
    while (tickUs / double(split) > 1100.0 && division * (split + 1) <= 0x7FFF)
        ++split;
    QByteArray track;
    track.reserve(m_bytes.size() + qsizetype(m_events.size()) * 2 + 32);
    if (!title.isEmpty()) {
        // The explicit length is needed because the literal begins with a zero delta, where a C
        // string would end.
        track.append("\x00\xFF\x03", 3);
        putVarLen(track, quint32(title.size()));
        track.append(title);
    }
    track.append("\x00\xFF\x51\x03", 4);
    putBe(track, tempoUs, 3);
    qint64 now = 0;
    for (const Event* e : order) {
        // The largest delta a variable-length quantity holds.
        const qint64 tick = e->tick * split;
        if (tick - now > 0x0FFFFFFF)
            return {};
        putVarLen(track, quint32(tick - now));
        track.append(m_bytes.constData() + e->at, e->size);
        now = tick;
    }
    if (m_end * split - now > 0x0FFFFFFF)
        return {};
    // An end before the last event gives a zero delta, not a negative one.
    putVarLen(track, quint32(std::max<qint64>(m_end * split - now, 0)));
    track.append("\xFF\x2F\x00", 3);
    QByteArray smf = "MThd";
    putBe(smf, 6, 4);
    putBe(smf, 0, 2);
    putBe(smf, 1, 2);
    putBe(smf, quint32(division * split), 2);
    smf.append("MTrk");
    putBe(smf, quint32(track.size()), 4);
    smf.append(track);
    return smf;
}

} // namespace songbytes
