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
    virtual void levelKnown() = 0; // a play that waited for the song's level starts

    // Audio thread, the engine's mutex held, after each block of blockMs: true when the song
    // has just run out (its last event played, or its fade over).
    virtual bool markEnd(double blockMs) = 0;
    // Audio thread, the engine's mutex held: the song cued to follow starts now, in the block
    // after the one in which the song before ran out.
    virtual void startCued() = 0;

protected:
    ~SynthSong() = default;
};
