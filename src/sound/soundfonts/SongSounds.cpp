#include "SongSounds.h"

#include "SongReach.h"
#include "SoundFontFiles.h"
#include "SoundFontLoader.h"

#include <algorithm>

namespace {

// Songs' own SoundFonts not sounding are moved out of every bank a song can choose.
constexpr int kHiddenBanks = 1 << 20;
// How long the releases of a song may ring after the next one starts. A SoundFont unloaded
// while its samples still sound is kept by FluidSynth, with a thread of its own, until they
// end: one that a song played is let go of only this long after.
constexpr std::chrono::milliseconds kRingOut{5000};

} // namespace

SongSounds::SongSounds(InheritingMutex& synthMutex)
    : m_synthMutex(synthMutex),
      m_readAhead([this](const QByteArray& soundFont, const AheadSong& song) {
          aheadRead(soundFont, song);
      })
{
    connect(&m_holdTimer, &QTimer::timeout, this, [this] { holdOneAhead(); });
    m_unloadTimer.setSingleShot(true);
    connect(&m_unloadTimer, &QTimer::timeout, this, [this] { unloadOld(); });
}

SongSounds::~SongSounds() = default;

void SongSounds::use(fluid_synth_t* synth, const LoadedSynth& made)
{
    clear();
    m_synth = synth;
    double rate = 44100;
    fluid_settings_getnum(made.settings, "synth.sample-rate", &rate);
    m_soundFont = {made.path, made.index, made.presets, rate};
    m_wholeId = made.index ? -1 : made.soundFontId;
}

void SongSounds::clear()
{
    // The synthesizer goes with everything loaded on it.
    for (const SongFont& f : m_fonts)
        if (!f.name.isEmpty())
            SoundFontFiles::forget(f.name);
    m_fonts.clear();
    m_shown = -1;
    m_unloadTimer.stop();
    m_holdTimer.stop();
    m_aheadWanted = false;
    m_readAhead.release();
    m_synth = nullptr;
    m_soundFont = {};
    m_wholeId = -1;
}

int SongSounds::hold(const QByteArray& smf)
{
    // The change has come: what was read ahead for it and is not held yet is held now.
    m_holdTimer.stop();
    if (!m_synth)
        return -1;
    const int song = ++m_songs;
    auto it = std::find_if(m_fonts.begin(), m_fonts.end(),
                           [&](const SongFont& f) { return f.song == smf; });
    SongFont* font = it == m_fonts.end() ? nullptr : &*it;
    if (!font && m_soundFont.index) {
        if (const auto made = makeSongFont(*m_soundFont.index, smf, m_soundFont.sampleRate))
            font = add(smf, made->name, made->presets);
    } else if (!font) {
        if (const auto reach = songReach(m_soundFont.presets, smf, m_soundFont.sampleRate)) {
            std::vector<Preset> presets;
            for (const PresetNotes& p : *reach)
                presets.push_back({p.bank, p.program});
            font = add(smf, {}, withChannelStarts(presets));
        }
    }
    if (!font)
        return -1;
    font->asked = song;
    font->ahead = false;
    while (font->held < font->presets.size())
        holdNext(*font);
    const int key = font->key;
    unloadOld();
    return key;
}

bool SongSounds::holds(int key) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(),
                       [&](const SongFont& f) { return f.key == key; });
}

void SongSounds::show(int key)
{
    if (!m_synth || key == m_shown)
        return;
    for (SongFont& f : m_fonts) {
        if (f.key == m_shown)
            f.hiddenAt = std::chrono::steady_clock::now();
        f.shown = f.shown || f.key == key;
        if (!f.name.isEmpty())
            fluid_synth_set_bank_offset(m_synth, f.id, f.key == key ? 0 : kHiddenBanks);
    }
    m_shown = key;
}

std::vector<std::pair<int, int>> SongSounds::showing(int key) const
{
    std::vector<std::pair<int, int>> offsets;
    for (const SongFont& f : m_fonts)
        if (!f.name.isEmpty())
            offsets.emplace_back(f.id, f.key == key ? 0 : kHiddenBanks);
    return offsets;
}

int SongSounds::heldWhole(const QByteArray& smf) const
{
    for (const SongFont& f : m_fonts)
        if (f.song == smf && f.held == f.presets.size())
            return f.key;
    return -1;
}

SongSounds::SongFont* SongSounds::add(const QByteArray& smf, const QByteArray& name,
                                      const std::vector<Preset>& presets)
{
    int id = m_wholeId;
    if (!name.isEmpty()) {
        // Parsing its few presets takes FluidSynth's lock for a moment; its samples are read
        // as they are held. Hidden before the audio thread renders again: FluidSynth puts it
        // first among its SoundFonts.
        {
            std::lock_guard lock(m_synthMutex);
            id = fluid_synth_sfload(m_synth, name.constData(), 0);
            if (id != FLUID_FAILED)
                fluid_synth_set_bank_offset(m_synth, id, kHiddenBanks);
        }
        if (id == FLUID_FAILED) {
            SoundFontFiles::forget(name);
            return nullptr;
        }
    }
    m_fonts.push_back({++m_keys, smf, name, id, presets, 0, m_songs, false, false, {}});
    return &m_fonts.back();
}

std::vector<Preset> SongSounds::withChannelStarts(std::vector<Preset> presets) const
{
    // In a SoundFont loaded whole, what every song's channels start with (resetSongChannels)
    // is held too: choosing it as the song starts would read its samples.
    const auto has = [](const std::vector<Preset>& v, Preset p) {
        return std::find(v.begin(), v.end(), p) != v.end();
    };
    for (const Preset p : {Preset{0, 0}, Preset{128, 0}})
        if (has(m_soundFont.presets, p) && !has(presets, p))
            presets.push_back(p);
    return presets;
}

void SongSounds::holdNext(SongFont& font)
{
    // Reading the samples takes FluidSynth's own lock, not the engine's: the audio thread waits
    // for it only if a song plays its notes meanwhile. A preset that cannot be held is no
    // longer counted among the song's.
    const Preset p = font.presets[font.held];
    const int bank = p.bank + fluid_synth_get_bank_offset(m_synth, font.id);
    if (fluid_synth_pin_preset(m_synth, font.id, bank, p.program) == FLUID_OK)
        ++font.held;
    else
        font.presets.erase(font.presets.begin() + qsizetype(font.held));
}

void SongSounds::unloadOld()
{
    // What neither the last song opened nor the one before asked for is let go of; never the
    // one sounding, nor one whose releases may still ring.
    const auto now = std::chrono::steady_clock::now();
    bool later = false;
    for (auto f = m_fonts.begin(); f != m_fonts.end();) {
        const bool old = f->asked < m_songs - 1 && f->key != m_shown;
        if (old && f->shown && now - f->hiddenAt < kRingOut) {
            later = true;
            ++f;
        } else if (old) {
            f = unload(f);
        } else {
            ++f;
        }
    }
    if (later)
        m_unloadTimer.start(kRingOut);
}

std::vector<SongSounds::SongFont>::iterator SongSounds::unload(std::vector<SongFont>::iterator it)
{
    if (it->key == m_shown)
        m_shown = -1;
    if (!it->name.isEmpty()) {
        fluid_synth_sfunload(m_synth, it->id, 0);
        SoundFontFiles::forget(it->name);
        return m_fonts.erase(it);
    }
    // In the SoundFont loaded whole, a preset another song holds too stays held.
    for (size_t i = 0; i < it->held; ++i) {
        const Preset p = it->presets[i];
        const bool another = std::any_of(m_fonts.begin(), m_fonts.end(), [&](const SongFont& f) {
            return &f != &*it && f.name.isEmpty() &&
                   std::find(f.presets.begin(), f.presets.begin() + qsizetype(f.held), p) !=
                       f.presets.begin() + qsizetype(f.held);
        });
        if (!another)
            fluid_synth_unpin_preset(m_synth, it->id, p.bank, p.program);
    }
    return m_fonts.erase(it);
}

void SongSounds::readAhead(const QByteArray& songPath)
{
    if (!m_synth)
        return;
    m_aheadWanted = true;
    std::vector<QByteArray> songs;
    for (const SongFont& f : m_fonts)
        songs.push_back(f.song);
    m_readAhead.request(m_soundFont, songPath, std::move(songs));
}

void SongSounds::aheadRead(const QByteArray& soundFont, const AheadSong& ahead)
{
    // Not for a synthesizer made since, nor once the output has gone idle.
    if (!m_synth || !m_aheadWanted || soundFont != m_soundFont.path || ahead.song.isEmpty() ||
        std::any_of(m_fonts.begin(), m_fonts.end(),
                    [&](const SongFont& f) { return f.song == ahead.song; }))
        return;
    // Loaded hidden, and held one preset per turn of the event loop. Held with the song that
    // plays: the change to the song expected keeps it, and if another came instead, the change
    // after it lets go of it.
    if (!ahead.name.isEmpty())
        SoundFontFiles::retain(ahead.name);
    const auto presets = ahead.name.isEmpty() ? withChannelStarts(ahead.presets) : ahead.presets;
    if (SongFont* f = add(ahead.song, ahead.name, presets)) {
        f->ahead = true;
        m_holdTimer.start(0);
    }
}

void SongSounds::holdOneAhead()
{
    auto next = std::find_if(m_fonts.begin(), m_fonts.end(),
                             [](const SongFont& f) { return f.held < f.presets.size(); });
    if (next != m_fonts.end() && m_synth) {
        holdNext(*next);
        return;
    }
    m_holdTimer.stop();
    if (AheadHeld && m_synth)
        AheadHeld();
}

void SongSounds::letGoOfReadAhead()
{
    m_holdTimer.stop();
    m_aheadWanted = false;
    m_readAhead.release();
    // The song expected did not come: a stopped program holds only what its songs asked for.
    for (auto f = m_fonts.begin(); f != m_fonts.end();) {
        if (f->ahead && f->key != m_shown)
            f = unload(f);
        else
            ++f;
    }
}

std::vector<Preset> SongSounds::settleReadAhead()
{
    return m_readAhead.settle();
}

std::vector<Preset> SongSounds::held() const
{
    std::vector<Preset> held;
    for (const SongFont& f : m_fonts)
        for (size_t i = 0; i < f.held; ++i)
            if (std::find(held.begin(), held.end(), f.presets[i]) == held.end())
                held.push_back(f.presets[i]);
    return held;
}
