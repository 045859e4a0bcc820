/*
 * Reads a SoundFont's preset data into an index, and makes from it smaller SoundFonts that hold
 * only the zones and samples a set of played notes needs. A subset copies no sample data: it is a
 * list of pieces, some in memory and some ranges of the original file, kept in a process-wide
 * registry under a name of its own. FluidSynth loads that name through the file callbacks here,
 * which installLoader must have put on the synthesizer first. Names are counted: subset() gives
 * the caller one use, retain() adds one, and forget() drops one and removes the entry at the last.
 * The registry's map is shared between threads and is reached under its mutex.
 */
#include "SoundFontSubset.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

constexpr quint16 kKeyRange = 43, kVelRange = 44, kInstrument = 41, kSampleId = 53;
// Samples with either flag get no sample data in a subset, only a record with zeroed positions.
constexpr quint16 kOggVorbis = 0x10, kRom = 0x8000;
// Sample words after each sample that FluidSynth reads with it (the zeros the format asks for).
constexpr quint32 kTail = 46;
// Record sizes in bytes; read() refuses a chunk that is not a whole number of its records. The
// bag, modulator and generator sizes serve presets and instruments alike.
constexpr int kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
// Far more than any real SoundFont's (FluidR3_GM's preset data is 1 MB): a bigger one is left
// to FluidSynth's own reading.
constexpr quint32 kMostPresetData = 32 << 20, kMostInfo = 1 << 20;

// Where a preset's or an instrument's record (of that size) holds the index of its first zone.
int bagIndexAt(int recordSize)
{
    // A preset's record has a 20-byte name, then program and bank (2 bytes each), so the index is
    // at 24; an instrument's has it right after the name.
    return recordSize == kPhdr ? 24 : 20;
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void set32(char* at, quint32 v)
{
    qToLittleEndian(v, at);
}

void set16(char* at, quint16 v)
{
    qToLittleEndian(v, at);
}

bool readAt(int fd, quint64 at, char* buf, quint64 size)
{
    // pread may give fewer bytes than asked, so it is repeated until all are there; the end of the
    // file before that counts as failure. It leaves the descriptor's own offset alone, so callers
    // keep their own position.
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

// A subset as FluidSynth reads it: pieces of memory and of the original file, end to end.
struct VirtualFile
{
    struct Piece
    {
        // `at` is the piece's place in the subset. Pieces are only appended, each starting where
        // the last ended, so they are sorted and without gaps, as readFile's search needs.
        quint64 at, size;
        bool fromFile;
        quint64 from; // in the original file, or in bytes
    };
    // The path that openFile opens to serve the pieces taken from the file.
    QByteArray original;
    // The contents of all the memory pieces, one after another; a piece finds its own by `from`.
    QByteArray bytes;
    std::vector<Piece> pieces;
    quint64 size = 0;
    qint64 sampleBytes = 0;

    void add(const QByteArray& b)
    {
        // The piece notes where its bytes will begin, so it has to be pushed before they are
        // appended.
        pieces.push_back({size, quint64(b.size()), false, quint64(bytes.size())});
        bytes.append(b);
        size += quint64(b.size());
    }
    void addFile(quint64 from, quint64 n)
    {
        pieces.push_back({size, n, true, from});
        size += n;
    }
};

struct Registry
{
    struct Entry
    {
        std::shared_ptr<const VirtualFile> file;
        // Uses still to be given back with forget(); the entry goes when this reaches 0.
        int users;
    };
    std::mutex mutex;
    std::map<QByteArray, Entry> files;
    // Atomic because subset() takes its number before it locks the mutex.
    std::atomic<quint32> next{0};
};

Registry& registry()
{
    // Never destroyed: the read-ahead's thread may still let go of a name as the process ends.
    static Registry& r = *new Registry;
    return r;
}

std::shared_ptr<const VirtualFile> lookUp(const QByteArray& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.files.find(name);
    // The caller gets a share in the file, so a subset stays readable through an open handle even
    // after its name has been forgotten.
    return it == r.files.end() ? nullptr : it->second.file;
}

// The callbacks' handle: a subset, or a plain file for every other name.
struct Handle
{
    // Null for a plain file, which is then read through readPlain.
    std::shared_ptr<const VirtualFile> file;
    // For a subset this is the original file, from which its file pieces are read.
    int fd = -1;
    quint64 pos = 0;
    quint64 size = 0;
    // A plain file is read through a buffer, as stdio would: FluidSynth reads a SoundFont's
    // records a few bytes at a time.
    std::vector<char> buffer;
    // Where in the file the buffer's first byte lies.
    quint64 bufferAt = 0;

    // Expects at + n to lie within size, which readFile has checked. A read of 64 KiB or more goes
    // past the buffer and leaves it as it was.
    bool readPlain(char* out, quint64 at, quint64 n)
    {
        constexpr quint64 kBuffer = 64 << 10;
        if (n >= kBuffer)
            return readAt(fd, at, out, n);
        if (at < bufferAt || at + n > bufferAt + buffer.size()) {
            // Refilled from the wanted position on, and no further than the file goes: for 4 bytes
            // at 99000 of a 100000-byte file the buffer gets 1000 bytes.
            buffer.resize(std::min(kBuffer, size - at));
            bufferAt = at;
            if (!readAt(fd, at, buffer.data(), buffer.size())) {
                // Emptied so that the next read does not take half-filled bytes for the file's.
                buffer.clear();
                return false;
            }
        }
        std::memcpy(out, buffer.data() + (at - bufferAt), n);
        return true;
    }
};

void* openFile(const char* filename)
{
    auto* h = new Handle;
    // The name has to match byte for byte: another spelling of the same path is opened as a plain
    // file.
    h->file = lookUp(QByteArray(filename));
    h->fd = ::open(h->file ? h->file->original.constData() : filename, O_RDONLY | O_CLOEXEC);
    if (h->fd < 0) {
        delete h;
        return nullptr;
    }
    if (h->file) {
        h->size = h->file->size;
    } else {
        const off_t end = ::lseek(h->fd, 0, SEEK_END);
        // When the size cannot be told it is taken as 0, and then any read of at least one byte
        // fails.
        h->size = end < 0 ? 0 : quint64(end);
    }
    return h;
}

int readFile(void* buf, fluid_long_long_t count, void* handle)
{
    auto* h = static_cast<Handle*>(handle);
    // All or nothing: a read that goes past the end fails and leaves the position where it was.
    // The min keeps the unsigned subtraction from wrapping.
    if (count < 0 || quint64(count) > h->size - std::min(h->pos, h->size))
        return FLUID_FAILED;
    char* out = static_cast<char*>(buf);
    quint64 at = h->pos, left = quint64(count);
    if (!h->file) {
        if (!h->readPlain(out, at, left))
            return FLUID_FAILED;
    } else {
        const auto& pieces = h->file->pieces;
        // Finds the first piece that begins after `at`; the one before it holds that byte. With
        // pieces at 0, 100 and 300 and at = 150 it stops at 300, and the step back gives the piece
        // at 100, 50 bytes in. The first piece begins at 0, so there is always one to step back
        // to.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), at,
                                   [](quint64 a, const VirtualFile::Piece& p) { return a < p.at; });
        for (--it; left > 0; ++it) {
            // From the second piece on `within` is 0, since `at` has then reached exactly the
            // start of the next piece.
            const quint64 within = at - it->at, n = std::min(left, it->size - within);
            if (it->fromFile) {
                if (!readAt(h->fd, it->from + within, out, n))
                    return FLUID_FAILED;
            } else {
                std::memcpy(out, h->file->bytes.constData() + it->from + within, n);
            }
            out += n;
            at += n;
            left -= n;
        }
    }
    h->pos += quint64(count);
    return FLUID_OK;
}

int seekFile(void* handle, fluid_long_long_t offset, int origin)
{
    auto* h = static_cast<Handle*>(handle);
    const qint64 base = origin == SEEK_SET   ? 0
                        : origin == SEEK_CUR ? qint64(h->pos)
                                             : qint64(h->size);
    const qint64 to = base + offset;
    // The end itself is a valid position; anything beyond it is refused and the position kept.
    if (to < 0 || quint64(to) > h->size)
        return FLUID_FAILED;
    h->pos = quint64(to);
    return FLUID_OK;
}

fluid_long_long_t tellFile(void* handle)
{
    return fluid_long_long_t(static_cast<Handle*>(handle)->pos);
}

int closeFile(void* handle)
{
    auto* h = static_cast<Handle*>(handle);
    ::close(h->fd);
    // Also gives up the handle's share in the subset, which ends here if its name was forgotten in
    // the meantime.
    delete h;
    return FLUID_OK;
}

struct Chunk
{
    QByteArray id;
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
        if (out.size() == kMostChunks)
            return {};
        char head[8];
        if (!readAt(fd, at, head, 8))
            return {};
        const quint32 size = le32(head + 4);
        // One chunk that overruns the list makes the whole list count as empty, rather than
        // keeping those before it.
        if (at + 8 + size > end)
            return {};
        out.push_back({QByteArray(head, 4), at + 8, size});
        // Bodies of odd size are followed by a padding byte that the size leaves out: a 5-byte
        // body moves on by 8 + 5 + 1 = 14.
        at += 8 + quint64(size) + (size & 1);
    }
    return out;
}

QByteArray chunkBytes(int fd, const Chunk& c)
{
    QByteArray b(qsizetype(c.size), Qt::Uninitialized);
    // An empty result stands for a failed read as well as for an empty chunk.
    return readAt(fd, c.at, b.data(), c.size) ? b : QByteArray();
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray out(id, 4);
    // The size is written without the padding byte, as chunksIn expects it.
    put32(out, quint32(body.size()));
    out.append(body);
    if (body.size() & 1)
        out.append('\0');
    return out;
}

// Zones from bag records: their generator and modulator ranges, key and velocity ranges (only
// where FluidSynth takes them: a key range first, a velocity range first or after it) and
// target (the generator `target`, -1 when absent). False when the records do not hold together.
bool readZones(const QByteArray& bags, const QByteArray& gens, quint32 mods, quint16 target,
               std::vector<SoundFontIndex::Zone>* zones)
{
    const quint32 n = quint32(bags.size() / kBag);
    const quint32 genCount = quint32(gens.size() / kGen);
    // A zone ends where the next record's begins, so the last record only closes the list:
    // generator indices 0, 3 and 5 make two zones, 0 to 3 and 3 to 5, ends excluded.
    for (quint32 z = 0; z + 1 < n; ++z) {
        const char* b = bags.constData() + z * kBag;
        SoundFontIndex::Zone zone;
        zone.firstGen = le16(b);
        zone.endGen = le16(b + kBag);
        zone.firstMod = le16(b + 2);
        zone.endMod = le16(b + kBag + 2);
        if (zone.firstGen > zone.endGen || zone.endGen > genCount || zone.firstMod > zone.endMod ||
            zone.endMod > mods)
            return false;
        for (quint32 g = zone.firstGen; g < zone.endGen; ++g) {
            const char* gen = gens.constData() + g * kGen;
            const quint16 oper = le16(gen);
            // A range generator's two value bytes are its low and high bound; for the target the
            // same two bytes are one 16-bit index.
            const int lo = quint8(gen[2]), hi = quint8(gen[3]);
            const quint32 k = g - zone.firstGen;
            if (oper == kKeyRange && k == 0) {
                zone.keyLo = lo;
                zone.keyHi = hi;
            } else if (oper == kVelRange &&
                       (k == 0 ||
                        (k == 1 && le16(gens.constData() + zone.firstGen * kGen) == kKeyRange))) {
                zone.velLo = lo;
                zone.velHi = hi;
            } else if (oper == target && zone.target < 0) {
                // Only the first target generator of a zone counts. Whether the index exists is
                // checked in subset(), not here.
                zone.target = le16(gen + 2);
            }
        }
        zones->push_back(zone);
    }
    return true;
}

// Presets or instruments from their records (the last one closes the list).
bool readParts(const QByteArray& records, int size, quint32 zones,
               std::vector<SoundFontIndex::Part>* parts)
{
    const int n = int(records.size() / size);
    for (int i = 0; i + 1 < n; ++i) {
        const char* r = records.constData() + i * size;
        const quint32 first = le16(r + bagIndexAt(size));
        // The next record's first zone is this one's end, which is why the closing record is
        // needed to read the last real one.
        const quint32 end = le16(r + size + bagIndexAt(size));
        if (first > end || end > zones)
            return false;
        parts->push_back({QByteArray(r, size), first, end});
    }
    return n >= 1;
}

bool inside(const SoundFontIndex::Zone& z, std::pair<int, int> note)
{
    // Both bounds belong to the range.
    return note.first >= z.keyLo && note.first <= z.keyHi && note.second >= z.velLo &&
           note.second <= z.velHi;
}

} // namespace

// Null on any doubt about the file, which SoundFontLoader answers by loading it whole. Only preset
// data and the INFO list are held in memory; of the sample data just the place and size are noted.
std::shared_ptr<const SoundFontIndex> SoundFontIndex::read(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto index = std::make_shared<SoundFontIndex>();
    index->m_path = path;
    // Ends the reading from here on wherever it fails, so that the descriptor is closed on each
    // such path.
    const auto fail = [&] {
        ::close(fd);
        return nullptr;
    };
    char head[12];
    const off_t fileSize = ::lseek(fd, 0, SEEK_END);
    if (fileSize < 12 || !readAt(fd, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0)
        return fail();
    // The size in the header does not count its first 8 bytes. A file cut short is read to its
    // real end.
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
            Chunk whole{list.id, list.at, list.size};
            // The list's body still begins with "INFO", so this is the complete list, ready to be
            // put into each subset unchanged.
            index->m_info = chunk("LIST", chunkBytes(fd, whole));
            // The 4 bytes passed over here and in the lists below are the list's kind.
            for (const Chunk& c : chunksIn(fd, list.at + 4, list.at + list.size))
                if (c.id == "ifil" && c.size >= 4) {
                    const QByteArray v = chunkBytes(fd, c);
                    index->m_major = le16(v.constData());
                }
        } else if (k == "sdta") {
            for (const Chunk& c : chunksIn(fd, list.at + 4, list.at + list.size)) {
                if (c.id == "smpl") {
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
    // Compressed samples are left to FluidSynth's own reading of the whole file.
    if (!haveSmpl || index->m_info.isEmpty() || index->m_major != 2)
        return fail();
    const int sizes[] = {kPhdr, kBag, kMod, kGen, kInst, kBag, kMod, kGen, kShdr};
    const char* names[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    for (int i = 0; i < 9; ++i) {
        // A chunk the file lacks comes out of the map as empty bytes, and fails the size check
        // with the damaged ones.
        const QByteArray& b = pdta[names[i]];
        if (b.size() < sizes[i] || b.size() % sizes[i] != 0)
            return fail();
    }
    index->m_pgen = pdta["pgen"];
    index->m_pmod = pdta["pmod"];
    index->m_igen = pdta["igen"];
    index->m_imod = pdta["imod"];
    const quint32 pmods = quint32(index->m_pmod.size() / kMod);
    const quint32 imods = quint32(index->m_imod.size() / kMod);
    // Zones come before the parts, whose zone ranges are checked against the number of zones read.
    if (!readZones(pdta["pbag"], index->m_pgen, pmods, kInstrument, &index->m_presetZones) ||
        !readZones(pdta["ibag"], index->m_igen, imods, kSampleId, &index->m_instrumentZones) ||
        !readParts(pdta["phdr"], kPhdr, quint32(index->m_presetZones.size()), &index->m_presets) ||
        !readParts(pdta["inst"], kInst, quint32(index->m_instrumentZones.size()),
                   &index->m_instruments))
        return fail();
    const QByteArray& shdr = pdta["shdr"];
    // The last record closes the list and is no sample.
    for (int i = 0; i + 1 < int(shdr.size() / kShdr); ++i) {
        const char* s = shdr.constData() + i * kShdr;
        index->m_sampleHeaders.push_back(QByteArray(s, kShdr));
        // Start, end and the two loop points, counted in 16-bit sample words, then the type flags.
        index->m_samples.push_back(
            {le32(s + 20), le32(s + 24), le32(s + 28), le32(s + 32), le16(s + 44)});
    }
    ::close(fd);
    return index;
}

std::vector<std::pair<int, int>> SoundFontIndex::presets() const
{
    std::vector<std::pair<int, int>> out;
    // Bank first, then program: the reverse of their order in the record.
    for (const Part& p : m_presets)
        out.push_back({le16(p.header.constData() + 22), le16(p.header.constData() + 20)});
    return out;
}

// Works in steps that build on each other: mark what the notes reach, number the instruments and
// samples kept, lay out the sample data, rewrite the lists with the new numbers, then join it all
// and register it. The caller holds one use of the returned name and gives it back with forget().
QByteArray SoundFontIndex::subset(const std::vector<PresetNotes>& played) const
{
    // Which presets, zones, instruments and samples: a zone is kept when a note played on its
    // preset lies in its ranges; an instrument's zones are tried with the notes that reach it.
    std::vector<bool> keepPreset(m_presets.size()), keepPresetZone(m_presetZones.size());
    std::vector<bool> keepInstZone(m_instrumentZones.size());
    // The notes that reach each instrument through any kept preset; an instrument with none is
    // left out.
    std::vector<std::vector<std::pair<int, int>>> instNotes(m_instruments.size());
    // Each note once per instrument: many zones of a preset can lead to one instrument.
    std::vector<std::vector<bool>> instHas(m_instruments.size());
    for (size_t p = 0; p < m_presets.size(); ++p) {
        const char* h = m_presets[p].header.constData();
        const auto it = std::find_if(played.begin(), played.end(), [&](const PresetNotes& n) {
            return n.bank == le16(h + 22) && n.program == le16(h + 20);
        });
        if (it == played.end())
            continue;
        // A preset listed in played stays even when no zone takes its notes, so that choosing it
        // still finds it.
        keepPreset[p] = true;
        for (quint32 z = m_presets[p].firstZone; z < m_presets[p].endZone; ++z) {
            const Zone& zone = m_presetZones[z];
            if (zone.target < 0) {
                // Only the first zone of a preset can be its global one; a later zone without a
                // target is dropped. Instruments are treated the same below.
                keepPresetZone[z] = z == m_presets[p].firstZone; // a global zone
                continue;
            }
            if (size_t(zone.target) >= m_instruments.size())
                continue;
            std::vector<bool>& has = instHas[size_t(zone.target)];
            // One flag for each key and velocity: key 60 at velocity 100 is number 60 * 128 + 100
            // = 7780. A second zone with the same instrument finds the size already right and the
            // flags kept.
            has.resize(128 * 128);
            for (const auto& note : it->notes) {
                // Keys and velocities above 127 would fall outside the flags.
                if (!inside(zone, note) || note.first > 127 || note.second > 127)
                    continue;
                keepPresetZone[z] = true;
                if (!has[size_t(note.first * 128 + note.second)]) {
                    has[size_t(note.first * 128 + note.second)] = true;
                    instNotes[size_t(zone.target)].push_back(note);
                }
            }
        }
    }
    // The new index of each instrument and sample, -1 for those left out.
    std::vector<int> newInst(m_instruments.size(), -1), newSample(m_samples.size(), -1);
    int instCount = 0, sampleCount = 0;
    std::vector<size_t> samples;
    for (size_t i = 0; i < m_instruments.size(); ++i) {
        if (instNotes[i].empty())
            continue;
        newInst[i] = instCount++;
        for (quint32 z = m_instruments[i].firstZone; z < m_instruments[i].endZone; ++z) {
            const Zone& zone = m_instrumentZones[z];
            if (zone.target < 0) {
                keepInstZone[z] = z == m_instruments[i].firstZone;
                continue;
            }
            if (size_t(zone.target) >= m_samples.size())
                continue;
            if (std::any_of(instNotes[i].begin(), instNotes[i].end(),
                            [&](const auto& note) { return inside(zone, note); })) {
                keepInstZone[z] = true;
                if (newSample[size_t(zone.target)] < 0) {
                    // A number for the time being, which marks the sample as listed; the final one
                    // is given after the sort below.
                    newSample[size_t(zone.target)] = sampleCount++;
                    samples.push_back(size_t(zone.target));
                }
            }
        }
    }

    auto file = std::make_shared<VirtualFile>();
    file->original = unshared(m_path); // let go of on either thread
    // Each sample with the words FluidSynth reads after it, where the file has them; its
    // positions moved with it (loop points by the same distance, so that FluidSynth's checks
    // of them come out as they do for the whole file).
    const quint32 words = m_smplSize / 2;
    // One entry for each sample with data, in the order of the new sample records; both the 16-bit
    // and the 24-bit data are laid out from it.
    std::vector<std::pair<quint32, quint32>> pieces; // (first word, count) in the original
    QByteArray shdr;
    // The sample data starts with the zeros that follow a sample, so that it is never empty.
    quint32 at = kTail;
    // Put in the original's order and numbered anew: samples 7 and 3, met in that order, end as 3
    // with number 0 and 7 with number 1. This has to come before the links and the generators are
    // rewritten.
    std::sort(samples.begin(), samples.end());
    for (size_t& s : samples)
        newSample[s] = int(&s - samples.data());
    for (size_t s : samples) {
        const Sample& sm = m_samples[s];
        QByteArray header = m_sampleHeaders[s];
        char* h = header.data();
        if (!(sm.type & (kRom | kOggVorbis)) && sm.start < sm.end && sm.end <= words) {
            // The words after the sample stop at the end of the sample data, so the last sample of
            // a file may get fewer than kTail.
            const quint32 count = std::min(sm.end + kTail, words) - sm.start;
            // May wrap below zero, which unsigned arithmetic undoes when it is added. For a sample
            // from 1000 to 5000 placed at 46, `moved` stands for -954: the end becomes 4046, a
            // loop start of 2000 becomes 1046, and `at` goes on by 4046 words to 4092.
            const quint32 moved = at - sm.start;
            set32(h + 20, at);
            set32(h + 24, sm.end + moved);
            set32(h + 28, sm.loopStart + moved);
            set32(h + 32, sm.loopEnd + moved);
            pieces.push_back({sm.start, count});
            at += count;
        } else {
            // Nothing FluidSynth would play: kept as a record only.
            set32(h + 20, 0);
            set32(h + 24, 0);
            set32(h + 28, 0);
            set32(h + 32, 0);
        }
        // The record's link to another sample follows the new numbering, and becomes 0 when that
        // sample was not kept.
        const quint16 link = le16(h + 42);
        set16(h + 42,
              link < newSample.size() && newSample[link] >= 0 ? quint16(newSample[link]) : 0);
        shdr.append(header);
    }
    // The closing record, which readers of the list do not count as a sample.
    QByteArray eos(kShdr, '\0');
    std::memcpy(eos.data(), "EOS", 3);
    shdr.append(eos);

    // The preset and instrument lists, their zones renumbered.
    const auto rebuild = [](const std::vector<Part>& parts, const std::vector<bool>& keepPart,
                            const std::vector<Zone>& zones, const std::vector<bool>& keepZone,
                            const QByteArray& gens, const QByteArray& mods, quint16 target,
                            const std::vector<int>& newTarget, int headSize, const char* last,
                            QByteArray* hdr, QByteArray* bag, QByteArray* gen, QByteArray* mod) {
        // Zones written so far. Each list's ranges follow one another without overlap in the
        // original, so the counts here cannot outgrow its 16-bit indices.
        quint32 bags = 0;
        // The closing bag record gives the last real zone its end; the zeroed generator and
        // modulator after it close their own lists.
        const auto closeList = [&] {
            put16(*bag, quint16(gen->size() / kGen));
            put16(*bag, quint16(mod->size() / kMod));
            gen->append(QByteArray(kGen, '\0'));
            mod->append(QByteArray(kMod, '\0'));
        };
        for (size_t p = 0; p < parts.size(); ++p) {
            if (!keepPart[p])
                continue;
            QByteArray h = parts[p].header;
            // Taken before the part's zones are written, so it is the index of its first one.
            set16(h.data() + bagIndexAt(headSize), quint16(bags));
            hdr->append(h);
            for (quint32 z = parts[p].firstZone; z < parts[p].endZone; ++z) {
                if (!keepZone[z])
                    continue;
                // Likewise the start of this zone's generators and modulators, so both are written
                // before those are appended.
                put16(*bag, quint16(gen->size() / kGen));
                put16(*bag, quint16(mod->size() / kMod));
                ++bags;
                const Zone& zone = zones[z];
                for (quint32 g = zone.firstGen; g < zone.endGen; ++g) {
                    QByteArray r = gens.mid(qsizetype(g) * kGen, kGen);
                    // Only the target generator holds an index that has changed; the others, key
                    // and velocity ranges included, are copied in their order, on which their
                    // meaning depends.
                    if (le16(r.constData()) == target) {
                        const quint16 old = le16(r.constData() + 2);
                        set16(r.data() + 2, old < newTarget.size() && newTarget[old] >= 0
                                                ? quint16(newTarget[old])
                                                : 0);
                    }
                    gen->append(r);
                }
                mod->append(mods.mid(qsizetype(zone.firstMod) * kMod,
                                     qsizetype(zone.endMod - zone.firstMod) * kMod));
            }
        }
        // Gives the last part its end: parts of 3 and 2 zones have 0 and 3 in their records, and
        // this one has 5.
        QByteArray terminal(headSize, '\0');
        std::memcpy(terminal.data(), last, std::strlen(last));
        set16(terminal.data() + bagIndexAt(headSize), quint16(bags));
        hdr->append(terminal);
        closeList();
    };
    std::vector<bool> keepInst(m_instruments.size());
    for (size_t i = 0; i < keepInst.size(); ++i)
        keepInst[i] = newInst[i] >= 0;
    QByteArray phdr, pbag, pgen, pmod, inst, ibag, igen, imod;
    // The generators of the presets point to instruments and those of the instruments to samples,
    // hence the different tables of new numbers.
    rebuild(m_presets, keepPreset, m_presetZones, keepPresetZone, m_pgen, m_pmod, kInstrument,
            newInst, kPhdr, "EOP", &phdr, &pbag, &pgen, &pmod);
    rebuild(m_instruments, keepInst, m_instrumentZones, keepInstZone, m_igen, m_imod, kSampleId,
            newSample, kInst, "EOI", &inst, &ibag, &igen, &imod);
    const QByteArray pdtaBody = QByteArray("pdta") + chunk("phdr", phdr) + chunk("pbag", pbag) +
                                chunk("pmod", pmod) + chunk("pgen", pgen) + chunk("inst", inst) +
                                chunk("ibag", ibag) + chunk("imod", imod) + chunk("igen", igen) +
                                chunk("shdr", shdr);
    const QByteArray pdtaList = chunk("LIST", pdtaBody);

    // `at` counts words of two bytes, the zeros at the start included.
    const quint64 smplBytes = quint64(at) * 2;
    // The sm24 chunk holds one more byte for each word, padded to an even size: 102 bytes for 101
    // words. With any other size it does not match the samples, and the subset goes without it.
    const bool with24 = m_sm24Size > 0 && m_sm24Size == words + (words & 1);
    const quint64 sm24Bytes = with24 ? at + (at & 1) : 0;
    // The kind "sdta", the header of smpl and its data, then the same for sm24 where it is used.
    const quint64 sdtaSize = 4 + 8 + smplBytes + (with24 ? 8 + sm24Bytes : 0);
    QByteArray riff("RIFF");
    // The sizes go ahead of the data, so they are worked out from the layout; no sample has to be
    // read for them. The 4 is "sfbk" and the 8 the header of the sdta list.
    put32(riff, quint32(4 + m_info.size() + 8 + sdtaSize + pdtaList.size()));
    riff.append("sfbk");
    riff.append(m_info);
    riff.append("LIST");
    put32(riff, quint32(sdtaSize));
    riff.append("sdtasmpl");
    put32(riff, quint32(smplBytes));
    file->add(riff);
    // The kTail words that `at` started from; without them every sample position would be off.
    file->add(QByteArray(kTail * 2, '\0'));
    for (const auto& [first, count] : pieces)
        file->addFile(m_smplAt + quint64(first) * 2, quint64(count) * 2);
    if (with24) {
        QByteArray h("sm24");
        put32(h, quint32(sm24Bytes));
        file->add(h);
        // One byte a word here, so kTail bytes keep this chunk in step with the 16-bit data.
        file->add(QByteArray(kTail, '\0'));
        for (const auto& [first, count] : pieces)
            file->addFile(m_sm24At + first, count);
        if (at & 1)
            file->add(QByteArray(1, '\0'));
    }
    file->add(pdtaList);
    // Leaves out the zeros at the start, 2 bytes a word or 3 with sm24. One sample of 4046 words
    // without sm24 gives 4092 * 2 - 92 = 8092 bytes.
    file->sampleBytes = qint64(smplBytes + sm24Bytes) - (with24 ? 3 : 2) * kTail;

    // A name of its own that the system still takes for the original file: the folder named
    // again through "." and empty steps, the pattern of them spelling a number.
    Registry& r = registry();
    const quint32 n = r.next++;
    const int slash = m_path.lastIndexOf('/');
    // A path without a folder gets "./", since a name starting with "/" would mean the root
    // folder.
    QByteArray name = slash < 0 ? QByteArray("./") : m_path.left(slash + 1);
    // One step for each bit, highest first, "./" for 1 and "/" for 0. Number 5 adds 29 times "/",
    // then "./", "/" and "./", so different numbers give different names.
    for (int bit = 31; bit >= 0; --bit)
        name += (n >> bit) & 1 ? "./" : "/";
    name += m_path.mid(slash + 1);
    std::lock_guard lock(r.mutex);
    // The caller's name may go to another thread.
    r.files[unshared(name)] = {std::move(file), 1};
    return name;
}

void SoundFontIndex::retain(const QByteArray& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // An unknown name, such as that of a plain file, is passed over; forget() does the same.
    if (auto it = r.files.find(name); it != r.files.end())
        ++it->second.users;
}

void SoundFontIndex::forget(const QByteArray& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // After a subset() and one retain() it takes two calls to remove the entry. Handles still open
    // keep the file's data until they are closed.
    if (auto it = r.files.find(name); it != r.files.end() && --it->second.users == 0)
        r.files.erase(it);
}

qint64 SoundFontIndex::sampleBytes(const QByteArray& name)
{
    const auto file = lookUp(name);
    // -1 tells a name that is not registered from a subset without sample data, which gives 0.
    return file ? file->sampleBytes : -1;
}

void SoundFontIndex::installLoader(fluid_synth_t* synth, fluid_settings_t* settings)
{
    // FluidSynth's own SoundFont loader, with only its file access replaced, so it takes plain
    // paths as well as subsets. Without these callbacks a subset's name would open the original
    // file whole.
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    fluid_sfloader_set_callbacks(loader, &openFile, &readFile, &seekFile, &tellFile, &closeFile);
    fluid_synth_add_sfloader(synth, loader);
}
