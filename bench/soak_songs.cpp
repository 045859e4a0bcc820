// Songs for the soak (bench/soak.sh): short one-note songs of 50 ms to 300 ms.
//   soak_songs list DIR COUNT   COUNT songs in DIR
//   soak_songs tree DIR         songs in folders three levels deep, with files that are no
//                               songs, a hidden folder and a link back up among them
#include "SmfWriter.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

int written = 0;

void writeSong(const QString& path)
{
    const int ms = 50 + (written * 37) % 251;
    const int key = 36 + written % 48;
    writeFile(path, makeOneNoteSmf(ms, key, written % 8 * 8));
    ++written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak_songs list DIR COUNT | tree DIR\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    if (mode == QLatin1String("list") && argc == 4) {
        for (int i = 0, n = atoi(argv[3]); i < n; ++i)
            writeSong(dir + QStringLiteral("/song%1.mid").arg(i, 4, 10, QLatin1Char('0')));
    } else if (mode == QLatin1String("tree")) {
        for (int a = 0; a < 6; ++a) {
            for (int b = 0; b < 6; ++b) {
                const QString sub = dir + QStringLiteral("/a%1/b%2").arg(a).arg(b);
                QDir().mkpath(sub + QStringLiteral("/c"));
                for (int f = 0; f < 8; ++f)
                    writeSong(sub + QStringLiteral("/s%1.mid").arg(f));
                writeSong(sub + QStringLiteral("/c/deep.MID"));
                writeFile(sub + QStringLiteral("/notes.txt"), "not a song");
            }
        }
        QDir().mkpath(dir + QStringLiteral("/.hidden"));
        writeSong(dir + QStringLiteral("/.hidden/never.mid"));
        QFile::link(dir, dir + QStringLiteral("/a0/loop"));
    } else {
        std::fprintf(stderr, "usage: soak_songs list DIR COUNT | tree DIR\n");
        return 2;
    }
    std::printf("%d songs\n", written);
    return 0;
}
