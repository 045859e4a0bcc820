#pragma once

#include "Exception.h"

#include <QByteArray>
#include <functional>
#include <optional>

// One song on the sequencer. The media player drives it from the user-interface thread.
class MidiDevice
{
public:
    virtual ~MidiDevice() = default;
    // Throws EMCIDeviceError; after a throw the device holds no song.
    virtual void open(const QByteArray& path) = 0;
    // Starts or resumes the song and returns at once. ended is called once, on the
    // user-interface thread from its event loop: when the song reaches its musical end (no
    // failure), or when it turns out that it cannot be played (why); never after stop() or
    // close() has returned.
    using Ended = std::function<void(std::optional<EMCIDeviceError> failure)>;
    virtual void play(Ended ended) = 0;
    // Silences the song at once; the position stays.
    virtual void stop() = 0;
    virtual void close() = 0;
    // The position equals the length.
    virtual bool atEnd() const = 0;
    virtual void rewind() = 0;
};
