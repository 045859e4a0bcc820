/*
 * Counts a loop's passes, then turns block time into a falling gain until the song is over.
 */
#include "LoopPasses.h"

#include <algorithm>

LoopPasses::AtEnd LoopPasses::reachEnd(const LoopPlay& how)
{
    if (m_fadeMs == 0)
        ++m_passes;
    if (how.untilStopped || m_fadeMs > 0 || m_passes < how.passes)
        return AtEnd::JumpBack;
    if (how.fadeMs > 0) {
        m_fadeMs = m_fadeLeftMs = how.fadeMs;
        return AtEnd::JumpBack;
    }
    m_over = true;
    return AtEnd::EndHere;
}

std::optional<float> LoopPasses::fadeAfter(double blockMs)
{
    if (m_fadeLeftMs <= 0) {
        m_over = true; // the last block went out silent
        return std::nullopt;
    }
    // With a fade of 100 ms and blocks of 40 the gains are 0.6, 0.2 and 0, then none.
    m_fadeLeftMs = std::max(0.0, m_fadeLeftMs - blockMs);
    return float(m_fadeLeftMs / m_fadeMs);
}
