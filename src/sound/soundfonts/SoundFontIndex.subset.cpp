// A song's own SoundFont, made of the file the index was read from, in four steps: which parts
// the song's notes reach, where their samples go, the two lists of presets and instruments,
// and the file that holds them.
#include "SoundFontIndex.h"

#include "SoundFontFiles.h"
#include "SoundFontFormat.h"
#include "Unshared.h"

#include <algorithm>
#include <cstring>

using namespace SoundFontFormat;

namespace {

bool inside(const SoundFontIndex::Zone& z, std::pair<int, int> note)
{
    return note.first >= z.keyLo && note.first <= z.keyHi && note.second >= z.velLo &&
           note.second <= z.velHi;
}

} // namespace

struct SoundFontIndex::Selection
{
    std::vector<bool> presets, presetZones, instruments, instrumentZones;
    std::vector<int> newInstrument, newSample; // their numbers in the subset; -1: left out
    std::vector<size_t> samples;               // the samples kept, in the file's order
};

// A zone is kept when a note played on its preset lies in its ranges; an instrument's zones are
// tried with the notes that reach the instrument. A global zone goes with its preset or
// instrument.
SoundFontIndex::Selection SoundFontIndex::select(const std::vector<PresetNotes>& played) const
{
    Selection s;
    s.presets.resize(m_presets.parts.size());
    s.presetZones.resize(m_presets.zones.size());
    s.instrumentZones.resize(m_instruments.zones.size());
    std::vector<std::vector<std::pair<int, int>>> instrumentNotes(m_instruments.parts.size());
    // Each note once per instrument: many zones of a preset can lead to one instrument.
    std::vector<std::vector<bool>> instrumentHas(m_instruments.parts.size());
    for (size_t p = 0; p < m_presets.parts.size(); ++p) {
        const char* h = m_presets.parts[p].header.constData();
        const auto it = std::find_if(played.begin(), played.end(), [&](const PresetNotes& n) {
            return n.bank == le16(h + 22) && n.program == le16(h + 20);
        });
        if (it == played.end())
            continue;
        s.presets[p] = true;
        for (quint32 z = m_presets.parts[p].firstZone; z < m_presets.parts[p].endZone; ++z) {
            const Zone& zone = m_presets.zones[z];
            if (zone.target < 0) {
                s.presetZones[z] = z == m_presets.parts[p].firstZone;
                continue;
            }
            if (size_t(zone.target) >= m_instruments.parts.size())
                continue;
            std::vector<bool>& has = instrumentHas[size_t(zone.target)];
            has.resize(128 * 128);
            for (const auto& note : it->notes) {
                if (!inside(zone, note) || note.first > 127 || note.second > 127)
                    continue;
                s.presetZones[z] = true;
                const size_t at = size_t(note.first * 128 + note.second);
                if (!has[at]) {
                    has[at] = true;
                    instrumentNotes[size_t(zone.target)].push_back(note);
                }
            }
        }
    }
    s.newInstrument.assign(m_instruments.parts.size(), -1);
    s.newSample.assign(m_samples.size(), -1);
    s.instruments.resize(m_instruments.parts.size());
    int instruments = 0;
    for (size_t i = 0; i < m_instruments.parts.size(); ++i) {
        if (instrumentNotes[i].empty())
            continue;
        s.instruments[i] = true;
        s.newInstrument[i] = instruments++;
        const Part& part = m_instruments.parts[i];
        for (quint32 z = part.firstZone; z < part.endZone; ++z) {
            const Zone& zone = m_instruments.zones[z];
            if (zone.target < 0) {
                s.instrumentZones[z] = z == part.firstZone;
                continue;
            }
            if (size_t(zone.target) >= m_samples.size() ||
                std::none_of(instrumentNotes[i].begin(), instrumentNotes[i].end(),
                             [&](const auto& note) { return inside(zone, note); }))
                continue;
            s.instrumentZones[z] = true;
            if (s.newSample[size_t(zone.target)] < 0) {
                s.newSample[size_t(zone.target)] = 0;
                s.samples.push_back(size_t(zone.target));
            }
        }
    }
    std::sort(s.samples.begin(), s.samples.end());
    for (size_t n = 0; n < s.samples.size(); ++n)
        s.newSample[s.samples[n]] = int(n);
    return s;
}

namespace {

// The sample headers of a subset, each moved to where its words go, and the stretches of the
// original's sample words, end to end after kTail zeros (so that the sample data is never
// empty).
struct SampleLayout
{
    QByteArray shdr;
    std::vector<std::pair<quint32, quint32>> pieces; // (first word, count) in the original
    quint32 words = kTail;
};

SampleLayout layOutSamples(const std::vector<size_t>& kept,
                           const std::vector<SoundFontIndex::Sample>& samples,
                           const std::vector<QByteArray>& headers,
                           const std::vector<int>& newSample, quint32 fileWords)
{
    SampleLayout out;
    for (size_t s : kept) {
        const SoundFontIndex::Sample& sm = samples[s];
        QByteArray header = headers[s];
        char* h = header.data();
        if (!(sm.type & (kRom | kOggVorbis)) && sm.start < sm.end && sm.end <= fileWords) {
            // With the words FluidSynth reads after it, where the file has them; loop points
            // move by the same distance, so that FluidSynth's checks of them come out as they
            // do for the whole file.
            const quint32 count = std::min(sm.end + kTail, fileWords) - sm.start;
            const quint32 moved = out.words - sm.start;
            set32(h + 20, out.words);
            set32(h + 24, sm.end + moved);
            set32(h + 28, sm.loopStart + moved);
            set32(h + 32, sm.loopEnd + moved);
            out.pieces.push_back({sm.start, count});
            out.words += count;
        } else {
            // Nothing FluidSynth would play: kept as a record only.
            for (int at : {20, 24, 28, 32})
                set32(h + at, 0);
        }
        const quint16 link = le16(h + 42);
        set16(h + 42,
              link < newSample.size() && newSample[link] >= 0 ? quint16(newSample[link]) : 0);
        out.shdr.append(header);
    }
    QByteArray eos(kShdr, '\0');
    std::memcpy(eos.data(), "EOS", 3);
    out.shdr.append(eos);
    return out;
}

// One list of a subset (the presets or the instruments): the records kept, their kept zones
// renumbered, and each zone's target (generator `target`) renumbered by newTarget.
struct ListChunks
{
    QByteArray hdr, bag, gen, mod;
};

ListChunks writeList(const SoundFontIndex::List& list, const std::vector<bool>& keepPart,
                     const std::vector<bool>& keepZone, quint16 target,
                     const std::vector<int>& newTarget, int recordSize, const char* terminal)
{
    ListChunks out;
    const auto openZone = [&] {
        put16(out.bag, quint16(out.gen.size() / kGen));
        put16(out.bag, quint16(out.mod.size() / kMod));
    };
    quint32 bags = 0;
    for (size_t p = 0; p < list.parts.size(); ++p) {
        if (!keepPart[p])
            continue;
        QByteArray h = list.parts[p].header;
        set16(h.data() + bagIndexAt(recordSize), quint16(bags));
        out.hdr.append(h);
        for (quint32 z = list.parts[p].firstZone; z < list.parts[p].endZone; ++z) {
            if (!keepZone[z])
                continue;
            openZone();
            ++bags;
            const SoundFontIndex::Zone& zone = list.zones[z];
            for (quint32 g = zone.firstGen; g < zone.endGen; ++g) {
                QByteArray r = list.gens.mid(qsizetype(g) * kGen, kGen);
                if (le16(r.constData()) == target) {
                    const quint16 old = le16(r.constData() + 2);
                    set16(r.data() + 2, old < newTarget.size() && newTarget[old] >= 0
                                            ? quint16(newTarget[old])
                                            : 0);
                }
                out.gen.append(r);
            }
            out.mod.append(list.mods.mid(qsizetype(zone.firstMod) * kMod,
                                         qsizetype(zone.endMod - zone.firstMod) * kMod));
        }
    }
    QByteArray last(recordSize, '\0');
    std::memcpy(last.data(), terminal, std::strlen(terminal));
    set16(last.data() + bagIndexAt(recordSize), quint16(bags));
    out.hdr.append(last);
    // The terminal record's zone, closing the bag list.
    openZone();
    out.gen.append(QByteArray(kGen, '\0'));
    out.mod.append(QByteArray(kMod, '\0'));
    return out;
}

} // namespace

QByteArray SoundFontIndex::subset(const std::vector<PresetNotes>& played) const
{
    const Selection kept = select(played);
    const quint32 fileWords = m_smplSize / 2;
    const SampleLayout samples =
        layOutSamples(kept.samples, m_samples, m_sampleHeaders, kept.newSample, fileWords);
    const ListChunks presets = writeList(m_presets, kept.presets, kept.presetZones, kInstrument,
                                         kept.newInstrument, kPhdr, "EOP");
    const ListChunks instruments = writeList(m_instruments, kept.instruments, kept.instrumentZones,
                                             kSampleId, kept.newSample, kInst, "EOI");
    const QByteArray pdta =
        chunk("LIST", QByteArray("pdta") + chunk("phdr", presets.hdr) + chunk("pbag", presets.bag) +
                          chunk("pmod", presets.mod) + chunk("pgen", presets.gen) +
                          chunk("inst", instruments.hdr) + chunk("ibag", instruments.bag) +
                          chunk("imod", instruments.mod) + chunk("igen", instruments.gen) +
                          chunk("shdr", samples.shdr));

    // The file: the header and INFO in memory, the sample words as pieces of the original
    // (the 24-bit part likewise, where the file has a whole one), the preset data in memory.
    auto file = std::make_shared<VirtualSoundFont>();
    file->original = unshared(m_path); // let go of on either thread
    const quint32 words = samples.words;
    const quint64 smplBytes = quint64(words) * 2;
    const bool with24 = m_sm24Size > 0 && m_sm24Size == fileWords + (fileWords & 1);
    const quint64 sm24Bytes = with24 ? words + (words & 1) : 0;
    const quint64 sdtaSize = 4 + 8 + smplBytes + (with24 ? 8 + sm24Bytes : 0);
    QByteArray riff("RIFF");
    put32(riff, quint32(4 + m_info.size() + 8 + sdtaSize + pdta.size()));
    riff.append("sfbk");
    riff.append(m_info);
    riff.append("LIST");
    put32(riff, quint32(sdtaSize));
    riff.append("sdtasmpl");
    put32(riff, quint32(smplBytes));
    file->add(riff);
    file->add(QByteArray(kTail * 2, '\0'));
    for (const auto& [first, count] : samples.pieces)
        file->addFile(m_smplAt + quint64(first) * 2, quint64(count) * 2);
    if (with24) {
        QByteArray h("sm24");
        put32(h, quint32(sm24Bytes));
        file->add(h);
        file->add(QByteArray(kTail, '\0'));
        for (const auto& [first, count] : samples.pieces)
            file->addFile(m_sm24At + first, count);
        if (words & 1)
            file->add(QByteArray(1, '\0'));
    }
    file->add(pdta);
    file->sampleBytes = qint64(smplBytes + sm24Bytes) - (with24 ? 3 : 2) * kTail;
    return SoundFontFiles::publish(std::move(file));
}
