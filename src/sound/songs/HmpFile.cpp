#include "HmpFile.h"

#include "DeviceErrors.h"
#include "SmfOut.h"

#include <map>
#include <optional>

using namespace songbytes;

namespace {

constexpr int kMaxTracks = 128;

// A branch's place: its tick and channel.
struct Place
{
    qint64 tick;
    int channel;
};

// The tracks read one by one into one song; what their loop marks say is gathered on the way.
class Tracks
{
public:
    explicit Tracks(bool hmi) : m_hmi(hmi) {}

    // One track's events in [from, to); false when it is not whole.
    bool read(const QByteArray& d, qsizetype from, qsizetype to, int track);
    // The song, the first backward branch as a loop of controllers 116 and 117.
    QByteArray write(int division, quint32 tempoUs);

private:
    quint32 delta(Reader& r) const;
    void controller(qint64 tick, int channel, int number, int value, int track);

    bool m_hmi;
    SmfOut m_out;
    std::map<std::pair<int, int>, Place> m_places; // (track or -1 for global, id) -> place
    std::optional<std::pair<Place, qint64>> m_branch;
};

quint32 Tracks::delta(Reader& r) const
{
    if (m_hmi)
        return r.varLen();
    quint32 v = 0;
    for (int shift = 0; shift < 28; shift += 7) {
        const uchar b = r.byte();
        v |= quint32(b & 0x7F) << shift;
        if (b & 0x80)
            return v;
    }
    r.ok = false;
    return 0;
}

void Tracks::controller(qint64 tick, int channel, int number, int value, int track)
{
    switch (number) {
    case 110: // the song's loop
    case 116: // the track's loop
        m_out.add(tick, {0xB0 | channel, 116, value});
        break;
    case 111:
    case 117:
        m_out.add(tick, {0xB0 | channel, 117, 0});
        break;
    case 108: // a place a branch goes to, in the track or the song
    case 113:
        m_places.try_emplace({number == 108 ? track : -1, value}, Place{tick, channel});
        break;
    case 109: // a branch
    case 114: {
        const auto place = m_places.find({number == 109 ? track : -1, value});
        // A branch back is a loop; the first one (from the earliest place) counts.
        if (place != m_places.end() && place->second.tick <= tick &&
            (!m_branch || place->second.tick < m_branch->first.tick))
            m_branch = {{place->second, tick}};
        break;
    }
    default:
        // The rest of 103 to 119 steer the original driver (what to restore on a loop, locks,
        // priorities, callbacks): nothing to play.
        if (number < 103 || number > 119)
            m_out.add(tick, {0xB0 | channel, number, value});
    }
}

bool Tracks::read(const QByteArray& d, qsizetype from, qsizetype to, int track)
{
    Reader r(d, from, to);
    qint64 tick = 0;
    uchar running = 0;
    while (!r.atEnd()) {
        tick += delta(r);
        const uchar b = r.byte();
        if (!r.ok)
            return false;
        if (b == 0xF0 || b == 0xF7) {
            const QByteArray data = r.take(delta(r));
            m_out.add(tick, withLength({b}, data));
        } else if (b == 0xFF) {
            const uchar type = r.byte();
            if (type == 0x2F) {
                m_out.endAt(tick);
                return r.ok;
            }
            const QByteArray data = r.take(delta(r));
            m_out.add(tick, withLength({0xFF, type}, data));
        } else if (b == 0xFE) {
            // The driver's own events: skipped by their sizes.
            const uchar sub = r.byte();
            if (sub == 0x10) {
                r.take(2);
                r.take(quint32(r.byte()) + 4);
            } else if (sub == 0x12 || sub == 0x14 || sub == 0x16) {
                r.take(2);
            } else if (sub == 0x13 || sub == 0x15) {
                r.take(6);
            } else {
                return false;
            }
        } else if (b >= 0xF0) {
            return false;
        } else {
            uchar status = b;
            if (b < 0x80) {
                if (!running)
                    return false;
                status = running;
                --r.at;
            }
            running = status;
            const int kind = status & 0xF0, channel = status & 0x0F;
            const uchar d1 = r.byte();
            const uchar d2 = (kind == 0xC0 || kind == 0xD0) ? 0 : r.byte();
            if (!r.ok || (d1 | d2) & 0x80)
                return false;
            if (kind == 0xC0 || kind == 0xD0) {
                m_out.add(tick, {status, d1});
            } else if (kind == 0xB0) {
                controller(tick, channel, d1, d2, track);
            } else {
                m_out.add(tick, {status, d1, d2});
                if (kind == 0x90 && m_hmi) {
                    const quint32 duration = r.varLen();
                    if (d2)
                        m_out.add(tick + duration, {0x80 | channel, d1, 0});
                }
            }
        }
        if (!r.ok)
            return false;
    }
    m_out.endAt(tick);
    return true;
}

QByteArray Tracks::write(int division, quint32 tempoUs)
{
    if (m_branch) {
        const auto& [place, tick] = *m_branch;
        m_out.add(place.tick, {0xB0 | place.channel, 116, 0});
        m_out.add(tick, {0xB0 | place.channel, 117, 0});
    }
    return m_out.write(division, tempoUs);
}

} // namespace

bool looksLikeHmp(const QByteArray& file)
{
    return file.startsWith("HMIMIDIP");
}

bool looksLikeHmi(const QByteArray& file)
{
    return file.startsWith("HMI-MIDISONG061595");
}

QByteArray hmpToSmf(const QByteArray& file, QString* error)
{
    if (!looksLikeHmp(file)) {
        *error = MciText::NotMidi;
        return {};
    }
    *error = MciText::Damaged;
    qsizetype at;
    if (file.size() > 8 && file[8] == 0)
        at = 0x308;
    else if (file.mid(8, 6) == "013195")
        at = 0x388;
    else
        return {};
    if (file.size() < at)
        return {};
    const quint32 tracks = le32(file, 0x30);
    // Ticks a second, a quarter note lasting a second.
    const quint32 division = le32(file, 0x38);
    if (tracks == 0 || tracks > kMaxTracks || division == 0 || division > 0x7FFF)
        return {};
    Tracks song(false);
    for (quint32 t = 0; t < tracks; ++t) {
        if (file.size() - at < 12)
            return {};
        const quint32 length = le32(file, at + 4);
        if (length < 12 || length > quint64(file.size() - at))
            return {};
        if (!song.read(file, at + 12, at + length, int(t)))
            return {};
        at += length;
    }
    const QByteArray smf = song.write(int(division), 1'000'000);
    if (!smf.isEmpty())
        error->clear();
    return smf;
}

QByteArray hmiToSmf(const QByteArray& file, QString* error)
{
    if (!looksLikeHmi(file)) {
        *error = MciText::NotMidi;
        return {};
    }
    *error = MciText::Damaged;
    if (file.size() < 0xEC)
        return {};
    // Ticks a second, four to a quarter note of 4,000,000 us as the driver counts.
    const quint32 perSecond = le16(file, 0xD4);
    const quint32 tracks = le16(file, 0xE4);
    const quint32 directory = le32(file, 0xE8);
    if (perSecond == 0 || perSecond * 4 > 0x7FFF || tracks == 0 || tracks > kMaxTracks ||
        quint64(directory) + 4 * tracks > quint64(file.size()))
        return {};
    Tracks song(true);
    for (quint32 t = 0; t < tracks; ++t) {
        const quint32 start = le32(file, directory + 4 * t);
        const quint64 end = t + 1 < tracks ? le32(file, directory + 4 * (t + 1)) : file.size();
        if (quint64(start) + 0x5B > end || end > quint64(file.size()) ||
            file.mid(start, 13) != "HMI-MIDITRACK")
            return {};
        const quint32 data = le32(file, start + 0x57);
        if (data > end - start)
            return {};
        if (!song.read(file, start + data, qsizetype(end), int(t)))
            return {};
    }
    const QByteArray smf = song.write(int(perSecond * 4), 4'000'000);
    if (!smf.isEmpty())
        error->clear();
    return smf;
}
