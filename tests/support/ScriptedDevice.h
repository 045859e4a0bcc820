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
// path in failPaths throws with that path's message; playing it when failPlays holds it
// throws too.
struct DeviceScript
{
    std::vector<QString> log; // "open <path>", "play", "stop", "close"
    QByteArray openPath;      // the song now open, empty when none
    std::function<void()> ranOut;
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
    void install();
};

class ScriptedDevice : public MidiDevice
{
public:
    explicit ScriptedDevice(DeviceScript* s) : m_s(s) {}
    void open(const QByteArray& path) override
    {
        m_s->log.push_back("open " + QString::fromUtf8(path));
        if (m_s->failPaths.contains(path))
            throw EMCIDeviceError(m_s->failPaths.value(path));
        ++m_s->opens;
        m_s->openPath = path;
        m_atEnd = false;
    }
    void play(std::function<void(bool failed)> ended) override
    {
        m_s->log.push_back("play");
        if (m_s->failPlays.contains(m_s->openPath))
            throw EMCIDeviceError(m_s->failPlays.value(m_s->openPath));
        ++m_s->plays;
        m_s->ranOut = [this, f = std::move(ended)] {
            m_atEnd = true;
            f(false);
        };
    }
    void stop() override
    {
        m_s->log.push_back("stop");
        ++m_s->stops;
        m_s->ranOut = nullptr;
    }
    void close() override
    {
        m_s->log.push_back("close");
        ++m_s->closes;
        m_s->ranOut = nullptr;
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
