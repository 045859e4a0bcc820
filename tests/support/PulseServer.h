#pragma once

#include "WavReader.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private PulseAudio server for one test: its own runtime folder and socket, one null sink
// whose monitor the test records, no autospawn for its clients. It ends with the object, and so
// does the recorder; kill() takes it away as a crash would, start() brings it back on the same
// socket.
class PulseServer
{
public:
    PulseServer();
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
    void stopRecording();

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_recorder;
};
