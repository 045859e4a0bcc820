#pragma once

#include "Application.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <vector>

// One Application for a whole test program, with message boxes recorded instead of shown
// and the store and the synth's WAV output in a temporary folder.
struct ShownBox
{
    QString text, caption;
    unsigned flags;
};

class TestApp
{
public:
    static TestApp& get();
    Application& app() { return *m_app; }
    std::vector<ShownBox> boxes;
    int yesNoAnswer = IDNO;         // what the user answers a question box with
    std::function<void()> whileBox; // runs while a box is open, as its loop would
    // Message boxes recorded again, after a test showed real ones.
    void recordBoxes();
    QString dir() const { return m_dir.path(); }
    // Waits, dispatching events, until pred holds or timeoutMs passes.
    template <typename Pred> static bool waitFor(Pred pred, int timeoutMs);
    static void processFor(int ms);

private:
    TestApp();
    QTemporaryDir m_dir;
    Application* m_app;
};

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Pred> bool TestApp::waitFor(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// GoogleTest main for tests that need the application object.
int runTests(int argc, char** argv);
// GoogleTest main for tests that drive the built program from outside: an event loop only.
int runProgramTests(int argc, char** argv);
