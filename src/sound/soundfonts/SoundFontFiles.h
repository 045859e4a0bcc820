#pragma once

#include <QByteArray>
#include <fluidsynth.h>
#include <memory>
#include <vector>

// A SoundFont that exists only for FluidSynth's reading: pieces of memory and of a file on
// disk, end to end. Its header and preset data are in memory, its samples read from the
// original file as FluidSynth asks for them.
struct VirtualSoundFont
{
    struct Piece
    {
        quint64 at, size;
        bool fromFile;
        quint64 from; // in the original file, or in bytes
    };
    QByteArray original; // the file the pieces from disk come from
    QByteArray bytes;
    std::vector<Piece> pieces;
    quint64 size = 0;
    qint64 sampleBytes = 0; // of the samples FluidSynth plays, without the words after each

    void add(const QByteArray& b);
    void addFile(quint64 from, quint64 n);
};

// The SoundFonts FluidSynth reads through the program's loader: virtual ones by the names
// given here, any other name as a plain file through a buffer. Any thread.
namespace SoundFontFiles {

// Gives file a name for fluid_synth_sfload on a synthesizer with installLoader's loader, with
// one user more: its own, or that of the same file published before and not forgotten yet
// (its original unchanged since), so that FluidSynth's shared sample cache holds its samples
// once for every synthesizer. FluidSynth reads from it as long as the SoundFont is loaded.
QByteArray publish(std::shared_ptr<const VirtualSoundFont> file);
// One more user of the name, one fewer; the last to go takes the name with it.
void retain(const QByteArray& name);
void forget(const QByteArray& name);
// How many bytes of samples the SoundFont named holds; -1 for a name not known.
qint64 sampleBytes(const QByteArray& name);
// Bytes of samples FluidSynth has read through the loader since the process started (of a
// virtual SoundFont, those from the disk): what a preset held anew costs, and nothing when its
// samples are found read.
quint64 samplesRead();

// Gives the synthesizer a loader that reads the names published here, and plain files as the
// default loader does, tried before the default one.
void installLoader(fluid_synth_t* synth, fluid_settings_t* settings);

} // namespace SoundFontFiles
