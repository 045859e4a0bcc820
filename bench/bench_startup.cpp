// Time from launch to the main window shown, and to the first note heard with auto-start,
// for the built program under Xvfb with a window manager and a tray host.
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    XSession x(true);
    if (!x.ok()) {
        std::printf("no X server\n");
        return 0;
    }
    std::vector<double> shown, firstNote;
    for (int round = 0; round < 5; ++round) {
        {
            ProgramRun run(&x);
            QElapsedTimer t;
            t.start();
            run.start();
            const QString w = x.waitForWindow(QStringLiteral("Zuvola version 1.06"), 20000);
            while (!w.isEmpty() && !x.isViewable(w) && t.elapsed() < 20000)
                QThread::msleep(5);
            shown.push_back(double(t.elapsed()));
        }
        {
            QTemporaryDir songs;
            const QString song = songs.path() + QStringLiteral("/a.mid");
            writeFile(song, makeOneNoteSmf(2000));
            ProgramRun run(&x, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                               "\"AutoRun\"=\"1\"\n"
                               "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n"
                               "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
                                   song.toUtf8() + "\"\n");
            QElapsedTimer t;
            t.start();
            run.start();
            // The file output starts with the song, so the sound's place in the WAV says when
            // the first note came after the output started.
            while (run.wavFrames() == 0 && t.elapsed() < 20000)
                QThread::msleep(2);
            const double outputStarted = double(t.elapsed());
            QThread::msleep(300);
            const Wav wav = Wav::read(run.wav());
            const auto runs = wav.soundRuns(0.001f, 10);
            if (!runs.empty())
                firstNote.push_back(outputStarted + wav.ms(runs.front().first));
        }
    }
    std::printf("launch to main window shown: %.0f ms; launch to first note with auto-start: "
                "%.0f ms (median of 5)\n",
                median(shown), median(firstNote));
    return 0;
}
