/*
 * Loads the samples of the song expected next on a detached thread, so that the playing
 * synthesizer finds them in memory. request() asks for the song's programs from a SoundFont file,
 * requestSong() for a SoundFont made for that song alone. Holder carries either out on a silent
 * synthesizer that belongs to the thread. The thread then copies what is held into State under the
 * mutex and wakes the owner, whose handOver() passes it to the ready callback.
 */
#include "SampleReadAhead.h"

#include "SmfFile.h"
#include "SongReach.h"
#include "SoundFontLoader.h"
#include "ThreadWake.h"

#include <QString>
#include <algorithm>
#include <condition_variable>
#include <fluidsynth.h>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct Request
{
    QByteArray soundFont; // empty: let go of everything
    QByteArray songPath;
    std::vector<SmfProgram> alreadyHeld;
    std::shared_ptr<const SoundFontIndex> index; // set: the song gets a SoundFont of its own
    double sampleRate = 44100;
    std::vector<QByteArray> songsThere;
};

// The silent synthesizer and what it holds; the thread's alone.
class Holder
{
public:
    ~Holder() { drop(); }

    void carryOut(const Request& r)
    {
        // The synthesizer serves one SoundFont file in one of two modes, so a change of either
        // starts from nothing.
        if (r.soundFont != m_made.path || bool(r.index) != m_songFonts)
            drop();
        if (r.index) {
            carryOutSong(r);
            return;
        }
        // The empty request from release() ends here, after drop() has let go of what was held.
        if (r.soundFont.isEmpty() || !make(r.soundFont))
            return;
        QString error;
        const QByteArray smf = loadStandardMidiFile(r.songPath, &error);
        std::vector<SmfProgram> wanted;
        for (const SmfProgram& p : programsUsed(smf)) {
            // Compared by the program that really sounds, so two programs of the song that come
            // down to the same one are pinned once.
            const SmfProgram played =
                SoundFontLoader::playedFor(m_made.synth, m_made.soundFontId, p);
            if (!contains(r.alreadyHeld, played) && !contains(wanted, played))
                wanted.push_back(played);
        }
        // The new ones first, so that a program held before and wanted again is not read anew.
        std::vector<SmfProgram> held;
        for (const SmfProgram& p : wanted)
            if (contains(m_held, p) || fluid_synth_pin_preset(m_made.synth, m_made.soundFontId,
                                                              p.bank, p.program) == FLUID_OK)
                held.push_back(p);
        // With programs 0 and 24 held and 24 and 40 wanted, 40 has just been pinned, 24 stays and
        // 0 is unpinned now. A program that could not be pinned is missing from held.
        unpinAllBut(held);
    }

    const std::vector<SmfProgram>& held() const { return m_held; }
    const QByteArray& soundFont() const { return m_made.path; }
    const AheadSong& song() const { return m_song; }

private:
    // The song's own SoundFont, loaded and held here; the one before let go of first.
    void carryOutSong(const Request& r)
    {
        QString error;
        const QByteArray smf = loadStandardMidiFile(r.songPath, &error);
        // Songs are compared by content, so the same song under another path keeps the SoundFont
        // already loaded.
        if (!smf.isEmpty() && smf == m_song.song)
            return;
        dropSongFont();
        // songsThere holds whole songs, not paths; one found in it needs no SoundFont here.
        if (smf.isEmpty() ||
            std::find(r.songsThere.begin(), r.songsThere.end(), smf) != r.songsThere.end())
            return;
        const auto made = makeSongFont(*r.index, smf, r.sampleRate);
        if (!made)
            return;
        if (!m_made.synth && !makeSilent()) {
            // Once makeSongFont() has succeeded, each way out must forget the name, unless m_song
            // keeps it for dropSongFont() to forget later.
            SoundFontIndex::forget(made->name);
            return;
        }
        // Path and mode are set before the load, so that even if it fails the next song from this
        // SoundFont can reuse the synthesizer.
        m_made.path = r.soundFont;
        m_songFonts = true;
        m_songFontId = fluid_synth_sfload(m_made.synth, made->name.constData(), 0);
        if (m_songFontId == FLUID_FAILED) {
            SoundFontIndex::forget(made->name);
            return;
        }
        m_song = {smf, made->name, {}};
        // Presets that could not be pinned are left out, so the owner hears only of those held.
        for (const SmfProgram& p : made->presets)
            if (fluid_synth_pin_preset(m_made.synth, m_songFontId, p.bank, p.program) == FLUID_OK)
                m_song.presets.push_back(p);
        m_held = m_song.presets;
    }

    void dropSongFont()
    {
        // The synthesizer gives the SoundFont up before its name is forgotten. With nothing held,
        // both steps are skipped.
        if (m_songFontId != FLUID_FAILED && m_made.synth)
            fluid_synth_sfunload(m_made.synth, m_songFontId, 0);
        if (!m_song.name.isEmpty())
            SoundFontIndex::forget(m_song.name);
        m_songFontId = FLUID_FAILED;
        m_song = AheadSong();
        m_held.clear();
    }

    static bool contains(const std::vector<SmfProgram>& v, const SmfProgram& p)
    {
        return std::find(v.begin(), v.end(), p) != v.end();
    }

    void unpinAllBut(const std::vector<SmfProgram>& keep)
    {
        for (const SmfProgram& p : m_held)
            if (!contains(keep, p))
                fluid_synth_unpin_preset(m_made.synth, m_made.soundFontId, p.bank, p.program);
        m_held = keep;
    }

    bool make(const QByteArray& soundFont)
    {
        // An existing synthesizer already has this SoundFont loaded, because carryOut() drops it
        // when the path or the mode changes.
        if (m_made.synth)
            return true;
        if (!makeSilent())
            return false;
        m_made.soundFontId = fluid_synth_sfload(m_made.synth, soundFont.constData(), 0);
        if (m_made.soundFontId == FLUID_FAILED) {
            drop();
            return false;
        }
        m_made.path = soundFont;
        return true;
    }

    bool makeSilent()
    {
        m_made.settings = new_fluid_settings();
        // The same sample loading as the playing synthesizer, so that both find the same
        // samples; nothing that only sounding needs.
        fluid_settings_setint(m_made.settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(m_made.settings, "synth.polyphony", 1);
        fluid_settings_setint(m_made.settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_made.settings, "synth.chorus.active", 0);
        m_made.synth = new_fluid_synth(m_made.settings);
        if (!m_made.synth) {
            drop();
            return false;
        }
        // Has to come before the first fluid_synth_sfload(), which asks only the loaders installed
        // by then.
        SoundFontIndex::installLoader(m_made.synth, m_made.settings);
        return true;
    }

    void drop()
    {
        dropSongFont();
        // Deleting the synthesizer lets go of its samples.
        m_made.free();
        // The path is empty again, so the next request that names a SoundFont does not match and
        // loads it afresh.
        m_made = LoadedSynth();
        m_held.clear();
        m_songFonts = false;
    }

    LoadedSynth m_made; // the path set once its SoundFont is loaded
    std::vector<SmfProgram> m_held;
    bool m_songFonts = false; // holds songs' own SoundFonts, not the file's programs
    int m_songFontId = FLUID_FAILED;
    AheadSong m_song;
};

} // namespace

struct SampleReadAhead::State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Request> next; // a later request replaces one not yet begun
    bool busy = false;
    bool quit = false;
    bool done = false; // a reading ended and has not been handed over
    QByteArray soundFont;
    std::vector<SmfProgram> held;
    AheadSong song;
    const ThreadWake* wake = nullptr; // none once the owner is gone
};

SampleReadAhead::SampleReadAhead(Ready ready)
    : m_ready(std::move(ready)), m_wake(std::make_unique<ThreadWake>([this] { handOver(); })),
      m_state(std::make_shared<State>())
{
    m_state->wake = m_wake.get();
    std::thread([state = m_state] {
        // Declared before the lock and so destroyed after it: at the end the synthesizer is
        // deleted with the mutex free.
        Holder holder;
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [&] { return state->quit || state->next; });
            // Checked before next, so a request still waiting when the owner goes is dropped.
            if (state->quit)
                return;
            const Request r = std::move(*state->next);
            state->next.reset();
            state->busy = true;
            lock.unlock();
            // Runs without the mutex, so request() and the destructor do not wait for samples to
            // load.
            holder.carryOut(r);
            lock.lock();
            state->held = holder.held();
            state->soundFont = holder.soundFont();
            state->song = holder.song();
            state->busy = false;
            state->done = true;
            if (state->wake)
                state->wake->wake();
            state->changed.notify_all();
        }
    }).detach();
}

SampleReadAhead::~SampleReadAhead()
{
    // The thread is not joined: it shares ownership of State, finishes the reading under way and
    // then sees quit. With wake cleared under the mutex, it cannot reach m_wake after the owner is
    // gone.
    std::lock_guard lock(m_state->mutex);
    m_state->quit = true;
    m_state->wake = nullptr;
    m_state->changed.notify_all();
}

void SampleReadAhead::handOver()
{
    QByteArray soundFont;
    std::vector<SmfProgram> held;
    AheadSong song;
    {
        std::lock_guard lock(m_state->mutex);
        // A reading asked for meanwhile hands over its own result.
        if (!m_state->done || m_state->busy || m_state->next)
            return;
        m_state->done = false;
        // Nothing of Qt's shared data crosses between the thread and its owner.
        soundFont = unshared(m_state->soundFont);
        held = m_state->held;
        song = {unshared(m_state->song.song), unshared(m_state->song.name), m_state->song.presets};
    }
    // Called with the mutex free, so the callback may ask for the next reading at once.
    if (m_ready)
        m_ready(soundFont, held, song);
}

void SampleReadAhead::request(const QByteArray& soundFont, const QByteArray& songPath,
                              std::vector<SmfProgram> alreadyHeld)
{
    std::lock_guard lock(m_state->mutex);
    m_state->next = Request{
        unshared(soundFont), unshared(songPath), std::move(alreadyHeld), nullptr, 44100, {}};
    m_state->changed.notify_all();
}

void SampleReadAhead::requestSong(std::shared_ptr<const SoundFontIndex> index, double sampleRate,
                                  const QByteArray& songPath, std::vector<QByteArray> songsThere)
{
    std::lock_guard lock(m_state->mutex);
    // The path is read here because index is moved into the request below.
    const QByteArray soundFont = unshared(index->path());
    for (QByteArray& song : songsThere)
        song = unshared(song);
    m_state->next = Request{soundFont,        unshared(songPath), {},
                            std::move(index), sampleRate,         std::move(songsThere)};
    m_state->changed.notify_all();
}

void SampleReadAhead::release()
{
    request({}, {}, {});
}

// Waits until no request is queued or under way, then returns the programs held. The ready
// callback is not called from here; it still comes through the wake.
std::vector<SmfProgram> SampleReadAhead::settle()
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return !m_state->busy && !m_state->next; });
    return m_state->held;
}
