#include "SampleReadAhead.h"

#include "SongFile.h"
#include "SongReach.h"
#include "SoundFontFiles.h"
#include "SynthTearDown.h"
#include "ThreadWake.h"
#include "Unshared.h"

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
    SoundFontInUse soundFont; // no path: let go of everything
    QByteArray songPath;
    std::vector<QByteArray> songsThere;
};

bool contains(const std::vector<Preset>& v, const Preset& p)
{
    return std::find(v.begin(), v.end(), p) != v.end();
}

// The silent synthesizer and what it holds; the thread's alone.
class Holder
{
public:
    ~Holder() { drop(); }

    // stop tells that the owner is going: the reading ends at the next preset.
    void carryOut(const Request& r, const std::function<bool()>& stop)
    {
        if (r.soundFont.path != m_path || bool(r.soundFont.index) != m_songFonts)
            drop();
        if (r.soundFont.path.isEmpty())
            return;
        QString error;
        const QByteArray smf = loadSongFile(r.songPath, &error);
        if (!smf.isEmpty() && smf == m_song.song)
            return;
        if (smf.isEmpty() ||
            std::find(r.songsThere.begin(), r.songsThere.end(), smf) != r.songsThere.end()) {
            letGoOf(m_song, m_songId, {});
            m_song = AheadSong();
            return;
        }
        const auto reach = songReach(r.soundFont.presets, smf, r.soundFont.sampleRate);
        // Songs' own SoundFonts share no samples: the one before goes first, so that the silent
        // synthesizer never holds two. In a file loaded whole, the new presets are held first,
        // so that one held before and wanted again is not read anew.
        if (!reach || r.soundFont.index) {
            letGoOf(m_song, m_songId, {});
            m_song = AheadSong();
        }
        if (!reach || (!m_synth && !make(r.soundFont)))
            return;
        AheadSong song{smf, {}, {}};
        int id = m_wholeId;
        if (r.soundFont.index) {
            song.name = r.soundFont.index->subset(*reach);
            id = fluid_synth_sfload(m_synth, song.name.constData(), 0);
            if (id == FLUID_FAILED) {
                SoundFontFiles::forget(song.name);
                return;
            }
        }
        for (const PresetNotes& p : *reach) {
            if (stop())
                break;
            if (fluid_synth_pin_preset(m_synth, id, p.bank, p.program) == FLUID_OK)
                song.presets.push_back({p.bank, p.program});
        }
        letGoOf(m_song, m_songId, song.presets);
        m_song = song;
        m_songId = id;
    }

    const QByteArray& soundFont() const { return m_path; }
    const AheadSong& song() const { return m_song; }

private:
    // A song read before: its own SoundFont unloaded, or its presets in the whole file that
    // the next does not hold let go of.
    void letGoOf(const AheadSong& song, int id, const std::vector<Preset>& keep)
    {
        if (!m_synth || song.song.isEmpty())
            return;
        if (!song.name.isEmpty()) {
            fluid_synth_sfunload(m_synth, id, 0);
            SoundFontFiles::forget(song.name);
            return;
        }
        for (const Preset& p : song.presets)
            if (!contains(keep, p))
                fluid_synth_unpin_preset(m_synth, id, p.bank, p.program);
    }

    bool make(const SoundFontInUse& soundFont)
    {
        m_settings = new_fluid_settings();
        // The same sample loading as the playing synthesizer, so that both find the same
        // samples; nothing that only sounding needs.
        fluid_settings_setint(m_settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(m_settings, "synth.polyphony", 1);
        fluid_settings_setint(m_settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", 0);
        m_synth = new_fluid_synth(m_settings);
        if (m_synth) {
            SoundFontFiles::installLoader(m_synth, m_settings);
            if (!soundFont.index)
                m_wholeId = fluid_synth_sfload(m_synth, soundFont.path.constData(), 0);
        }
        if (!m_synth || (!soundFont.index && m_wholeId == FLUID_FAILED)) {
            drop();
            return false;
        }
        m_path = soundFont.path;
        m_songFonts = bool(soundFont.index);
        return true;
    }

    void drop()
    {
        letGoOf(m_song, m_songId, {});
        m_song = AheadSong();
        // Deleting the synthesizer lets go of its samples.
        deleteSynth(m_synth, m_settings);
        m_wholeId = FLUID_FAILED;
        m_songId = FLUID_FAILED;
        m_path.clear();
        m_songFonts = false;
    }

    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    QByteArray m_path;        // the SoundFont the synthesizer was made for
    bool m_songFonts = false; // songs get SoundFonts of their own made of it
    int m_wholeId = FLUID_FAILED;
    int m_songId = FLUID_FAILED; // the SoundFont m_song's presets are held in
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
    AheadSong song;
    const ThreadWake* wake = nullptr; // none once the owner is gone
};

SampleReadAhead::SampleReadAhead(Ready ready)
    : m_ready(std::move(ready)), m_wake(std::make_unique<ThreadWake>([this] { handOver(); })),
      m_state(std::make_shared<State>())
{
    m_state->wake = m_wake.get();
    m_worker.start([state = m_state] {
        Holder holder;
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [&] { return state->quit || state->next; });
            if (state->quit)
                return;
            const Request r = std::move(*state->next);
            state->next.reset();
            state->busy = true;
            lock.unlock();
            holder.carryOut(r, [&] {
                std::lock_guard stopLock(state->mutex);
                return state->quit;
            });
            lock.lock();
            state->soundFont = holder.soundFont();
            state->song = holder.song();
            state->busy = false;
            state->done = true;
            if (state->wake)
                state->wake->wake();
            state->changed.notify_all();
        }
    });
}

SampleReadAhead::~SampleReadAhead()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->quit = true;
        m_state->wake = nullptr;
        m_state->changed.notify_all();
    }
    // A reading stops at its next preset; the thread lets go of what it holds as it ends.
    m_worker.join();
}

void SampleReadAhead::handOver()
{
    QByteArray soundFont;
    AheadSong song;
    {
        std::lock_guard lock(m_state->mutex);
        // A reading asked for meanwhile hands over its own result.
        if (!m_state->done || m_state->busy || m_state->next)
            return;
        m_state->done = false;
        // Nothing of Qt's shared data crosses between the thread and its owner.
        soundFont = unshared(m_state->soundFont);
        song = {unshared(m_state->song.song), unshared(m_state->song.name), m_state->song.presets};
    }
    if (m_ready)
        m_ready(soundFont, song);
}

void SampleReadAhead::request(const SoundFontInUse& soundFont, const QByteArray& songPath,
                              std::vector<QByteArray> songsThere)
{
    Request r{soundFont, unshared(songPath), std::move(songsThere)};
    r.soundFont.path = unshared(soundFont.path);
    for (QByteArray& song : r.songsThere)
        song = unshared(song);
    std::lock_guard lock(m_state->mutex);
    m_state->next = std::move(r);
    m_state->changed.notify_all();
}

void SampleReadAhead::release()
{
    request({}, {}, {});
}

std::vector<Preset> SampleReadAhead::settle()
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return !m_state->busy && !m_state->next; });
    return m_state->song.presets;
}
