// The tray animation worker over ten seconds: paused, running with no frames, and animating
// two 500 ms frames. Figures are for the whole process, whose user-interface thread is idle
// but for the icon changes the worker hands it.
#include "Application.h"
#include "BenchSupport.h"
#include "TaskBar.h"

#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

namespace {

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measure(const char* what)
{
    runEventsFor(300);
    const ProcStat a = ProcStat::self();
    runEventsFor(10000);
    const ProcStat b = ProcStat::self();
    std::printf("%s: %.3f %% of a core, %.1f wake-ups a second\n", what,
                10 * (b.cpuSeconds - a.cpuSeconds), double(b.wakeups - a.wakeups) / 10);
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenApp app(argc, argv);
    TTaskBar bar;
    bar.setEnableTaskTray(true);
    QPixmap one(16, 16), two(16, 16);
    one.fill(Qt::red);
    two.fill(Qt::green);
    bar.IconAdd(QIcon(one), 500);
    measure("worker paused");
    bar.IconClear();
    bar.setAnimation(true);
    measure("worker running with no frames");
    bar.IconAdd(QIcon(one), 500);
    bar.IconAdd(QIcon(two), 500);
    bar.setAnimation(true);
    measure("worker animating two 500 ms frames (expected: 2 frames a second, each a wake-up "
            "of the worker and one of the user-interface thread)");
    return 0;
}
