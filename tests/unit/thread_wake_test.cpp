// The wake-up of the user-interface thread from another one: how the audio thread hands a
// song's end over, and the reading threads their results.
#include "TestApp.h"
#include "ThreadWake.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A thread sets what it hands over, then wakes: the handler, on the user-interface thread,
// finds the last value set however the wake-ups run together.
TEST(ThreadWakeTest, TheHandlerRunsOnTheUserInterfaceThreadAndSeesTheLastValue)
{
    constexpr int kValues = 20000;
    std::atomic<int> value = 0;
    int seen = 0, runs = 0;
    bool onItsThread = true;
    ThreadWake wake([&] {
        ++runs;
        seen = value.load();
        onItsThread = onItsThread && QThread::currentThread() == qApp->thread();
    });
    std::thread worker([&] {
        for (int i = 1; i <= kValues; ++i) {
            value.store(i);
            wake.wake();
        }
    });
    EXPECT_TRUE(TestApp::waitFor([&] { return seen == kValues; }, 10000))
        << "the last wake-up was lost";
    worker.join();
    EXPECT_TRUE(onItsThread);
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, kValues);
}

// A modal window, menu or message box runs a loop of its own from inside a handler: a song's
// end reaches the program while it is open.
TEST(ThreadWakeTest, ALoopRunFromAHandlerRunsTheHandler)
{
    bool ranInside = false, inside = false;
    ThreadWake wake([&] { ranInside = inside; });
    QEventLoop nested;
    QTimer::singleShot(0, [&] {
        inside = true;
        std::thread([&] { wake.wake(); }).join();
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (ranInside)
                nested.quit();
        });
        check.start(5);
        QTimer::singleShot(10000, &nested, &QEventLoop::quit);
        nested.exec();
        inside = false;
    });
    EXPECT_TRUE(TestApp::waitFor([&] { return !inside && ranInside; }, 15000));
}

// Nothing runs without a wake-up: the handler is not a timer.
TEST(ThreadWakeTest, NoWakeUpNoHandler)
{
    int runs = 0;
    ThreadWake wake([&] { ++runs; });
    TestApp::processFor(100);
    EXPECT_EQ(runs, 0);
    wake.wake();
    wake.wake();
    EXPECT_TRUE(TestApp::waitFor([&] { return runs > 0; }, 5000));
    TestApp::processFor(50);
    EXPECT_EQ(runs, 1) << "two wake-ups before the loop came round run the handler once";
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
