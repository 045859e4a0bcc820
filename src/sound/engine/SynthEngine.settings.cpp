// The sound the user chose, and the synthesizer made anew when it changes.
#include "SynthEngine.h"

#include "AudioOutput.h"
#include "DeviceErrors.h"
#include "Exception.h"
#include "LoudnessMeter.h"
#include "PathCodec.h"
#include "SmfFile.h"
#include "SongSounds.h"
#include "SoundFontLoader.h"
#include "SynthSettings.h"
#include "SynthSong.h"
#include "SynthTearDown.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

// The gain at full volume, measured (bench_loudness, docs/BENCHMARKS.md): at the default
// volume the median of 41 General MIDI songs with FluidR3_GM sits at -18 dBFS RMS. The loud
// ones would peak up to 13 dB over full scale; the output limiter holds them under it.
constexpr double kFullGain = 0.9;

QByteArray resolved(const QByteArray& soundFont)
{
    return soundFont.isEmpty() ? SynthSettings::defaultSoundFont() : soundFont;
}

} // namespace

float SynthEngine::gainFor(double volume)
{
    return float(kFullGain * volume * volume);
}

const float SynthEngine::kSynthGain = SynthEngine::gainFor(SynthSettings::kDefaultVolume / 100.0);

float SynthEngine::volumeStage(double volume)
{
    return gainFor(volume) / kSynthGain;
}

float SynthEngine::volumeGain()
{
    std::lock_guard lock(m_mutex);
    // The headroom the synthesizer renders with is taken back on every voice (VoiceLevels).
    return m_synth ? fluid_synth_get_gain(m_synth) / VoiceLevels::headroom() * m_gains.volume()
                   : 0.0f;
}

void SynthEngine::readSettings()
{
    if (m_settingsRead)
        return;
    m_settingsRead = true;
    const SynthSettings s = SynthSettings::read();
    m_soundFont = s.soundFont;
    m_driverChoice = s.audioDriver;
    m_audioFile = s.audioFile;
    m_volume = s.volume / 100.0;
    m_evenLoudness = s.evenLoudness;
    std::lock_guard lock(m_mutex);
    m_loopPlay.passes = s.loopPasses;
    m_loopPlay.fadeMs = s.fadeSeconds * 1000;
}

int SynthEngine::loopPasses()
{
    readSettings();
    return m_loopPlay.passes; // written on this thread only
}

int SynthEngine::fadeSeconds()
{
    readSettings();
    return m_loopPlay.fadeMs / 1000;
}

bool SynthEngine::setLoopPasses(int passes)
{
    readSettings();
    passes = std::clamp(passes, 1, SynthSettings::kMostLoopPasses);
    {
        std::lock_guard lock(m_mutex);
        m_loopPlay.passes = passes;
    }
    return SynthSettings::writeLoopPasses(passes);
}

bool SynthEngine::setFadeSeconds(int seconds)
{
    readSettings();
    seconds = std::clamp(seconds, 0, SynthSettings::kLongestFadeSeconds);
    {
        std::lock_guard lock(m_mutex);
        m_loopPlay.fadeMs = seconds * 1000;
    }
    return SynthSettings::writeFadeSeconds(seconds);
}

qint64 SynthEngine::heardLengthUs(const QByteArray& smf)
{
    const std::optional<SongLoop> loop = findSongLoop(smf);
    if (!loop)
        return standardMidiFileLengthUs(smf);
    readSettings();
    LoopPlay how;
    {
        std::lock_guard lock(m_mutex);
        how = m_loopPlay;
    }
    if (how.untilStopped)
        return 0;
    return loop->startUs + how.passes * (loop->endUs - loop->startUs) + qint64(how.fadeMs) * 1000;
}

void SynthEngine::setLoopUntilStopped(bool untilStopped)
{
    std::lock_guard lock(m_mutex);
    m_loopPlay.untilStopped = untilStopped;
}

void SynthEngine::saveVolume()
{
    m_volumeSave.stop();
    if (!SynthSettings::writeVolume(int(std::lround(m_volume * 100))))
        emit volumeNotSaved();
}

void SynthEngine::prepare()
{
    readSettings();
    if (m_synth || m_loadPending)
        return;
    const QByteArray path = soundFontToLoad();
    if (path == m_failedSoundFont)
        return;
    if (SoundFontLoader::check(path).isEmpty())
        startLoad(path);
}

void SynthEngine::requireSynth()
{
    readSettings();
    if (m_synth || m_loadPending)
        return;
    const QByteArray path = soundFontToLoad();
    // A file whose load failed is not read again at every song of a chain.
    if (path == m_failedSoundFont)
        throw EMCIDeviceError(m_failure);
    if (const QString error = SoundFontLoader::check(path); !error.isEmpty())
        throw EMCIDeviceError(error);
    startLoad(path);
}

void SynthEngine::startLoad(const QByteArray& path)
{
    m_loadPending = true;
    m_loader->load(path, kSynthGain * VoiceLevels::headroom(), ++m_loads);
    if (m_evenLoudness)
        meter(); // reads its cache meanwhile
}

void SynthEngine::loaded(LoadedSynth made)
{
    if (made.load <= m_staleLoads) {
        made.free();
        // Songs that waited for it wait for a load of the settings as they are now.
        if (std::any_of(m_songs.begin(), m_songs.end(),
                        [](SynthSong* s) { return s->waiting(); })) {
            try {
                requireSynth();
            } catch (const EMCIDeviceError& e) {
                for (SynthSong* song : std::vector(m_songs))
                    song->fail(e);
            }
        }
        return;
    }
    m_loadPending = false;
    auto done = std::move(m_choiceDone);
    m_choiceDone = nullptr;
    if (!made.error.isEmpty()) {
        if (done) {
            done(made.error); // the synthesizer there goes on
            return;
        }
        m_failedSoundFont = made.path;
        m_failure = made.error;
        for (SynthSong* song : std::vector(m_songs))
            song->fail(EMCIDeviceError(m_failure));
        return;
    }
    m_failedSoundFont.clear();
    install(made);
    if (done)
        done(QString());
}

void SynthEngine::install(LoadedSynth made)
{
    letGoOfSynth();
    m_settings = made.settings;
    m_synth = made.synth;
    fluid_settings_getnum(m_settings, "synth.sample-rate", &m_rate);
    // Made with it, so that the two have rendered alike from the start.
    m_clock = std::make_unique<PlayerClock>(m_rate);
    m_gains = GainStages(m_rate);
    m_gains.setVolume(volumeStage(m_volume));
    {
        std::lock_guard lock(m_mutex);
        m_voiceLevels = VoiceLevels(m_synth, m_rate);
    }
    m_blockFrames = fluid_synth_get_internal_bufsize(m_synth);
    m_sounds->use(m_synth, made);
    // Songs' gains were measured with the SoundFont before.
    m_soundFontInUse = made.path;
    useSoundFontForLevels();
    if (!m_lastOpened.isEmpty())
        songOpened(m_lastOpened);
    for (SynthSong* song : std::vector(m_songs))
        song->synthReady();
    // The song expected next, asked for while there was no synthesizer, or on the one before.
    if (!m_expectedNext.isEmpty())
        readAhead(m_expectedNext);
}

void SynthEngine::letGoOfSynth()
{
    dropCue();
    stopOutput();
    {
        std::lock_guard lock(m_mutex);
        for (SynthSong* song : m_songs)
            song->synthGone();
        for (fluid_player_t* p : m_retired)
            delete_fluid_player(p);
        m_retired.clear();
        m_playing.clear();
        m_voiceLevels = VoiceLevels();
    }
    m_sounds->clear();
    deleteSynth(m_synth, m_settings);
    m_clock.reset(); // no player is left on it
}

void SynthEngine::reload()
{
    // A volume not yet stored would be read back as it was before.
    if (m_volumeSave.isActive())
        saveVolume();
    letGoOfSynth();
    m_expectedNext.clear();
    m_staleLoads = m_loads;
    m_loadPending = false;
    m_choiceDone = nullptr;
    m_settingsRead = false;
    m_failedSoundFont.clear();
}

void SynthEngine::setSoundFont(const QByteArray& path,
                               std::function<void(const QString& error)> done)
{
    readSettings();
    const QByteArray file = resolved(path);
    // What the device would say is that no song can play, which is not so: the one before
    // stays.
    const QString kept = MciText::SoundFontKept.arg(decodePath(file));
    if (!SoundFontLoader::check(file).isEmpty()) {
        done(kept);
        return;
    }
    if (m_loadPending) {
        done(QCoreApplication::translate(
            "SynthEngine",
            "サウンドフォントを読み込んでいるところです。しばらくしてからもう一度選んでください"));
        return;
    }
    m_choiceDone = [this, path, kept, done = std::move(done)](const QString& error) {
        if (!error.isEmpty()) {
            done(kept);
            return;
        }
        m_soundFont = path;
        m_standIn.clear();
        if (!SynthSettings::writeSoundFont(path)) {
            done(SynthSettings::kNotSaved);
            return;
        }
        done(QString());
    };
    startLoad(file);
}

QString SynthEngine::setAudioDriver(const QString& choice)
{
    readSettings();
    const QString before = m_driverChoice;
    // Tried at once, playing or not: a choice that cannot start is refused now, not at the
    // next song. Unless a song plays, the output stops again after the grace.
    if (m_synth) {
        const bool wasRunning = outputRunning();
        stopOutput();
        try {
            m_output->start(m_settings, choice, m_audioFile);
        } catch (const EMCIDeviceError& e) {
            if (wasRunning) {
                try {
                    m_output->start(m_settings, before, m_audioFile);
                } catch (const EMCIDeviceError&) {
                }
            }
            return e.Message();
        }
        if (!wasRunning)
            scheduleIdle();
    }
    m_driverChoice = choice;
    // Songs that play start again on the new output.
    std::vector<SynthSong*> playing;
    {
        std::lock_guard lock(m_mutex);
        playing = m_playing;
    }
    for (SynthSong* song : playing)
        song->restart();
    if (!SynthSettings::writeAudioDriver(choice))
        return SynthSettings::kNotSaved;
    return {};
}

void SynthEngine::setVolume(double volume)
{
    readSettings();
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    {
        std::lock_guard lock(m_mutex);
        m_gains.setVolume(volumeStage(volume));
    }
    m_volumeSave.start();
    emit volumeChanged(volume);
}
