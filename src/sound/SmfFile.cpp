#include "SmfFile.h"

#include "DeviceErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FluidSynth's file player loads no song of more tracks.
constexpr int kMaxTracks = 127;

quint32 be32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint32 le32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
}

// The "data" chunk of a RIFF RMID file, or the input when it is no such file.
QByteArray unwrapRmid(const QByteArray& d)
{
    if (d.size() < 12 || !d.startsWith("RIFF") || d.mid(8, 4) != "RMID")
        return d;
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const quint32 len = le32(d, at + 4);
        if (d.mid(at, 4) == "data")
            return d.mid(at + 8, len);
        at += 8 + qsizetype(len) + (len & 1);
    }
    return {};
}

// One track's events, read as FluidSynth's file player reads them: tempo changes go into
// tempos (when given) and the last tick reached is kept. The player refuses a whole song for
// one track that is not whole: an event cut short, data with no status to run on (SysEx ends
// the running status, meta events do not), a system message that is neither SysEx nor meta.
// A track may end without its end-of-track event.
struct Track
{
    qint64 lastTick = 0;
    bool whole = false;
};

Track walkTrack(const uchar* p, qsizetype len, std::map<qint64, quint32>* tempos)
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
            if (type == 0x51 && n == 3 && tempos)
                (*tempos)[track.lastTick] =
                    quint32(p[at]) << 16 | quint32(p[at + 1]) << 8 | p[at + 2];
            at += n;
            if (type == 0x2F)
                break;
        } else if (status == 0xF0 || status == 0xF7) {
            if (!varLen(n) || qsizetype(n) > len - at)
                return track;
            at += n;
            running = 0;
        } else if (status >= 0xF0) {
            return track;
        } else {
            const int kind = status & 0xF0;
            n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (qsizetype(n) > len - at)
                return track;
            at += n;
            running = status;
        }
    }
    track.whole = true;
    return track;
}

} // namespace

QByteArray loadStandardMidiFile(const QByteArray& path, QString* error)
{
    // A FIFO or a device would hold up open() or read() for good: only regular files are
    // opened, without waiting, and checked again once open.
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        *error = errno == EACCES ? MciText::FileUnreadable : MciText::FileNotFound;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *error = MciText::NotMidi;
        return {};
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = errno == EACCES ? MciText::FileUnreadable : MciText::FileNotFound;
        return {};
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256 * 1024 * 1024) {
        ::close(fd);
        *error = MciText::NotMidi;
        return {};
    }
    QByteArray data(qsizetype(st.st_size), '\0');
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got != data.size()) {
        *error = MciText::FileUnreadable;
        return {};
    }
    return checkStandardMidiFile(data, error);
}

QByteArray checkStandardMidiFile(const QByteArray& file, QString* error)
{
    const QByteArray data = unwrapRmid(file);
    if (data.size() < 14 || !data.startsWith("MThd") || be32(data, 4) < 6) {
        *error = MciText::NotMidi;
        return {};
    }
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const int format = p[8] << 8 | p[9];
    const int tracks = p[10] << 8 | p[11];
    const int division = p[12] << 8 | p[13];
    if (format > 2 || tracks == 0 || division == 0) {
        *error = MciText::NotMidi;
        return {};
    }
    if (division & 0x8000) {
        *error = MciText::Unsupported;
        return {};
    }
    if (tracks > kMaxTracks) {
        *error = MciText::TooManyTracks.arg(tracks).arg(kMaxTracks);
        return {};
    }
    qsizetype at = 8 + qsizetype(be32(data, 4));
    for (int found = 0; found < tracks;) {
        if (at + 8 > data.size()) {
            *error = MciText::Damaged;
            return {};
        }
        const qsizetype len = be32(data, at + 4);
        if (at + 8 + len > data.size()) {
            *error = MciText::Damaged;
            return {};
        }
        if (data.mid(at, 4) == "MTrk") {
            ++found;
            if (!walkTrack(p + at + 8, len, nullptr).whole) {
                *error = MciText::Damaged;
                return {};
            }
        }
        at += 8 + len;
    }
    error->clear();
    return data;
}

qint64 standardMidiFileLengthUs(const QByteArray& smf)
{
    if (smf.size() < 14)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(smf.constData());
    const int division = p[12] << 8 | p[13];
    if (division == 0 || (division & 0x8000))
        return 0;
    std::map<qint64, quint32> tempos;
    qint64 last = 0;
    for (qsizetype at = 8 + qsizetype(be32(smf, 4)); at + 8 <= smf.size();) {
        const qsizetype len = std::min<qsizetype>(be32(smf, at + 4), smf.size() - at - 8);
        if (smf.mid(at, 4) == "MTrk")
            last = std::max(last, walkTrack(p + at + 8, len, &tempos).lastTick);
        at += 8 + len;
    }
    // 120 beats a minute until the first tempo change.
    double us = 0;
    qint64 tick = 0;
    quint32 tempo = 500000;
    for (const auto& [at, next] : tempos) {
        if (at >= last)
            break;
        us += double(at - tick) * tempo / division;
        tick = at;
        tempo = next;
    }
    us += double(last - tick) * tempo / division;
    // Days of ticks at the slowest tempo still fit; a file made to overflow does not.
    return us < 9e18 ? qint64(us) : std::numeric_limits<qint64>::max();
}
