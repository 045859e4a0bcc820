#include "SoundFontFiles.h"

#include "SoundFontFormat.h"
#include "Unshared.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

void VirtualSoundFont::add(const QByteArray& b)
{
    pieces.push_back({size, quint64(b.size()), false, quint64(bytes.size())});
    bytes.append(b);
    size += quint64(b.size());
}

void VirtualSoundFont::addFile(quint64 from, quint64 n)
{
    pieces.push_back({size, n, true, from});
    size += n;
}

using SoundFontFormat::readAt;

namespace {

struct Registry
{
    struct Entry
    {
        std::shared_ptr<const VirtualSoundFont> file;
        int users;
        std::optional<std::pair<qint64, qint64>> original; // size and time, when published
    };
    std::mutex mutex;
    std::map<QByteArray, Entry> files;
    std::atomic<quint32> next{0};
    std::atomic<quint64> samplesRead{0};
};

Registry& registry()
{
    // Never destroyed: the read-ahead's thread may still let go of a name as the process ends.
    static Registry& r = *new Registry;
    return r;
}

// The original's size and modification time (ns); none when it cannot be looked at.
std::optional<std::pair<qint64, qint64>> stampOf(const QByteArray& path)
{
    struct stat st
    {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return std::pair{qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool sameFile(const VirtualSoundFont& a, const VirtualSoundFont& b)
{
    const auto samePiece = [](const VirtualSoundFont::Piece& x, const VirtualSoundFont::Piece& y) {
        return x.at == y.at && x.size == y.size && x.fromFile == y.fromFile && x.from == y.from;
    };
    return a.original == b.original && a.size == b.size && a.bytes == b.bytes &&
           std::equal(a.pieces.begin(), a.pieces.end(), b.pieces.begin(), b.pieces.end(),
                      samePiece);
}

std::shared_ptr<const VirtualSoundFont> lookUp(const QByteArray& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.files.find(name);
    return it == r.files.end() ? nullptr : it->second.file;
}

// The callbacks' handle: a virtual SoundFont, or a plain file for every other name.
struct Handle
{
    std::shared_ptr<const VirtualSoundFont> file;
    int fd = -1;
    quint64 pos = 0;
    quint64 size = 0;
    // A plain file is read through a buffer, as stdio would: FluidSynth reads a SoundFont's
    // records a few bytes at a time, and a system call for each costs four times the reading.
    std::vector<char> buffer;
    quint64 bufferAt = 0;
    // Where a plain file's sample data lies, for samplesRead.
    std::vector<std::pair<quint64, quint64>> samples;

    bool readPlain(char* out, quint64 at, quint64 n)
    {
        for (const auto& [first, end] : samples)
            if (std::max(at, first) < std::min(at + n, end))
                registry().samplesRead += std::min(at + n, end) - std::max(at, first);
        constexpr quint64 kBuffer = 64 << 10;
        if (n >= kBuffer)
            return readAt(fd, at, out, n);
        if (at < bufferAt || at + n > bufferAt + buffer.size()) {
            buffer.resize(std::min(kBuffer, size - at));
            bufferAt = at;
            if (!readAt(fd, at, buffer.data(), buffer.size())) {
                buffer.clear();
                return false;
            }
        }
        std::memcpy(out, buffer.data() + (at - bufferAt), n);
        return true;
    }

    bool readVirtual(char* out, quint64 at, quint64 left)
    {
        const auto& pieces = file->pieces;
        auto it =
            std::upper_bound(pieces.begin(), pieces.end(), at,
                             [](quint64 a, const VirtualSoundFont::Piece& p) { return a < p.at; });
        for (--it; left > 0; ++it) {
            const quint64 within = at - it->at, n = std::min(left, it->size - within);
            if (it->fromFile) {
                if (!readAt(fd, it->from + within, out, n))
                    return false;
                registry().samplesRead += n;
            } else {
                std::memcpy(out, file->bytes.constData() + it->from + within, n);
            }
            out += n;
            at += n;
            left -= n;
        }
        return true;
    }
};

// The sample data of a SoundFont file: the bodies of its smpl and sm24 chunks. None for a file
// that is no SoundFont.
std::vector<std::pair<quint64, quint64>> sampleDataOf(int fd, quint64 size)
{
    std::vector<std::pair<quint64, quint64>> ranges;
    char head[12];
    if (!readAt(fd, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0)
        return ranges;
    for (quint64 at = 12; at + 12 <= size;) {
        if (!readAt(fd, at, head, 12))
            break;
        const quint64 n = SoundFontFormat::le32(head + 4);
        if (std::memcmp(head, "LIST", 4) == 0 && std::memcmp(head + 8, "sdta", 4) == 0) {
            for (quint64 c = at + 12; c + 8 <= std::min(at + 8 + n, size);) {
                if (!readAt(fd, c, head, 8))
                    break;
                const quint64 m = SoundFontFormat::le32(head + 4);
                if (std::memcmp(head, "smpl", 4) == 0 || std::memcmp(head, "sm24", 4) == 0)
                    ranges.push_back({c + 8, c + 8 + m});
                c += 8 + m + (m & 1);
            }
            break;
        }
        at += 8 + n + (n & 1);
    }
    return ranges;
}

void* openFile(const char* filename)
{
    auto* h = new Handle;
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
        h->size = end < 0 ? 0 : quint64(end);
        h->samples = sampleDataOf(h->fd, h->size);
    }
    return h;
}

int readFile(void* buf, fluid_long_long_t count, void* handle)
{
    auto* h = static_cast<Handle*>(handle);
    if (count < 0 || quint64(count) > h->size - std::min(h->pos, h->size))
        return FLUID_FAILED;
    char* out = static_cast<char*>(buf);
    const bool read = h->file ? h->readVirtual(out, h->pos, quint64(count))
                              : h->readPlain(out, h->pos, quint64(count));
    if (!read)
        return FLUID_FAILED;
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
    delete h;
    return FLUID_OK;
}

} // namespace

namespace SoundFontFiles {

QByteArray publish(std::shared_ptr<const VirtualSoundFont> file)
{
    // Only a distinct name matters: FluidSynth's shared sample cache tells SoundFonts apart by
    // name (and the modification time, 0 for a name not on disk). The original's name last,
    // for anyone reading FluidSynth's messages.
    Registry& r = registry();
    const auto original = stampOf(file->original);
    std::lock_guard lock(r.mutex);
    // The same SoundFont made again (the meter's, the playing synthesizer's and the read-ahead's
    // of one song) gets the same name, so that FluidSynth reads and holds its samples once. Not
    // once the original has changed: the cache would give the old samples by the old name.
    for (auto& [name, entry] : r.files) {
        if (entry.original && entry.original == original && sameFile(*entry.file, *file)) {
            ++entry.users;
            return unshared(name);
        }
    }
    const QByteArray name =
        "song-font:" + QByteArray::number(r.next++) + ':' + unshared(file->original);
    // The caller's name may go to another thread.
    r.files[unshared(name)] = {std::move(file), 1, original};
    return name;
}

void retain(const QByteArray& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.files.find(name); it != r.files.end())
        ++it->second.users;
}

void forget(const QByteArray& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.files.find(name); it != r.files.end() && --it->second.users == 0)
        r.files.erase(it);
}

qint64 sampleBytes(const QByteArray& name)
{
    const auto file = lookUp(name);
    return file ? file->sampleBytes : -1;
}

quint64 samplesRead()
{
    return registry().samplesRead;
}

void installLoader(fluid_synth_t* synth, fluid_settings_t* settings)
{
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    fluid_sfloader_set_callbacks(loader, &openFile, &readFile, &seekFile, &tellFile, &closeFile);
    fluid_synth_add_sfloader(synth, loader);
}

} // namespace SoundFontFiles
