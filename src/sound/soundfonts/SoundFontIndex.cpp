/*
 * Takes a SoundFont file apart into tables in memory, keeping only the positions of its sample
 * data. The RIFF lists are walked first, then the nine preset data chunks are checked for size,
 * and from them come zones, then the presets and instruments that refer to those zones by range,
 * then the sample headers. Anything that does not fit together ends in a null pointer, so a caller
 * gets a complete index or none.
 */
#include "SoundFontIndex.h"

#include "SoundFontFormat.h"

#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace SoundFontFormat;

namespace {

// Far more than any real SoundFont's (FluidR3_GM's preset data is 1 MB): a bigger one is left
// to FluidSynth's own reading.
constexpr quint32 kMostPresetData = 32 << 20, kMostInfo = 1 << 20;

struct Chunk
{
    QByteArray id;
    // A position in the file, not in the enclosing list, so it can go straight to readAt.
    quint64 at; // the body
    quint32 size;
};

// The chunks of a RIFF list body, each inside it; none when there are more than a SoundFont
// has in any of its lists.
std::vector<Chunk> chunksIn(int fd, quint64 at, quint64 end)
{
    constexpr size_t kMostChunks = 64;
    std::vector<Chunk> out;
    while (at + 8 <= end) {
        // Tested before another header is read: 64 chunks are accepted, and a 65th header makes
        // the result empty.
        if (out.size() == kMostChunks)
            return {};
        char head[8];
        if (!readAt(fd, at, head, 8))
            return {};
        const quint32 size = le32(head + 4);
        // A chunk running past its list empties the whole result, so a truncated file yields no
        // partial list.
        if (at + 8 + size > end)
            return {};
        out.push_back({QByteArray(head, 4), at + 8, size});
        // Bodies of odd size have a pad byte: a chunk at 12 with 5 bytes of body puts the next at
        // 12 + 8 + 5 + 1 = 26. The sum is 64 bits wide, so a huge size cannot wrap round and loop.
        at += 8 + quint64(size) + (size & 1);
    }
    return out;
}

// Empty when the read fails as well as for an empty body. Allocates what the chunk claims, so
// large lists are refused before this is called.
QByteArray chunkBytes(int fd, const Chunk& c)
{
    QByteArray b(qsizetype(c.size), Qt::Uninitialized);
    return readAt(fd, c.at, b.data(), c.size) ? b : QByteArray();
}

// Zones from bag records: their generator and modulator ranges, key and velocity ranges (only
// where FluidSynth takes them: a key range first, a velocity range first or after it) and
// target (the generator `target`, -1 when absent). False when the records do not hold together.
bool readZones(const QByteArray& bags, quint16 target, SoundFontIndex::List* list)
{
    const quint32 n = quint32(bags.size() / kBag);
    const quint32 genCount = quint32(list->gens.size() / kGen);
    const quint32 modCount = quint32(list->mods.size() / kMod);
    // A zone ends where the next record begins, so the last record only closes the list: generator
    // indices 0, 3, 5 give two zones, 0 to 2 and 3 to 4.
    for (quint32 z = 0; z + 1 < n; ++z) {
        const char* b = bags.constData() + z * kBag;
        SoundFontIndex::Zone zone;
        zone.firstGen = le16(b);
        zone.endGen = le16(b + kBag);
        zone.firstMod = le16(b + 2);
        zone.endMod = le16(b + kBag + 2);
        if (zone.firstGen > zone.endGen || zone.endGen > genCount || zone.firstMod > zone.endMod ||
            zone.endMod > modCount)
            return false;
        const bool keyRangeFirst = zone.firstGen < zone.endGen &&
                                   le16(list->gens.constData() + zone.firstGen * kGen) == kKeyRange;
        for (quint32 g = zone.firstGen; g < zone.endGen; ++g) {
            const char* gen = list->gens.constData() + g * kGen;
            const quint16 oper = le16(gen);
            const int lo = quint8(gen[2]), hi = quint8(gen[3]);
            // Position within the zone. With a key range at 0, a velocity range counts at 1; after
            // any other generator it is ignored and the zone keeps 0 to 127.
            const quint32 k = g - zone.firstGen;
            if (oper == kKeyRange && k == 0) {
                zone.keyLo = lo;
                zone.keyHi = hi;
            } else if (oper == kVelRange && (k == 0 || (k == 1 && keyRangeFirst))) {
                zone.velLo = lo;
                zone.velHi = hi;
            } else if (oper == target && zone.target < 0) {
                zone.target = le16(gen + 2);
            }
        }
        list->zones.push_back(zone);
    }
    return true;
}

// Presets or instruments from their records (the last one closes the list).
bool readParts(const QByteArray& records, int size, SoundFontIndex::List* list)
{
    // The zones must have been read already, as each part's range is checked against their number.
    const quint32 zones = quint32(list->zones.size());
    const int n = int(records.size() / size);
    for (int i = 0; i + 1 < n; ++i) {
        const char* r = records.constData() + i * size;
        const quint32 first = le16(r + bagIndexAt(size));
        const quint32 end = le16(r + size + bagIndexAt(size));
        if (first > end || end > zones)
            return false;
        // The record is copied whole, its old first zone index included; the range beside it is
        // what refers to this list's zones.
        list->parts.push_back({QByteArray(r, size), first, end});
    }
    return n >= 1;
}

} // namespace

std::shared_ptr<const SoundFontIndex> SoundFontIndex::read(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto index = std::make_shared<SoundFontIndex>();
    index->m_path = path;
    const auto fail = [&] {
        ::close(fd);
        return nullptr;
    };
    char head[12];
    const off_t fileSize = ::lseek(fd, 0, SEEK_END);
    if (fileSize < 12 || !readAt(fd, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0)
        return fail();
    // The smaller of the real size and the one the header states, so bytes after the RIFF chunk
    // are ignored.
    const quint64 end = std::min<quint64>(quint64(fileSize), 8 + quint64(le32(head + 4)));
    std::map<QByteArray, QByteArray> pdta;
    bool haveSmpl = false;
    for (const Chunk& list : chunksIn(fd, 12, end)) {
        char kind[4];
        if (list.id != "LIST" || list.size < 4 || !readAt(fd, list.at, kind, 4))
            continue;
        const QByteArray k(kind, 4);
        if (k == "INFO") {
            if (list.size > kMostInfo)
                return fail();
            // The body read still starts with its INFO tag, so wrapping it again gives a complete
            // list.
            index->m_info = chunk("LIST", chunkBytes(fd, list));
            for (const Chunk& c : chunksIn(fd, list.at + 4, list.at + list.size))
                if (c.id == "ifil" && c.size >= 4)
                    index->m_major = le16(chunkBytes(fd, c).constData());
        } else if (k == "sdta") {
            for (const Chunk& c : chunksIn(fd, list.at + 4, list.at + list.size)) {
                if (c.id == "smpl") {
                    // Only place and size are noted; the sample words stay on disk.
                    index->m_smplAt = c.at;
                    index->m_smplSize = c.size;
                    haveSmpl = true;
                } else if (c.id == "sm24") {
                    index->m_sm24At = c.at;
                    index->m_sm24Size = c.size;
                }
            }
        } else if (k == "pdta") {
            if (list.size > kMostPresetData)
                return fail();
            for (const Chunk& c : chunksIn(fd, list.at + 4, list.at + list.size))
                pdta[c.id] = chunkBytes(fd, c);
        }
    }
    ::close(fd);
    // Compressed samples are left to FluidSynth's own reading of the whole file.
    if (!haveSmpl || index->m_info.isEmpty() || index->m_major != 2)
        return nullptr;
    const int sizes[] = {kPhdr, kBag, kMod, kGen, kInst, kBag, kMod, kGen, kShdr};
    const char* names[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    for (int i = 0; i < 9; ++i) {
        // A missing chunk, or one whose read failed, is empty here and refused: even an empty list
        // needs its closing record. A pbag of 12 bytes passes as three records, one of 10 does
        // not.
        const QByteArray& b = pdta[names[i]];
        if (b.size() < sizes[i] || b.size() % sizes[i] != 0)
            return nullptr;
    }
    List& presets = index->m_presets;
    List& instruments = index->m_instruments;
    presets.gens = pdta["pgen"];
    presets.mods = pdta["pmod"];
    instruments.gens = pdta["igen"];
    instruments.mods = pdta["imod"];
    // The order matters: zones are checked against the generators and modulators set above, and
    // parts against the zones.
    if (!readZones(pdta["pbag"], kInstrument, &presets) ||
        !readZones(pdta["ibag"], kSampleId, &instruments) ||
        !readParts(pdta["phdr"], kPhdr, &presets) || !readParts(pdta["inst"], kInst, &instruments))
        return nullptr;
    const QByteArray& shdr = pdta["shdr"];
    // The closing record is left out, and both vectors grow together, so one sample index serves
    // for either.
    for (int i = 0; i + 1 < int(shdr.size() / kShdr); ++i) {
        const char* s = shdr.constData() + i * kShdr;
        index->m_sampleHeaders.push_back(QByteArray(s, kShdr));
        index->m_samples.push_back(
            {le32(s + 20), le32(s + 24), le32(s + 28), le32(s + 32), le16(s + 44)});
    }
    return index;
}

std::vector<Preset> SoundFontIndex::presets() const
{
    std::vector<Preset> out;
    // The record holds the program number at byte 20 and the bank at 22; the bank goes first here.
    for (const Part& p : m_presets.parts)
        out.push_back({le16(p.header.constData() + 22), le16(p.header.constData() + 20)});
    return out;
}
