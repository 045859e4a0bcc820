// One reader of game music (SONG_READER, from SONG_HEADER): whatever it makes of its input is
// refused with a reason, or is a Standard MIDI File the loader takes whole, with a length, at
// most a well-formed loop, and a title that decodes. FluidSynth's player on what the readers
// make is fuzz_smf_player's part: their output is a Standard MIDI File like any other.
#include "SmfFile.h"
#include "SongFile.h"
#include SONG_HEADER

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QByteArray smf = SONG_READER(file, &error);
    if (smf.isEmpty()) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (!error.isEmpty())
        std::abort();
    // What a reader makes, the loader takes as it is.
    if (checkStandardMidiFile(smf, &error) != smf || !error.isEmpty())
        std::abort();
    if (standardMidiFileLengthUs(smf) < 0)
        std::abort();
    if (const auto loop = findSongLoop(smf);
        loop && (loop->startTick < 0 || loop->endTick <= loop->startTick ||
                 loop->endUs - loop->startUs < kShortestLoopUs))
        std::abort();
    (void)songTitle(smf);
    // The entry point agrees with the reader on a file of its kind.
    if (songKindOf(file) != SongKind::Unknown && checkSongFile(file, &error) != smf)
        std::abort();
    return 0;
}
