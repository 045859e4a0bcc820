/*
 * Renders songs through one FluidSynth instance, either to an audio driver or to a WAV file.
 * ensureSynth() must come before ensureOutput(), which uses the settings and the driver name it
 * read. Both outputs render under m_mutex and then call afterRender(), which takes finished
 * devices off the playing list and wakes songsEnded() on the user-interface thread. That hands the
 * ends over and starts the idle timer if nothing plays any more. On the way down the order is
 * fixed: the output stops first, then the synth it renders from is deleted.
 */
#include "SynthEngine.h"

#include "Exception.h"
#include "FluidSynthDevice.h"
#include "MidiDevice.h"
#include "PathCodec.h"
#include "RegistryStore.h"
#include "ThreadWake.h"
#include "WavFileOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>

namespace {

const QByteArray kSynthKey = "Software\\ZuvolaPlatform\\Synth";

// Gives the value up to its first NUL, as registry strings may carry their terminator. A missing
// value or one of another type reads as empty, which callers take as "use the default".
QByteArray storedText(const char* name)
{
    const auto v = RegistryStore::currentUser().value(kSynthKey, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
        return {};
    const qsizetype nul = v->data.indexOf('\0');
    return nul < 0 ? v->data : v->data.left(nul);
}

QByteArray defaultSoundFont()
{
    for (const char* path :
         {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3"}) {
        if (QFile::exists(QString::fromUtf8(path)))
            return path;
    }
    // Neither file exists: the first path is still returned, so that the error from ensureSynth()
    // can name it.
    return "/usr/share/sounds/sf2/default-GM.sf2";
}

SynthEngine* s_engine = nullptr;

} // namespace

SynthEngine& SynthEngine::instance()
{
    if (!s_engine) {
        s_engine = new SynthEngine;
        // Runs while the application object is being destroyed, so the timer and the audio output
        // do not outlive it.
        qAddPostRoutine([] {
            delete s_engine;
            s_engine = nullptr;
        });
    }
    return *s_engine;
}

SynthEngine::SynthEngine()
{
    // FluidSynth's own chatter is no message for the user; real errors still reach stderr.
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    m_endWake = std::make_unique<ThreadWake>([this] { songsEnded(); });
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleGraceMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        {
            // The lock ends with this block, because stopOutput() must run without it. A song that
            // started during the grace keeps the output alive.
            std::lock_guard lock(m_mutex);
            if (!m_playing.empty())
                return;
        }
        stopOutput();
    });
}

SynthEngine::~SynthEngine()
{
    stopOutput();
    destroySynth();
}

void SynthEngine::reload()
{
    stopOutput();
    destroySynth();
}

void SynthEngine::setVolume(double volume)
{
    // Clamped before the comparison, so that 1.5 at full volume changes nothing and emits no
    // signal.
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    // Full volume maps to a gain of 0.2, FluidSynth's default; a volume of 0.5 gives 0.1.
    if (m_synth)
        fluid_synth_set_gain(m_synth, float(0.2 * volume));
    emit volumeChanged(volume);
}

// Needs the output stopped. The synth goes before the settings it was made from, and the null
// pointers let ensureSynth() build both again.
void SynthEngine::destroySynth()
{
    m_file.reset();
    if (m_synth)
        delete_fluid_synth(m_synth);
    if (m_settings)
        delete_fluid_settings(m_settings);
    m_synth = nullptr;
    m_settings = nullptr;
}

void SynthEngine::ensureSynth()
{
    // The stored settings are read only when a synth is made; changes to them wait for reload().
    if (m_synth)
        return;
    QByteArray soundFont = storedText("SoundFont");
    if (soundFont.isEmpty())
        soundFont = defaultSoundFont();
    m_driverName = QString::fromUtf8(storedText("AudioDriver"));
    m_audioFile = storedText("AudioFile");
    if (m_audioFile.isEmpty())
        m_audioFile = "zuvola.wav";

    m_settings = new_fluid_settings();
    fluid_settings_setint(m_settings, "player.reset-synth", 1);
    m_synth = new_fluid_synth(m_settings);
    if (!m_synth || fluid_is_soundfont(soundFont.constData()) == 0 ||
        fluid_synth_sfload(m_synth, soundFont.constData(), 1) == FLUID_FAILED) {
        // Leaves no half-made synth behind, so the next call starts over and reads the settings
        // again.
        destroySynth();
        throw EMCIDeviceError(MciText::NoSoundFont.arg(decodePath(soundFont)));
    }
}

void SynthEngine::ensureOutput()
{
    // A stop still pending from the previous song would otherwise cut into this one.
    m_idleTimer.stop();
    if (outputRunning())
        return;
    if (m_driverName == QLatin1String("file")) {
        // The writer is kept between songs and only started again; destroySynth() drops it.
        if (!m_file) {
            double rate = 44100;
            fluid_settings_getnum(m_settings, "synth.sample-rate", &rate);
            m_file = std::make_unique<WavFileOutput>(
                m_audioFile, int(rate), [this](int frames, int16_t* out) {
                    // Both channels go into one interleaved buffer: left from offset 0 and right
                    // from offset 1, in steps of 2, so frame 3 lands in out[6] and out[7].
                    std::lock_guard lock(m_mutex);
                    fluid_synth_write_s16(m_synth, frames, out, 0, 2, out, 1, 2);
                    afterRender();
                });
        }
        m_fileRunning = m_file->start();
        if (!m_fileRunning)
            throw EMCIDeviceError(MciText::NoAudioOutput.arg(decodePath(m_audioFile)));
        return;
    }
    if (!m_driverName.isEmpty() &&
        fluid_settings_setstr(m_settings, "audio.driver", m_driverName.toUtf8().constData()) !=
            FLUID_OK)
        throw EMCIDeviceError(MciText::NoAudioOutput.arg(m_driverName));
    // Rendering goes through our own callback instead of straight from the synth, so that each
    // period takes the mutex and looks for ended songs.
    m_driver = new_fluid_audio_driver2(m_settings, &SynthEngine::renderCallback, this);
    if (!m_driver) {
        // m_driverName may be empty, so the name shown is the one FluidSynth settled on. The
        // string is ours to free, once copied.
        char* name = nullptr;
        fluid_settings_dupstr(m_settings, "audio.driver", &name);
        const QString shown = name && *name ? QString::fromUtf8(name) : QStringLiteral("既定");
        fluid_free(name);
        throw EMCIDeviceError(MciText::NoAudioOutput.arg(shown));
    }
}

int SynthEngine::renderCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[])
{
    auto* self = static_cast<SynthEngine*>(data);
    std::lock_guard lock(self->m_mutex);
    int result;
    if (nfx == 0) {
        // With no effect buffers from the driver, reverb and chorus (a stereo pair each) are mixed
        // into the dry left and right channels; otherwise they would not be heard.
        float* dry[4] = {out[0], out[1], out[0], out[1]};
        result = fluid_synth_process(self->m_synth, len, 4, dry, nout, out);
    } else {
        result = fluid_synth_process(self->m_synth, len, nfx, fx, nout, out);
    }
    self->afterRender();
    return result;
}

void SynthEngine::afterRender()
{
    // Real-time: the end is only marked and the user-interface thread woken.
    bool ended = false;
    for (auto it = m_playing.begin(); it != m_playing.end();) {
        if ((*it)->markEnd()) {
            it = m_playing.erase(it);
            ended = true;
        } else {
            ++it;
        }
    }
    // One wake covers all the songs that ended in this period.
    if (ended)
        m_endWake->wake();
}

void SynthEngine::addPlaying(FluidSynthDevice* device)
{
    // A device is listed once at most, so that afterRender() asks it once per period.
    if (std::find(m_playing.begin(), m_playing.end(), device) == m_playing.end())
        m_playing.push_back(device);
}

void SynthEngine::removePlaying(FluidSynthDevice* device)
{
    // Does nothing for a device that afterRender() has already taken off.
    m_playing.erase(std::remove(m_playing.begin(), m_playing.end(), device), m_playing.end());
}

void SynthEngine::addDevice(FluidSynthDevice* device)
{
    m_devices.push_back(device);
}

void SynthEngine::removeDevice(FluidSynthDevice* device)
{
    std::erase(m_devices, device);
}

void SynthEngine::scheduleIdle()
{
    m_idleTimer.start();
}

void SynthEngine::songsEnded()
{
    // A device may go away while an earlier one reports.
    const std::vector<FluidSynthDevice*> devices = m_devices;
    // A wake does not say whose song ended, so the registered devices are asked in turn, each only
    // if still registered. The mutex is not held here.
    for (FluidSynthDevice* device : devices)
        if (std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end())
            device->deliverEnd();
    bool idle;
    {
        // Looked at after the handing over, since a device may have begun its next song by then.
        std::lock_guard lock(m_mutex);
        idle = m_playing.empty();
    }
    if (idle)
        m_idleTimer.start();
}

void SynthEngine::stopOutput()
{
    // Never with the mutex held: the audio thread needs it to finish its last period.
    if (m_driver) {
        delete_fluid_audio_driver(m_driver);
        m_driver = nullptr;
    }
    if (m_file && m_fileRunning)
        m_file->stop();
    m_fileRunning = false;
}
