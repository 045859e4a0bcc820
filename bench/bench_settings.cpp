// Loading and saving the settings with a list of 10,000 entries.
#include "BenchSupport.h"
#include "CONF.h"
#include "RegistryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

// Writes a registry file of generated song paths to the store's default path, then has one window
// load and save its settings for five timed rounds. Loads and saves are timed apart, and the
// middle time of each is printed with the list's final count.
int main(int argc, char** argv)
{
    OffscreenApp app(argc, argv);
    QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                      "\"FileCount\"=\"10000\"\n";
    // Numbers run from FILE0 to FILE9999, matching FileCount; twelve songs share an album, so
    // entry 25 falls in album 2.
    for (int i = 0; i < 10000; ++i)
        text += "\"FILE" + QByteArray::number(i) + "\"=\"/home/user/音楽/アルバム " +
                QByteArray::number(i / 12) + "/曲 " + QByteArray::number(i) + ".mid\"\n";
    QDir().mkpath(QFileInfo(RegistryStore::defaultPath()).absolutePath());
    QFile f(RegistryStore::defaultPath());
    f.open(QIODevice::WriteOnly);
    f.write(text);
    // Closing flushes QFile's buffer, so the whole text is in the file before the first load.
    f.close();

    TZUVOLAMAIN window;
    std::vector<double> loads, saves;
    for (int round = 0; round < 5; ++round) {
        // Emptied before the timer starts, so clearing the last round's entries isn't counted as
        // loading.
        window.ListBox->clear();
        RegistryStore::resetCurrentUser(); // read from the file again
        QElapsedTimer t;
        t.start();
        window.LoadSettings();
        loads.push_back(double(t.nsecsElapsed()) / 1e6);
        t.start();
        window.SaveSettings();
        saves.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // With five sorted times, index 2 is the median, so one slow round doesn't shift the figure
    // much.
    std::sort(loads.begin(), loads.end());
    std::sort(saves.begin(), saves.end());
    std::printf("settings with %d list entries: load %.1f ms, save %.1f ms (median of 5; "
                "target: under 100 ms each)\n",
                window.ListBox->count(), loads[2], saves[2]);
    return 0;
}
