// Where the output looks for a PulseAudio server coming back: the socket a PulseAudio client
// would try first.
#include "AudioOutput.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioOutputTest, PulseSocketIsTheOneAClientWouldTryFirst)
{
    struct Case
    {
        const char* server;  // PULSE_SERVER
        const char* runtime; // PULSE_RUNTIME_PATH
        const char* xdg;     // XDG_RUNTIME_DIR
        const char* socket;
    };
    const Case cases[] = {
        {"", "", "/run/user/1000", "/run/user/1000/pulse/native"},
        {"", "/run/pa", "/run/user/1000", "/run/pa/native"},
        {"unix:/tmp/t/native", "", "/run/user/1000", "/tmp/t/native"},
        {"/tmp/t/native", "", "", "/tmp/t/native"},
        {"  unix:/tmp/t/native  ", "", "", "/tmp/t/native"},
        {"{0123abcd}unix:/tmp/t/native", "", "", "/tmp/t/native"},
        {"unix:/tmp/a tcp:host:4713", "", "", "/tmp/a"},
        // Another machine's server comes first: its return cannot be seen here.
        {"tcp:host:4713 unix:/tmp/a", "", "/run/user/1000", ""},
        {"host", "", "/run/user/1000", ""},
        {"{0123abcd", "", "/run/user/1000", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " | " + c.runtime + " | " + c.xdg);
        EXPECT_EQ(AudioOutput::pulseSocket(c.server, c.runtime, c.xdg), QByteArray(c.socket));
    }
}

} // namespace
