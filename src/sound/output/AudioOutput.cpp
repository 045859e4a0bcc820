#include "AudioOutput.h"

#include "DeviceErrors.h"
#include "Exception.h"
#include "PathCodec.h"
#include "RealtimeKit.h"
#include "WavFileOutput.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void addOption(void* data, const char*, const char* option)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(option));
}

// Something listens on the socket. Non-blocking: a local socket answers or refuses at once.
bool listening(const QByteArray& path)
{
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN;
    ::close(fd);
    return answered;
}

} // namespace

void AudioOutput::prepareEnvironment()
{
    if (qEnvironmentVariableIsEmpty("PULSE_LATENCY_MSEC"))
        qputenv("PULSE_LATENCY_MSEC", QByteArray::number(kLatencyMs));
}

QByteArray AudioOutput::pulseSocket(const QByteArray& pulseServer, const QByteArray& runtimePath,
                                    const QByteArray& xdgRuntimeDir)
{
    if (!pulseServer.isEmpty()) {
        // A list, tried in order; an entry may be limited to one machine by "{id}".
        for (QByteArray entry : pulseServer.simplified().split(' ')) {
            if (entry.startsWith('{')) {
                const qsizetype close = entry.indexOf('}');
                entry = close < 0 ? QByteArray() : entry.mid(close + 1);
            }
            if (entry.startsWith("unix:"))
                entry = entry.mid(5);
            if (entry.startsWith('/'))
                return entry;
            if (!entry.isEmpty())
                return {}; // another machine's server is tried first
        }
        return {};
    }
    if (!runtimePath.isEmpty())
        return runtimePath + "/native";
    if (!xdgRuntimeDir.isEmpty())
        return xdgRuntimeDir + "/pulse/native";
    return {};
}

AudioOutput::AudioOutput(Render render, QObject* parent)
    : QObject(parent), m_render(std::move(render))
{
    m_watch.setInterval(250);
    connect(&m_watch, &QTimer::timeout, this, [this] { check(); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { retry(); });
    m_probe.setInterval(250);
    connect(&m_probe, &QTimer::timeout, this, [this] { probe(); });
}

AudioOutput::~AudioOutput()
{
    stop();
}

QStringList AudioOutput::availableDrivers()
{
    QStringList all;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_foreach_option(settings, "audio.driver", &all, &addOption);
    delete_fluid_settings(settings);
    // Songs are rendered through the output's callback (new_fluid_audio_driver2). FluidSynth
    // 2.3 gives that form to these of its Linux drivers only; sdl2 and portaudio refuse it
    // whatever the machine has (its source says so, the documentation does not). "file" is
    // the program's own.
    static const QStringList kWithCallback = {QStringLiteral("pulseaudio"),
                                              QStringLiteral("pipewire"), QStringLiteral("alsa"),
                                              QStringLiteral("jack"), QStringLiteral("oss")};
    all.removeIf([](const QString& name) { return !kWithCallback.contains(name); });
    QStringList ordered;
    for (const QString& first : {QStringLiteral("pulseaudio"), QStringLiteral("alsa")})
        if (all.removeAll(first))
            ordered << first;
    return ordered + all;
}

QStringList AudioOutput::candidates() const
{
    if (!m_choice.isEmpty())
        return {m_choice};
    QStringList list = availableDrivers();
    if (!m_worked.isEmpty() && list.removeAll(m_worked))
        list.prepend(m_worked);
    return list;
}

int AudioOutput::callback(void* data, int len, int nfx, float* fx[], int nout, float* out[])
{
    auto* self = static_cast<AudioOutput*>(data);
    // Counted in before the check, so that letGoAtExit either sees this render or this render
    // sees that it must not run (both sequentially consistent).
    self->m_inRender.fetch_add(1);
    if (self->m_silent.load()) {
        self->m_inRender.fetch_sub(1);
        for (int i = 0; i < nout; ++i)
            std::fill(out[i], out[i] + len, 0.0f);
        for (int i = 0; i < nfx; ++i)
            std::fill(fx[i], fx[i] + len, 0.0f);
        return FLUID_OK;
    }
    if (self->m_audioThread.load(std::memory_order_relaxed) == 0)
        self->m_audioThread.store(gettid(), std::memory_order_relaxed);
    self->m_rendering.store(true, std::memory_order_relaxed);
    const int result = self->m_render(len, nfx, fx, nout, out);
    self->m_rendering.store(false, std::memory_order_relaxed);
    self->m_renders.fetch_add(1, std::memory_order_relaxed);
    self->m_inRender.fetch_sub(1);
    return result;
}

bool AudioOutput::startDriver(const QString& name)
{
    if (name == QLatin1String("file")) {
        // One file for the whole run: later starts append, so it holds every sample sent out.
        double rate = 44100;
        fluid_settings_getnum(m_settings, "synth.sample-rate", &rate);
        int period = 64;
        fluid_settings_getint(m_settings, "audio.period-size", &period);
        if (!m_file || m_filePath != m_audioFile)
            m_file = std::make_unique<WavFileOutput>(m_audioFile, int(rate), period,
                                                     [this](int frames, float* left, float* right) {
                                                         float* out[2] = {left, right};
                                                         callback(this, frames, 0, nullptr, 2, out);
                                                     });
        m_filePath = m_audioFile;
        if (!m_file->start()) {
            m_file.reset();
            return false;
        }
        m_fileRunning = true;
    } else {
        if (fluid_settings_setstr(m_settings, "audio.driver", name.toUtf8().constData()) !=
            FLUID_OK)
            return false;
        if (name == QLatin1String("alsa")) {
            double rate = 44100;
            fluid_settings_getnum(m_settings, "synth.sample-rate", &rate);
            const int periods = int(std::lround(kLatencyMs * rate / 1000 / kAlsaPeriodFrames));
            fluid_settings_setint(m_settings, "audio.period-size", kAlsaPeriodFrames);
            fluid_settings_setint(m_settings, "audio.periods", std::max(periods, 2));
        }
        m_driver = new_fluid_audio_driver2(m_settings, &AudioOutput::callback, this);
        if (!m_driver)
            return false;
    }
    m_running = name;
    m_audioThread.store(0);
    m_lifted = false;
    m_seenRenders = m_renders.load();
    m_sinceProgress.start();
    return true;
}

void AudioOutput::start(fluid_settings_t* settings, const QString& choice,
                        const QByteArray& audioFile)
{
    // Running, or being made again after a loss: songs wait for it.
    if ((running() || m_retry.isActive()) && settings == m_settings && choice == m_choice)
        return;
    stop();
    m_settings = settings;
    m_choice = choice;
    m_audioFile = audioFile;
    for (const QString& name : candidates()) {
        if (startDriver(name)) {
            if (m_choice.isEmpty())
                m_worked = name;
            if (m_watched)
                m_watch.start();
            return;
        }
    }
    throw EMCIDeviceError(failureText());
}

QString AudioOutput::failureText() const
{
    const QString shown = m_choice.isEmpty() ? QCoreApplication::translate("AudioOutput", "自動")
                          : m_choice == QLatin1String("file") ? decodePath(m_audioFile)
                                                              : m_choice;
    return MciText::NoAudioOutput.arg(shown);
}

void AudioOutput::stop()
{
    m_watch.stop();
    m_retry.stop();
    m_probe.stop();
    if (m_driver) {
        delete_fluid_audio_driver(m_driver);
        m_driver = nullptr;
    }
    if (m_file)
        m_file->stop();
    m_fileRunning = false;
}

namespace {
// Volatile: a pointer that is only ever written would otherwise be optimised away, and the
// leak checker would no longer find the output through it.
AudioOutput* volatile s_leftAtExit = nullptr;
} // namespace

void AudioOutput::letGoAtExit(std::unique_ptr<AudioOutput> output)
{
    if (!output)
        return;
    output->m_silent.store(true);
    output->m_watch.stop();
    output->m_retry.stop();
    output->m_probe.stop();
    // A render under way reads the engine, which goes once this returns: it is waited for (a
    // period or two; a render never waits for this thread).
    while (output->m_inRender.load() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!output->m_driver && output->m_lostDrivers.load() == 0)
        return; // nothing held up: let go of as usual
    if (output->m_driver)
        std::thread([driver = std::exchange(output->m_driver, nullptr)] {
            delete_fluid_audio_driver(driver);
        }).detach();
    // Kept where the leak checker finds it: the process's end takes it back.
    s_leftAtExit = output.release();
}

void AudioOutput::setWatched(bool watched)
{
    m_watched = watched;
    if (watched && running()) {
        m_seenRenders = m_renders.load();
        m_sinceProgress.start();
        m_watch.start();
    } else if (!watched) {
        m_watch.stop();
    }
}

void AudioOutput::liftAudioThreads()
{
    const pid_t audioThread = m_audioThread.load(std::memory_order_relaxed);
    if (m_lifted || !m_driver || audioThread == 0)
        return;
    m_lifted = true;
    std::vector<pid_t> threads{audioThread};
    // FluidSynth's PulseAudio driver writes through libpulse's simple API, which waits for
    // the server's requests on a thread of libpulse's own: it carries the sound as well.
    if (m_running == QLatin1String("pulseaudio")) {
        const std::vector<pid_t> mainLoop = RealtimeKit::threadsNamed("threaded-ml");
        threads.insert(threads.end(), mainLoop.begin(), mainLoop.end());
    }
    RealtimeKit::lift(threads);
}

void AudioOutput::check()
{
    liftAudioThreads();
    const quint64 renders = m_renders.load(std::memory_order_relaxed);
    // A period that takes long (a big song being read) is no lost output.
    if (renders != m_seenRenders || m_rendering.load(std::memory_order_relaxed)) {
        m_seenRenders = renders;
        m_sinceProgress.start();
        return;
    }
    if (m_sinceProgress.elapsed() >= kLostAfterMs)
        lost();
}

void AudioOutput::lost()
{
    m_watch.stop();
    // The driver's thread may be stuck in the dead connection: it is let go of elsewhere.
    if (fluid_audio_driver_t* dead = std::exchange(m_driver, nullptr)) {
        // Its thread may still call back meanwhile: the output outlives it (letGoAtExit).
        m_lostDrivers.fetch_add(1);
        std::thread([this, dead] {
            delete_fluid_audio_driver(dead);
            m_lostDrivers.fetch_sub(1);
        }).detach();
    }
    m_lostFor.start();
    m_waitMs = 500;
    m_retry.start(m_waitMs);
    // The waits grow to 5 s; a PulseAudio server's return is seen sooner at its socket, and
    // tried at once.
    m_socket.clear();
    if (candidates().value(0) == QLatin1String("pulseaudio"))
        m_socket = pulseSocket(qgetenv("PULSE_SERVER"), qgetenv("PULSE_RUNTIME_PATH"),
                               qgetenv("XDG_RUNTIME_DIR"));
    m_socketListened = listening(m_socket);
    if (!m_socket.isEmpty())
        m_probe.start();
}

void AudioOutput::probe()
{
    // Only a server that comes back counts: one that answers all along but takes no audio is
    // left to the waits.
    const bool listens = listening(m_socket);
    const bool cameBack = listens && !m_socketListened;
    m_socketListened = listens;
    if (!cameBack || !m_retry.isActive())
        return;
    m_retry.stop();
    retry();
}

void AudioOutput::retry()
{
    for (const QString& name : candidates()) {
        if (startDriver(name)) {
            m_probe.stop();
            if (m_choice.isEmpty())
                m_worked = name;
            if (m_watched)
                m_watch.start();
            return;
        }
    }
    if (m_lostFor.elapsed() >= kGiveUpAfterMs) {
        m_probe.stop();
        if (GivenUp)
            GivenUp();
        return;
    }
    m_waitMs = qMin(m_waitMs * 2, 5000);
    m_retry.start(int(qMin<qint64>(m_waitMs, kGiveUpAfterMs - m_lostFor.elapsed())));
}
