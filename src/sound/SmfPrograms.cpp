/*
 * Walks the track chunks of a Standard MIDI File event by event and collects the distinct bank and
 * program pairs its program changes select. Reader steps through one track's bytes without passing
 * their end, while programsUsed keeps the running status and the bank of each channel. A read that
 * fails ends that track alone: what was found stays, and the walk goes on with the next chunk.
 */
#include "SmfPrograms.h"

#include <algorithm>

namespace {

constexpr int kPercussion = 9;
constexpr int kDrumBank = 128;

struct Reader
{
    const unsigned char* p;
    const unsigned char* end;

    bool atEnd() const { return p >= end; }
    // Seven bits a byte, high group first, in at most four bytes: 0x81 0x48 gives 1 * 128 + 72 =
    // 200. False when the bytes run out or the fourth still announces another.
    bool varLen(quint32* v)
    {
        *v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end)
                return false;
            const unsigned char b = *p++;
            *v = (*v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool skip(quint32 n)
    {
        // Compared with what is left before moving, so that a huge length cannot carry p past end.
        if (quint64(end - p) < n)
            return false;
        p += n;
        return true;
    }
};

quint32 be32(const unsigned char* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

} // namespace

std::vector<SmfProgram> programsUsed(const QByteArray& smf, size_t maxPrograms)
{
    std::vector<SmfProgram> found;
    auto add = [&](SmfProgram p) {
        if (found.size() < maxPrograms && std::find(found.begin(), found.end(), p) == found.end())
            found.push_back(p);
    };
    // Added ahead of the header check, so that bytes that are no song still give these two.
    add({0, 0});
    add({kDrumBank, 0});
    const auto* data = reinterpret_cast<const unsigned char*>(smf.constData());
    const auto* end = data + smf.size();
    if (smf.size() < 14 || smf.left(4) != "MThd")
        return found;
    const unsigned char* at = data + 8 + be32(data + 4);
    while (at + 8 <= end && found.size() < maxPrograms) {
        const quint32 length = be32(at + 4);
        const unsigned char* body = at + 8;
        // A chunk that claims more bytes than remain is read to the end of the data.
        const unsigned char* next = quint64(end - body) < length ? end : body + length;
        if (smf.mid(at - data, 4) == "MTrk") {
            Reader r{body, next};
            int bank[16] = {};
            unsigned char status = 0;
            while (!r.atEnd()) {
                quint32 delta;
                if (!r.varLen(&delta) || r.atEnd())
                    break;
                unsigned char first = *r.p;
                if (first & 0x80) {
                    ++r.p;
                    status = first;
                } else if (!(status & 0x80) || status >= 0xF0) {
                    break; // data with no running status
                }
                if (status == 0xFF) {
                    quint32 len;
                    if (r.atEnd() || !r.skip(1) || !r.varLen(&len) || !r.skip(len))
                        break;
                    status = 0; // meta events cancel running status
                    continue;
                }
                if (status == 0xF0 || status == 0xF7) {
                    quint32 len;
                    if (!r.varLen(&len) || !r.skip(len))
                        break;
                    status = 0;
                    continue;
                }
                const int channel = status & 0x0F;
                const int kind = status & 0xF0;
                const int size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                if (quint64(r.end - r.p) < quint64(size))
                    break;
                const unsigned char a = r.p[0] & 0x7F, b = size > 1 ? r.p[1] & 0x7F : 0;
                r.p += size;
                // A bank select counts from the next program change on: B0 00 08 then C0 05 adds
                // {8, 5}, while C9 05 adds {128, 5} whatever bank channel 9 was given.
                if (kind == 0xB0 && a == 0)
                    bank[channel] = b;
                else if (kind == 0xC0)
                    add({channel == kPercussion ? kDrumBank : bank[channel], a});
            }
        }
        at = next;
    }
    return found;
}
