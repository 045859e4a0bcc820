#pragma once

#include "Exception.h"

// A song on the engine's synthesizer, as the engine sees it: told when the synthesizer comes
// and goes, asked on the audio thread whether it has ended, and handed its end or its failure
// on the user-interface thread. FluidSynthDevice is the one kind there is; the engine knows it
// only through this.
class SynthSong
{
public:
    // User-interface thread.
    virtual void synthReady() = 0; // the song gets its player; a play that waited starts
    virtual void synthGone() = 0;  // with the engine's mutex held: the player goes with it
    virtual void restart() = 0;    // a song that plays starts again, on another output
    virtual void deliverEnd() = 0; // reports an end the audio thread marked
    virtual void fail(const EMCIDeviceError& why) = 0; // it cannot be played after all
    virtual bool waiting() const = 0;                  // a play asked for waits for the synthesizer

    // Audio thread, the engine's mutex held, after a period: true when the song has just run
    // out, or will by the end of the next period.
    virtual bool markEnd(double nextPeriodMs) = 0;

protected:
    ~SynthSong() = default;
};
