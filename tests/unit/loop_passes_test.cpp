// How a song with a loop goes on, without a synthesizer: where it jumps back, when it ends, and
// how its last pass fades.
#include "LoopPasses.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using AtEnd = LoopPasses::AtEnd;

SongLoop oneSecondLoop()
{
    return {480, 1440, 500'000, 1'500'000};
}

// What the player is told at each of the loop's ends, until the song is over or count ends.
std::vector<AtEnd> ends(LoopPasses& loop, const LoopPlay& how, int count)
{
    std::vector<AtEnd> told;
    while (int(told.size()) < count && !loop.over() && !loop.fading())
        told.push_back(loop.reachEnd(how));
    return told;
}

TEST(LoopPasses, ThePassesChosenThenTheFadeOrTheEnd)
{
    const struct
    {
        const char* what;
        LoopPlay how;
        std::vector<AtEnd> told;
        bool fades;
    } cases[] = {
        {"two passes and a fade", {2, 5000, false}, {AtEnd::JumpBack, AtEnd::JumpBack}, true},
        {"two passes, no fade", {2, 0, false}, {AtEnd::JumpBack, AtEnd::EndHere}, false},
        {"one pass, no fade", {1, 0, false}, {AtEnd::EndHere}, false},
        {"repeated: until stopped", {1, 0, true}, std::vector<AtEnd>(20, AtEnd::JumpBack), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopPasses loop(oneSecondLoop());
        EXPECT_EQ(ends(loop, c.how, 20), c.told);
        EXPECT_EQ(loop.fading(), c.fades);
        EXPECT_EQ(loop.over(), !c.fades && !c.how.untilStopped);
    }
}

TEST(LoopPasses, TheLastPassFadesBlockByBlockToSilenceThenEnds)
{
    LoopPasses loop(oneSecondLoop());
    const LoopPlay how{1, 100, false};
    ASSERT_EQ(loop.reachEnd(how), AtEnd::JumpBack);
    ASSERT_TRUE(loop.fading());
    std::vector<float> gains;
    while (const std::optional<float> gain = loop.fadeAfter(25))
        gains.push_back(*gain);
    EXPECT_EQ(gains, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f}));
    EXPECT_TRUE(loop.over()) << "over once a block went out silent";
    // The fading pass jumps back again should the fade outlast it.
    LoopPasses longFade(oneSecondLoop());
    longFade.reachEnd({1, 5000, false});
    EXPECT_EQ(longFade.reachEnd({1, 5000, false}), AtEnd::JumpBack);
    EXPECT_EQ(longFade.passes(), 1) << "a fading pass is no pass of its own";
}

TEST(LoopPasses, ChoicesChangedMidwayCountFromTheNextEnd)
{
    LoopPasses loop(oneSecondLoop());
    EXPECT_EQ(loop.reachEnd({3, 0, false}), AtEnd::JumpBack);
    EXPECT_EQ(loop.reachEnd({1, 0, false}), AtEnd::EndHere) << "fewer passes chosen meanwhile";
    loop.reset();
    EXPECT_FALSE(loop.over());
    EXPECT_EQ(loop.passes(), 0);
}

TEST(LoopPasses, TheEndIsSeenWithinTheTicksAhead)
{
    const LoopPasses loop(oneSecondLoop());
    EXPECT_FALSE(loop.endsWithin(1400, 39));
    EXPECT_TRUE(loop.endsWithin(1400, 39.6)) << "rounded as the player rounds";
    EXPECT_TRUE(loop.endsWithin(1440, 0));
}

} // namespace
