#pragma once

#include <QByteArray>
#include <QtEndian>
#include <unistd.h>

// The SoundFont 2 file format, as far as the index reads it, writes subsets of it and the
// loader finds the sample data in it.
namespace SoundFontFormat {

// Record sizes of the preset data's chunks.
constexpr int kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
// Generators: key range, velocity range, and the targets of preset and instrument zones.
constexpr quint16 kKeyRange = 43, kVelRange = 44, kInstrument = 41, kSampleId = 53;
// Sample types FluidSynth never reads from the sample chunk as words.
constexpr quint16 kOggVorbis = 0x10, kRom = 0x8000;
// Sample words after each sample that FluidSynth reads with it (the zeros the format asks for).
constexpr quint32 kTail = 46;

// Where a preset's or an instrument's record (of that size) holds the index of its first zone.
constexpr int bagIndexAt(int recordSize)
{
    return recordSize == kPhdr ? 24 : 20;
}

inline quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

inline quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

inline void set32(char* at, quint32 v)
{
    qToLittleEndian(v, at);
}

inline void set16(char* at, quint16 v)
{
    qToLittleEndian(v, at);
}

inline void put32(QByteArray& out, quint32 v)
{
    char b[4];
    set32(b, v);
    out.append(b, 4);
}

inline void put16(QByteArray& out, quint16 v)
{
    char b[2];
    set16(b, v);
    out.append(b, 2);
}

// A RIFF chunk: id, size, body and the pad byte of an odd size.
inline QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray out(id, 4);
    put32(out, quint32(body.size()));
    out.append(body);
    if (body.size() & 1)
        out.append('\0');
    return out;
}

// Reads size bytes of a file at an offset, all of them or fail.
inline bool readAt(int fd, quint64 at, char* buf, quint64 size)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buf, size, off_t(at));
        if (n <= 0)
            return false;
        buf += n;
        at += quint64(n);
        size -= quint64(n);
    }
    return true;
}

} // namespace SoundFontFormat
