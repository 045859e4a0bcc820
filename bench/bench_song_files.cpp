// Reading a large song in each format into the Standard MIDI File the player plays, against
// reading the same song written as a Standard MIDI File: the time from the file's path to the
// checked song (loadSongFile), median of 9 reads with the file in the page cache. Two sizes:
// 5,000 notes (12.5 minutes, as much as MUS's 64 kB score holds) and 200,000 notes (8 hours).
//   bench_song_files [NOTES...]
#include "GameSongWriter.h"
#include "SmfWriter.h"
#include "SongFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {5'000, 200'000};
    QTemporaryDir dir;
    for (int notes : sizes) {
        const Piece piece = longPiece(notes);
        double smfMs = 0;
        std::printf("%d notes, %.1f minutes of music\n", notes, notes * 150 / 60000.0);
        for (SongFormat format : kSongFormats) {
            const QString path =
                dir.path() + QStringLiteral("/song") + QLatin1String(songExtension(format));
            const QByteArray bytes = writePiece(piece, format);
            if (format == SongFormat::Mus && bytes.size() > 0xFFFF + 16) {
                std::printf("MUS   does not hold a song this long\n");
                continue;
            }
            writeFile(path, bytes);
            std::vector<double> ms;
            qsizetype made = 0;
            for (int round = 0; round < 9; ++round) {
                QElapsedTimer t;
                t.start();
                QString error;
                const QByteArray smf = loadSongFile(QFile::encodeName(path), &error);
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
                if (smf.isEmpty()) {
                    std::printf("%s: refused: %s\n", songFormatName(format), qPrintable(error));
                    return 1;
                }
                made = smf.size();
            }
            std::sort(ms.begin(), ms.end());
            const double median = ms[ms.size() / 2];
            if (format == SongFormat::Smf)
                smfMs = median;
            std::printf("%-5s %6.2f MB read, %6.2f MB made: median %7.1f ms (%.2f times SMF), "
                        "fastest %7.1f ms\n",
                        songFormatName(format), bytes.size() / 1e6, made / 1e6, median,
                        median / smfMs, ms.front());
        }
    }
    return 0;
}
