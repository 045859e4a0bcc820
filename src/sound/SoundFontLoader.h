#pragma once

#include "SmfPrograms.h"
#include "SoundFontSubset.h"

#include <QByteArray>
#include <QString>
#include <fluidsynth.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ThreadWake;

// A synthesizer with its SoundFont, as the loader makes it: the file loaded whole (soundFontId),
// or, for a SoundFont the program can take apart (index), nothing yet: each song then gets a
// SoundFont of its own (SynthEngine::holdSong).
struct LoadedSynth
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int soundFontId = -1;
    std::shared_ptr<const SoundFontIndex> index;
    QByteArray path;
    QString error; // for the user, when no synthesizer could be made
    int load = 0;  // which load made it

    void free();
};

// Makes the synthesizer and loads its SoundFont on a thread of its own, so that a big SoundFont
// holds up neither the window nor the sound. Samples are read when a program is first chosen
// (FluidSynth's dynamic sample loading), so only those of the programs in use are held.
class SoundFontLoader
{
public:
    static constexpr int kSongChannels = 16;

    // done runs on the user-interface thread with each finished load.
    explicit SoundFontLoader(std::function<void(LoadedSynth)> done);
    ~SoundFontLoader(); // waits for a load under way, and frees its result
    SoundFontLoader(const SoundFontLoader&) = delete;
    SoundFontLoader& operator=(const SoundFontLoader&) = delete;

    // What can be told at once, without reading the samples: the message for the user, or
    // nothing when the file looks like a SoundFont.
    static QString check(const QByteArray& path);

    // Makes a synthesizer with its settings and loads the SoundFont, on the calling thread.
    // The loader's thread runs this; the loudness benchmark renders with it too.
    static LoadedSynth make(const QByteArray& path, float gain);

    // The preset data of the SoundFont at path when songs can have SoundFonts of their own made
    // of it, with their loader installed on synth; none when the file is to be loaded whole.
    static std::shared_ptr<const SoundFontIndex>
    songFonts(fluid_synth_t* synth, fluid_settings_t* settings, const QByteArray& path);

    // The program FluidSynth plays when a song chooses program: when the SoundFont lacks it,
    // the one it falls back to (the standard kit; the same program in bank 0, else the piano).
    static SmfProgram playedFor(fluid_synth_t* synth, int soundFontId, SmfProgram program);

    // One load at a time: a call while one runs is taken up when it ends (a later call
    // replaces one still waiting).
    void load(const QByteArray& path, float gain, int load);

private:
    struct Request
    {
        QByteArray path;
        float gain;
        int load;
    };
    void begin(const Request& request);
    void handOver();

    std::function<void(LoadedSynth)> m_done;
    std::unique_ptr<ThreadWake> m_wake;
    std::thread m_thread;
    std::mutex m_mutex;
    std::optional<LoadedSynth> m_result;
    std::optional<Request> m_next;
};
