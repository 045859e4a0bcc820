// The folder scan of a pick over a generated tree of 50,000 entries, against
// `find DIR -iname '*.mid'`. Every pick scans afresh, so this is the cost of each pick.
#include "BenchSupport.h"
#include "CONF.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenApp app(argc, argv);
    QTemporaryDir tree;
    // 500 folders in two levels, 99 entries in each: a quarter of them songs.
    int entries = 0;
    for (int top = 0; top < 20; ++top) {
        for (int sub = 0; sub < 25; ++sub) {
            const QString dir = tree.path() + QStringLiteral("/t%1/s%2").arg(top).arg(sub);
            QDir().mkpath(dir);
            for (int f = 0; f < 99; ++f) {
                QFile(dir + QStringLiteral("/f%1.%2").arg(f).arg(f % 4 ? "txt" : "MID"))
                    .open(QIODevice::WriteOnly);
                ++entries;
            }
            ++entries;
        }
        ++entries;
    }
    TZUVOLAMAIN window;
    window.SubDIR->setChecked(true);
    std::vector<double> ours, finds;
    qsizetype found = 0;
    for (int round = 0; round < 7; ++round) {
        QStringList list;
        QElapsedTimer t;
        t.start();
        window.CollectMidiFiles(tree.path(), list);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        found = list.size();

        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        t.start();
        find.start(QStringLiteral("find"),
                   {tree.path(), QStringLiteral("-iname"), QStringLiteral("*.mid")});
        find.waitForFinished();
        finds.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("folder scan of %d entries (%lld songs): zuvola %.1f ms, find -iname %.1f ms: "
                "%.2f times (target: at most 1.5; median of 7 warm runs)\n",
                entries, static_cast<long long>(found), median(ours), median(finds),
                median(ours) / median(finds));
    return 0;
}
