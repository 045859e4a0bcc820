#pragma once

#include "Exception.h"
#include "Sequencer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// A sequencer for tests: records what it is told and lets the test end the song. Opening a
// path in failPaths throws with that path's message, a fault of the song; playing it when
// failPlays holds it throws too. While deviceFault is set, every open fails with it, a fault of
// the device; failSong() ends the song that plays with one.
struct DeviceScript
{
    std::vector<QString> log; // "open <path>", "play", "stop", "close"
    QByteArray openPath;      // the song now open, empty when none
    std::function<void()> ranOut;
    std::function<void(const QString&)> failure; // of the song that plays
    QString deviceFault;
    QMap<QByteArray, QString> failPaths;
    QMap<QByteArray, QString> failPlays;
    int opens = 0, plays = 0, stops = 0, closes = 0;
    std::vector<QByteArray> readAheads; // the songs the player expected next, in turn

    // Ends the song that plays, as the synth's audio thread would.
    bool endSong()
    {
        if (!ranOut)
            return false;
        auto f = std::move(ranOut);
        ranOut = nullptr;
        f();
        return true;
    }
    // The device gives up on the song that plays (the output was gone for too long).
    bool failSong(const QString& why)
    {
        if (!failure)
            return false;
        auto f = std::move(failure);
        failure = nullptr;
        ranOut = nullptr;
        f(why);
        return true;
    }
    void install();
};

class ScriptedDevice : public MidiDevice
{
public:
    explicit ScriptedDevice(DeviceScript* s) : m_s(s) {}
    void open(const QByteArray& path) override
    {
        m_s->log.push_back("open " + QString::fromUtf8(path));
        if (!m_s->deviceFault.isEmpty())
            throw EMCIDeviceError(m_s->deviceFault);
        if (m_s->failPaths.contains(path))
            throw EMCIDeviceError(m_s->failPaths.value(path), EMCIDeviceError::OfTheSong);
        ++m_s->opens;
        m_s->openPath = path;
        m_atEnd = false;
    }
    void play(Ended ended) override
    {
        m_s->log.push_back("play");
        if (m_s->failPlays.contains(m_s->openPath))
            throw EMCIDeviceError(m_s->failPlays.value(m_s->openPath), EMCIDeviceError::OfTheSong);
        ++m_s->plays;
        m_s->ranOut = [this, ended] {
            m_atEnd = true;
            m_s->failure = nullptr;
            ended(std::nullopt);
        };
        m_s->failure = [ended](const QString& why) { ended(EMCIDeviceError(why)); };
    }
    void stop() override
    {
        m_s->log.push_back("stop");
        ++m_s->stops;
        m_s->ranOut = nullptr;
        m_s->failure = nullptr;
    }
    void close() override
    {
        m_s->log.push_back("close");
        ++m_s->closes;
        m_s->ranOut = nullptr;
        m_s->failure = nullptr;
        m_s->openPath.clear();
    }
    bool atEnd() const override { return m_atEnd; }
    void rewind() override
    {
        m_s->log.push_back("rewind");
        m_atEnd = false;
    }

private:
    DeviceScript* m_s;
    bool m_atEnd = false;
};

inline void DeviceScript::install()
{
    setSequencerFactory([this] { return std::make_unique<ScriptedDevice>(this); },
                        [this](const QByteArray& path) { readAheads.push_back(path); });
}
