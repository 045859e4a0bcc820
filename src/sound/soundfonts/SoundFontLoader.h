#pragma once

#include "Preset.h"
#include "SoundFontIndex.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <QString>
#include <fluidsynth.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ThreadWake;

// A synthesizer with its SoundFont, as the loader makes it: for a SoundFont the program can take
// apart (index), nothing loaded yet: each song gets a SoundFont of its own made of it; any
// other loaded whole (soundFontId), each song's presets held in it (SongSounds).
struct LoadedSynth
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int soundFontId = -1;
    std::shared_ptr<const SoundFontIndex> index;
    std::vector<Preset> presets; // every preset of the SoundFont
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

    // One load at a time: a call while one runs is taken up when it ends (a later call
    // replaces one still waiting).
    void load(const QByteArray& path, float gain, int load);

    // Every preset of a SoundFont FluidSynth has loaded.
    static std::vector<Preset> presetsOf(fluid_synth_t* synth, int soundFontId);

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
    WorkerThread m_worker;
    std::mutex m_mutex;
    std::optional<LoadedSynth> m_result;
    std::optional<Request> m_next;
};
