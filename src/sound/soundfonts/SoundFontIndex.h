#pragma once

#include "Preset.h"

#include <QByteArray>
#include <memory>
#include <vector>

// The preset data of a SoundFont file, read once (a few hundred kB even for a large one):
// enough to make, for a song, a SoundFont of only the presets it plays, the zones its notes
// reach and their samples. FluidSynth holds a SoundFont's zones whole (about 2 kB each, 12 MB
// for FluidR3_GM) and a preset's samples whole; a song needs a small part of either.
class SoundFontIndex
{
public:
    // Null when the file cannot be read or is not a SoundFont this can take apart (one of
    // compressed samples, an .sf3, is left to FluidSynth's own reading).
    static std::shared_ptr<const SoundFontIndex> read(const QByteArray& path);

    const QByteArray& path() const { return m_path; }
    // Every preset, in the file's order.
    std::vector<Preset> presets() const;

    // A SoundFont of the presets played, with their zones that the notes reach and only the
    // samples of those, published for FluidSynth to read (SoundFontFiles): the name returned
    // has one user. Played by FluidSynth, its notes sound as the whole file's do.
    QByteArray subset(const std::vector<PresetNotes>& played) const;

    struct Sample
    {
        quint32 start, end, loopStart, loopEnd;
        quint16 type;
    };
    struct Zone
    {
        quint32 firstGen, endGen, firstMod, endMod; // records of the gen and mod chunks
        int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
        int target = -1; // the instrument (or sample) the zone plays; -1: a global zone
    };
    struct Part // a preset or an instrument
    {
        QByteArray header; // its record without the bag index
        quint32 firstZone, endZone;
    };
    // The records of one list (presets or instruments) and their zones, as in the file.
    struct List
    {
        std::vector<Part> parts;
        std::vector<Zone> zones;
        QByteArray gens, mods;
    };

private:
    struct Selection;
    Selection select(const std::vector<PresetNotes>& played) const;

    QByteArray m_path;
    QByteArray m_info;    // the INFO list, whole
    quint64 m_smplAt = 0; // where the sample words start in the file
    quint32 m_smplSize = 0;
    quint64 m_sm24At = 0;
    quint32 m_sm24Size = 0; // 0: no 24-bit part
    int m_major = 2;
    List m_presets, m_instruments;
    std::vector<QByteArray> m_sampleHeaders; // the records, as in the file
    std::vector<Sample> m_samples;
};
