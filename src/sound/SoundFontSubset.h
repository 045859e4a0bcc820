#pragma once

#include <QByteArray>
#include <fluidsynth.h>
#include <memory>
#include <vector>

// A copy of b that shares no data with it, for what one thread hands another: Qt counts the
// users of shared data inside its library, where the tests' race checker cannot see it, and
// would take the last user's release for a race.
inline QByteArray unshared(const QByteArray& b)
{
    return QByteArray(b.constData(), b.size());
}

// The notes played on one preset, as FluidSynth picks the zones of a note by them: a key and a
// velocity, each 0 to 127.
struct PresetNotes
{
    int bank = 0;
    int program = 0;
    std::vector<std::pair<int, int>> notes; // (key, velocity), each once
};

// The preset data of a SoundFont file, read once (a few hundred kB even for a large one):
// enough to make, for a song, a SoundFont of only the presets it plays, the zones its notes
// reach and their samples. FluidSynth holds a SoundFont's zones whole (about 2 kB each, 12 MB
// for FluidR3_GM) and a preset's samples whole; a song needs a small part of either.
class SoundFontIndex
{
public:
    // Null when the file cannot be read or is not a SoundFont this can take apart.
    static std::shared_ptr<const SoundFontIndex> read(const QByteArray& path);

    const QByteArray& path() const { return m_path; }
    // Every preset as (bank, program), in the file's order.
    std::vector<std::pair<int, int>> presets() const;

    // A SoundFont of the presets played, with their zones that the notes reach and only the
    // samples of those. It is not written anywhere: the name returned stands for it in
    // fluid_synth_sfload on a synthesizer given the loader of installLoader (FluidSynth reads
    // samples through it as long as the SoundFont is loaded), for its one user; retain adds
    // one, forget takes one away. Every name differs, and names the original file to the
    // system (FluidSynth's shared sample cache tells files apart by name and modification time).
    QByteArray subset(const std::vector<PresetNotes>& played) const;
    static void retain(const QByteArray& name);
    static void forget(const QByteArray& name);
    // How many bytes of samples the subset named holds; -1 for a name not known.
    static qint64 sampleBytes(const QByteArray& name);

    // Gives the synthesizer a loader that reads the subsets' names (and plain files as the
    // default loader does), tried before the default one.
    static void installLoader(fluid_synth_t* synth, fluid_settings_t* settings);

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

private:
    QByteArray m_path;
    QByteArray m_info;    // the INFO list, whole
    quint64 m_smplAt = 0; // where the sample words start in the file
    quint32 m_smplSize = 0;
    quint64 m_sm24At = 0;
    quint32 m_sm24Size = 0; // 0: no 24-bit part
    int m_major = 2;
    std::vector<Part> m_presets, m_instruments;
    std::vector<Zone> m_presetZones, m_instrumentZones;
    QByteArray m_pgen, m_pmod, m_igen, m_imod; // the records, as in the file
    std::vector<QByteArray> m_sampleHeaders;   // the records, as in the file
    std::vector<Sample> m_samples;
};
