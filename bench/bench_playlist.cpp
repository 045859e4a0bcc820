// Dropping 10,000 files on the main window at once, then sorting the list.
#include "BenchSupport.h"
#include "CONF.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv)
{
    OffscreenApp app(argc, argv);
    TZUVOLAMAIN window;
    window.show();
    QList<QUrl> urls;
    // Random folders and numbers give the sort an unordered list, and the non-ASCII folder name
    // makes the paths go through real Unicode handling. Names may repeat.
    for (int i = 0; i < 10000; ++i)
        urls << QUrl::fromLocalFile(QStringLiteral("/music/曲集 %1/Song %2.mid")
                                        .arg(QRandomGenerator::global()->bounded(100))
                                        .arg(QRandomGenerator::global()->bounded(1000000)));
    // The events keep only a pointer to this, so it must outlive both.
    QMimeData data;
    data.setUrls(urls);
    QElapsedTimer t;
    t.start();
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // sendEvent returns once the handler has run; this adds the work it posted, such as
    // repainting, to the measured time.
    QCoreApplication::processEvents();
    const double dropMs = double(t.nsecsElapsed()) / 1e6;
    // Restarts from zero, so the sort is timed without the drop.
    t.start();
    window.KS1->trigger();
    QCoreApplication::processEvents();
    const double sortMs = double(t.nsecsElapsed()) / 1e6;
    // The count comes from the list itself, so it shows how many entries really arrived.
    std::printf("dropping %d files: %.1f ms; sorting them: %.1f ms (target: under 500 ms each)\n",
                window.ListBox->count(), dropMs, sortMs);
    return 0;
}
