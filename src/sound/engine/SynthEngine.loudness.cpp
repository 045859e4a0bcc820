// Every song as loud as the one before: its gain from its measured loudness.
#include "SynthEngine.h"

#include "LoudnessEstimate.h"
#include "LoudnessMeter.h"
#include "SongLoudness.h"
#include "SynthSettings.h"
#include "SynthSong.h"

// ReplayGain 2.0's reference: 3 dB under the median of 41 General MIDI songs with FluidR3_GM
// at the default volume (-15.2 LUFS), so that few songs' peaks hold their gain under it (a gain
// never lifts a song's true peak over kPeakCeiling; bench_loudness, docs/BENCHMARKS.md).
const double SynthEngine::kLoudnessTarget = -18.0;

bool SynthEngine::evenLoudness()
{
    readSettings();
    return m_evenLoudness;
}

bool SynthEngine::setEvenLoudness(bool on)
{
    readSettings();
    m_evenLoudness = on;
    if (on && !m_levelSong.isEmpty())
        askLevel(m_levelSong, true);
    {
        std::lock_guard lock(m_mutex);
        m_voiceLevels.glideTo(levelOf(m_levelSong));
    }
    return SynthSettings::writeEvenLoudness(on);
}

LoudnessMeter* SynthEngine::meter()
{
    // Made as the first SoundFont starts to load, so that its cache has been read by the time
    // the first song starts.
    if (!m_meter) {
        m_meter = std::make_unique<LoudnessMeter>(
            [this](const QByteArray& song, const SongLevel& level) { measured(song, level); });
        m_estimate = std::make_unique<LoudnessEstimate>(
            [this](const QByteArray& song, const SongLevel& level) { estimated(song, level); });
    }
    return m_meter.get();
}

void SynthEngine::useSoundFontForLevels()
{
    // What was measured or estimated with the one before goes.
    m_levels.clear();
    m_estimates.clear();
    if (m_meter) {
        m_meter->useSoundFont(m_soundFontInUse);
        m_estimate->useSoundFont(m_soundFontInUse);
    }
}

void SynthEngine::songOpened(const QByteArray& songPath)
{
    m_lastOpened = songPath;
    askLevel(songPath, true);
}

void SynthEngine::askLevel(const QByteArray& songPath, bool first)
{
    if (!evenLoudness() || m_soundFontInUse.isEmpty())
        return;
    LoudnessMeter* meter = this->meter();
    meter->useSoundFont(m_soundFontInUse);
    m_estimate->useSoundFont(m_soundFontInUse);
    // The cache is asked every time: a song whose file has changed is another song.
    if (const std::optional<SongLevel> level = meter->known(songPath)) {
        m_levels.insert(songPath, gainToTarget(level->lufs, kLoudnessTarget, level->truePeak));
    } else {
        m_levels.remove(songPath);
        meter->request(songPath, first);
        // Its first seconds at once, in case it starts before it is measured.
        if (!m_estimates.contains(songPath))
            m_estimate->request(songPath);
    }
}

bool SynthEngine::levelReadyFor(SynthSong* song, const QByteArray& songPath)
{
    if (!m_estimate || !evenLoudness() || m_levels.contains(songPath) ||
        m_estimates.contains(songPath) || songPath == m_levelWaitedOut)
        return true;
    // Most estimates take longer than a wait this thread can afford, but a song's first
    // seconds at the typical gain would be up to 13 dB off: the start waits for it instead.
    std::optional<SongLevel> level = m_estimate->await(songPath, kShortLevelWait);
    if (!level && m_estimate->pending(songPath)) {
        m_levelWaiter = song;
        m_levelWaitPath = songPath;
        m_levelWaitedOut.clear();
        m_levelWaitTimer.start(kLongestLevelWait);
        return false;
    }
    if (!level)
        level = m_estimate->await(songPath, std::chrono::milliseconds(0)); // made just now
    if (level) // else it could not be made
        m_estimates.insert(songPath, gainToTarget(level->lufs, kLoudnessTarget, level->truePeak));
    return true;
}

void SynthEngine::levelWaitOver()
{
    m_levelWaitTimer.stop();
    m_levelWaitPath.clear();
    if (SynthSong* song = std::exchange(m_levelWaiter, nullptr))
        song->levelKnown();
}

void SynthEngine::estimated(const QByteArray& songPath, const SongLevel& level)
{
    const float gain = gainToTarget(level.lufs, kLoudnessTarget, level.truePeak);
    m_estimates.insert(songPath, gain);
    if (songPath == m_levelWaitPath)
        levelWaitOver();
    // A song that plays keeps the level it started at until its measurement: it changes once.
    if (songPath == m_cuePath && m_evenLoudness && !m_levels.contains(songPath)) {
        std::lock_guard lock(m_mutex);
        m_cueLevel = gain;
    }
}

void SynthEngine::measured(const QByteArray& songPath, const SongLevel& level)
{
    const float gain = gainToTarget(level.lufs, kLoudnessTarget, level.truePeak);
    m_levels.insert(songPath, gain);
    if (songPath == m_cuePath && m_evenLoudness) {
        std::lock_guard lock(m_mutex);
        m_cueLevel = gain;
    }
    if (songPath != m_levelSong || !m_evenLoudness)
        return;
    std::lock_guard lock(m_mutex);
    m_voiceLevels.glideTo(gain);
}

float SynthEngine::levelOf(const QByteArray& songPath) const
{
    if (!m_evenLoudness)
        return 1.0f;
    if (const auto measured = m_levels.constFind(songPath); measured != m_levels.cend())
        return *measured;
    return m_estimates.value(songPath, 1.0f);
}

void SynthEngine::settleLoudness()
{
    settleEstimates();
    if (m_meter)
        m_meter->settle();
}

void SynthEngine::settleEstimates()
{
    if (m_estimate)
        m_estimate->settle();
}

float SynthEngine::songGain()
{
    std::lock_guard lock(m_mutex);
    return m_voiceLevels.gain();
}
