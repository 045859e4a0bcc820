/*
 * Loads a song in stages, each relying on the one before: the path is checked and read whole, a
 * RIFF wrapper is removed, the header is judged, and the chunks are walked until the declared
 * tracks are found. A stage that fails sets its own error text and returns empty bytes. RIFF
 * lengths are little-endian and MIDI lengths big-endian, hence the two readers, which leave bounds
 * checks to their callers.
 */
#include "SmfFile.h"

#include "MidiDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        // RIFF pads an odd chunk to an even length without counting the pad in len: a chunk of 5
        // bytes moves at by 8 + 5 + 1 = 14.
        at += 8 + qsizetype(len) + (len & 1);
    }
    return {};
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
    // Judges the opened descriptor, since the name may have come to mean another file after
    // stat(). The limit of 256 MiB bounds the allocation below.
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
    data = unwrapRmid(data);
    // Ensures that the header fields read below, p[8] to p[13], are there.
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
    // The top bit marks SMPTE time rather than ticks per quarter note.
    if (division & 0x8000) {
        *error = MciText::Unsupported;
        return {};
    }
    // The header's own length counts, as it may exceed 6; with 6 the first chunk starts at 14.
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
        // Other chunks are skipped uncounted, and bytes after the last declared track are not
        // looked at.
        if (data.mid(at, 4) == "MTrk")
            ++found;
        at += 8 + len;
    }
    error->clear();
    return data;
}
