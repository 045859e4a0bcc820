// The threads that carry the sound are made real-time by the desktop's RealtimeKit, as a desktop
// user's program cannot make them itself: a private rtkit-daemon on a system bus of the test's
// own, and a private sound server.
#include "AudioOutput.h"
#include "PulseServer.h"
#include "RealtimeKit.h"
#include "RealtimeKitService.h"
#include "TestApp.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using Kind = PulseServer::Kind;

// One for the whole run: the process keeps its first connection to the system bus.
class WithRealtimeKit : public ::testing::Environment
{
public:
    void SetUp() override
    {
        TestApp::get();
        service = std::make_unique<RealtimeKitService>();
        service->useInThisProcess();
    }
    void TearDown() override { service.reset(); }
    static inline std::unique_ptr<RealtimeKitService> service;
};
const auto* const kWithRealtimeKit = ::testing::AddGlobalTestEnvironment(new WithRealtimeKit);

class RealtimeAudio : public ::testing::TestWithParam<Kind>
{};

TEST_P(RealtimeAudio, TheDriversThreadAndLibpulsesLoopBecomeRealTime)
{
    ASSERT_TRUE(WithRealtimeKit::service->ok()) << "rtkit-daemon did not answer";
    PulseServer server(GetParam());
    ASSERT_TRUE(server.start());
    server.useInThisProcess();

    std::atomic<pid_t> renderThread = 0;
    AudioOutput output([&](int len, int, float*[], int nout, float* out[]) {
        renderThread.store(gettid());
        for (int i = 0; i < nout; ++i)
            std::fill(out[i], out[i] + len, 0.0f);
        return 0;
    });
    fluid_settings_t* settings = new_fluid_settings();
    // As without the right to real-time scheduling: FluidSynth does not take it itself.
    fluid_settings_setint(settings, "audio.realtime-prio", 0);
    output.start(settings, QStringLiteral("pulseaudio"), {});
    output.setWatched(true);
    ASSERT_TRUE(TestApp::waitFor([&] { return renderThread.load() != 0; }, 10000));
    // libpulse's simple API waits for the server on a thread it names "threaded-ml".
    const std::vector<pid_t> mainLoop = RealtimeKit::threadsNamed("threaded-ml");
    EXPECT_EQ(mainLoop.size(), 1u);
    EXPECT_TRUE(TestApp::waitFor(
        [&] {
            return RealtimeKit::isRealtime(renderThread.load()) &&
                   std::all_of(mainLoop.begin(), mainLoop.end(), RealtimeKit::isRealtime);
        },
        5000));
    output.stop();
    delete_fluid_settings(settings);
}

INSTANTIATE_TEST_SUITE_P(PulseAudio, RealtimeAudio, ::testing::Values(Kind::PulseAudio));
INSTANTIATE_TEST_SUITE_P(PipeWire, RealtimeAudio, ::testing::Values(Kind::PipeWire));

} // namespace
