#pragma once

#include "WavReader.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PrivateBus;

// A private sound server of the PulseAudio protocol for one test: PulseAudio itself, or
// PipeWire with its PulseAudio service and WirePlumber (the server of most current desktops),
// with a session bus of its own. Its own runtime folder and socket, one null sink whose monitor
// the test records, no autospawn for its clients. It ends with the object, every process by its
// id, and so does the recorder; kill() takes it away as a crash would, start() brings it back
// on the same socket.
class PulseServer
{
public:
    enum class Kind
    {
        PulseAudio,
        PipeWire
    };
    explicit PulseServer(Kind kind = Kind::PulseAudio);
    static const char* name(Kind kind)
    {
        return kind == Kind::PipeWire ? "PipeWire" : "PulseAudio";
    }
    ~PulseServer();
    bool start();
    void kill();
    // What a client of this server needs in its environment.
    QProcessEnvironment clientEnvironment() const;
    // Applies clientEnvironment() to this process, for a synthesizer made in the test itself.
    void useInThisProcess() const;

    // pactl's output for these arguments, run against this server ("" when it fails).
    QString pactl(const QStringList& arguments) const;

    // Records the sink's monitor into a file; a new recording starts empty. The recorder ends
    // with the server and has to be started again after it.
    bool startRecording();
    Wav recorded() const;
    qint64 recordedFrames() const;

private:
    bool answers() const;
    bool startPipeWire(const QProcessEnvironment& env);
    QString socket() const;
    void stopRecording();

    Kind m_kind;
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus; // PipeWire's
    QProcess m_pipeWire, m_sessionManager;
    QProcess m_server; // PulseAudio, or PipeWire's PulseAudio service
    QProcess m_recorder;
};
