#pragma once

#include "SmfFile.h"

#include <optional>

// How a song with a loop plays: its loop's passes, then a fade-out of fadeMs (none: it ends
// with the last pass); until stopped while the one song is repeated.
struct LoopPlay
{
    int passes;
    int fadeMs;
    bool untilStopped;
};

// How far a song with a loop has come, apart from the player that plays it: the device tells it
// when the player nears the loop's end and how much time each block takes, and it says what
// the player is to do. Audio thread, or the engine's mutex held.
class LoopPasses
{
public:
    explicit LoopPasses(const SongLoop& loop) : m_loop(loop) {}
    const SongLoop& loop() const { return m_loop; }

    // Played from the start again.
    void reset() { *this = LoopPasses(m_loop); }

    // Whether the loop's end falls within the next aheadTicks after tick (rounded as the
    // player rounds its ticks).
    bool endsWithin(double tick, double aheadTicks) const
    {
        return tick + aheadTicks + 0.5 >= double(m_loop.endTick);
    }

    enum class AtEnd
    {
        JumpBack, // to the loop's start: another pass, or the fading one
        EndHere,  // the last pass is over and there is no fade: what follows is not played
    };
    // At the loop's end, as the passes and fade chosen now say.
    AtEnd reachEnd(const LoopPlay& how);

    // After a block of blockMs while fading: the gain from the next block on (1 to 0); none
    // once a block has gone out silent, when the song is over.
    std::optional<float> fadeAfter(double blockMs);

    bool fading() const { return m_fadeMs > 0 && !m_over; }
    bool fadeBegun() const { return m_fadeMs > 0; }
    // No more jumps: the song runs out, or has faded.
    bool over() const { return m_over; }
    void end() { m_over = true; }
    int passes() const { return m_passes; }

private:
    SongLoop m_loop;
    int m_passes = 0; // passes played to their end
    bool m_over = false;
    double m_fadeMs = 0; // the fade's length; 0 while none
    double m_fadeLeftMs = 0;
};
