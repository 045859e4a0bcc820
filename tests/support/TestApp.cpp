/*
 * Sets up the single Application that a test program shares and runs GoogleTest around it. The
 * environment is pointed at the temporary folder before the Application is built, so that settings
 * and cache lookups made from then on land there. Message boxes go to a hook that records them and
 * answers at once.
 */
#include "TestApp.h"

#include "RegistryStore.h"

#include <gtest/gtest.h>

// Static, so that the arguments outlive the Application they are handed to.
static int s_argc = 1;
static char s_arg0[] = "Zuvola";
static char* s_argv[] = {s_arg0, nullptr};

TestApp::TestApp()
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", m_dir.path().toUtf8());
    RegistryStore::resetCurrentUser();
    m_app = new Application(s_argc, s_argv);
    recordBoxes();
}

void TestApp::recordBoxes()
{
    m_app->setMessageBoxHook([this](const QString& text, const QString& caption, unsigned flags) {
        boxes.push_back({text, caption, flags});
        // Runs after the box is recorded, so the callback can inspect it and still change
        // yesNoAnswer before it is returned.
        if (whileBox)
            whileBox();
        return flags & MB_YESNO ? yesNoAnswer : int(IDOK);
    });
}

TestApp& TestApp::get()
{
    static TestApp* instance = new TestApp;
    return *instance;
}

void TestApp::processFor(int ms)
{
    QElapsedTimer t;
    t.start();
    // The body runs before the time is checked, so 0 ms still dispatches pending events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms > 0)
            QThread::msleep(1);
    } while (t.elapsed() < ms);
}

int runTests(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApp::get();
    return RUN_ALL_TESTS();
}

int runProgramTests(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
