#include "SmfFile.h"

#include "DeviceErrors.h"
#include "SmfPorts.h"
#include "SmfTracks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace smftrack;

// FluidSynth's file player loads no song of more tracks.
constexpr int kMaxTracks = 127;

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

// A format 2 file holds sequences that play one after another. FluidSynth's file player
// promises nothing for them, and its versions differ, so such a song is made one track of
// format 0: each sequence starts where the one before ended, at the tempo a song starts with.
QByteArray oneAfterAnother(const QByteArray& smf)
{
    const auto* p = reinterpret_cast<const uchar*>(smf.constData());
    QByteArray track;
    // Ticks since the last event written: never more than a delta of the file, since each
    // sequence starts with an event.
    quint32 pending = 0;
    eachChunk(smf, [&](qsizetype at, qsizetype len, bool isTrack) {
        if (!isTrack)
            return;
        appendVarLen(track, pending);
        track.append("\xFF\x51\x03\x07\xA1\x20", 6); // 120 beats a minute
        pending = 0;
        qint64 written = 0;
        const auto write = [&](const SmfEvent& e) {
            pending += quint32(e.tick - written);
            written = e.tick;
            if (e.status == 0xFF && e.metaType == 0x2F)
                return; // the end of the song is written once, after the last sequence
            appendEvent(track, pending, e);
            pending = 0;
        };
        const qint64 last = walkTrack(p + at + 8, len, write).lastTick;
        pending += quint32(last - written);
    });
    appendVarLen(track, pending);
    track.append("\xFF\x2F\x00", 3);
    // A header of its six bytes: format 0, one track, the song's division.
    QByteArray out = "MThd" + QByteArray("\0\0\0\x06\0\0\0\x01", 8) + smf.mid(12, 2) + "MTrk";
    const quint32 size = quint32(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((size >> shift) & 0xFF));
    return out + track;
}

} // namespace

QByteArray readSongBytes(const QByteArray& path, QString* error)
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
    error->clear();
    return data;
}

QByteArray loadStandardMidiFile(const QByteArray& path, QString* error)
{
    const QByteArray data = readSongBytes(path, error);
    if (!error->isEmpty())
        return {};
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
            if (!walkTrack(p + at + 8, len, [](const SmfEvent&) {}).whole) {
                *error = MciText::Damaged;
                return {};
            }
        }
        at += 8 + len;
    }
    error->clear();
    const QByteArray marked = markSongPorts(data);
    return format == 2 ? oneAfterAnother(marked) : marked;
}

qint64 standardMidiFileLengthUs(const QByteArray& smf)
{
    if (smf.size() < 14)
        return 0;
    const int division = quint8(smf[12]) << 8 | quint8(smf[13]);
    if (division == 0 || (division & 0x8000))
        return 0;
    qint64 last = 0;
    const double us = TempoMap(tempoChanges(smf, &last), division).usAt(last);
    // Days of ticks at the slowest tempo still fit; a file made to overflow does not.
    return us < 9e18 ? qint64(us) : std::numeric_limits<qint64>::max();
}

QByteArray standardMidiFileTrackName(const QByteArray& smf)
{
    if (smf.size() < 14)
        return {};
    const auto* p = reinterpret_cast<const uchar*>(smf.constData());
    for (qsizetype at = 8 + qsizetype(be32(smf, 4)); at + 8 <= smf.size();) {
        const qsizetype len = std::min<qsizetype>(be32(smf, at + 4), smf.size() - at - 8);
        if (smf.mid(at, 4) == "MTrk") {
            QByteArray name;
            walkTrack(p + at + 8, len, [&](const SmfEvent& e) {
                if (name.isEmpty() && e.status == 0xFF && e.metaType == 0x03)
                    name = QByteArray(reinterpret_cast<const char*>(e.data), qsizetype(e.size));
            });
            return name;
        }
        at += 8 + len;
    }
    return {};
}

namespace {

// The first FOR (controller 116) and where its NEXT (117 on the same channel, counting the
// FORs and NEXTs between) ends it; kNone when there is none. A NEXT with no FOR before it
// anywhere in the song is a bad mark.
struct ForNext
{
    qint64 start, end;
    bool stray = false;
};

ForNext findForNext(const QByteArray& smf, qint64 none)
{
    struct Mark
    {
        qint64 tick;
        int channel;
        bool isFor;
    };
    std::vector<Mark> marks;
    walkTracks(smf, [&](const SmfEvent& e) {
        if ((e.status & 0xF0) == 0xB0 && (e.data[0] == 116 || e.data[0] == 117))
            marks.push_back({e.tick, e.status & 0x0F, e.data[0] == 116});
    });
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return a.tick < b.tick; });
    ForNext found{none, none};
    const auto first =
        std::find_if(marks.begin(), marks.end(), [](const Mark& m) { return m.isFor; });
    found.stray = std::any_of(marks.begin(), first, [](const Mark& m) { return !m.isFor; });
    if (first == marks.end())
        return found;
    found.start = first->tick;
    int depth = 0;
    for (auto m = first; m != marks.end(); ++m) {
        if (m->channel != first->channel)
            continue;
        depth += m->isFor ? 1 : -1;
        if (depth == 0) {
            found.end = m->tick;
            break;
        }
    }
    return found;
}

} // namespace

std::optional<SongLoop> findSongLoop(const QByteArray& smf)
{
    if (smf.size() < 14)
        return std::nullopt;
    const int division = quint8(smf[12]) << 8 | quint8(smf[13]);
    if (division == 0 || (division & 0x8000))
        return std::nullopt;
    constexpr qint64 kNone = std::numeric_limits<qint64>::max();
    qint64 controller = kNone, markedStart = kNone, markedEnd = kNone;
    qint64 last = 0;
    const TempoMap tempos(tempoChanges(smf, &last), division);
    walkTracks(smf, [&](const SmfEvent& e) {
        if ((e.status & 0xF0) == 0xB0 && e.data[0] == 111) {
            controller = std::min(controller, e.tick);
        } else if (e.status == 0xFF && e.metaType == 0x06) {
            const QByteArray text(reinterpret_cast<const char*>(e.data), qsizetype(e.size));
            if (text.compare("loopStart", Qt::CaseInsensitive) == 0)
                markedStart = std::min(markedStart, e.tick);
            else if (text.compare("loopEnd", Qt::CaseInsensitive) == 0)
                markedEnd = std::min(markedEnd, e.tick);
        }
    });
    const ForNext forNext = findForNext(smf, kNone);
    // An end with no start of its kind spoils every mark: the song's marks cannot be trusted.
    if ((markedEnd != kNone && markedStart == kNone) || forNext.stray)
        return std::nullopt;
    // The first start met wins; at one tick, the kinds that mark their own end first.
    SongLoop loop;
    const qint64 first = std::min({markedStart, forNext.start, controller});
    if (first == kNone)
        return std::nullopt;
    if (first == markedStart)
        loop = {markedStart, markedEnd == kNone ? last : markedEnd};
    else if (first == forNext.start)
        loop = {forNext.start, forNext.end == kNone ? last : forNext.end};
    else
        loop = {controller, last};
    if (loop.endTick <= loop.startTick)
        return std::nullopt;
    // A section too short to hear as music would seek all the time: the song plays through.
    loop.startUs = qint64(tempos.usAt(loop.startTick));
    loop.endUs = qint64(tempos.usAt(loop.endTick));
    if (loop.endUs - loop.startUs < kShortestLoopUs)
        return std::nullopt;
    bool music = false;
    walkTracks(smf, [&](const SmfEvent& e) {
        music = music || ((e.status & 0xF0) == 0x90 && e.data[1] > 0 && e.tick >= loop.startTick &&
                          e.tick < loop.endTick);
    });
    if (!music)
        return std::nullopt;
    return loop;
}
