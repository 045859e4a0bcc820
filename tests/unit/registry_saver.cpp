// Saves the store in a loop until killed: each round sets every value of the key to the
// round's number and flushes. Used to kill a saving process at random moments.
#include "RegistryStore.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    RegistryStore store(QString::fromLocal8Bit(argv[1]));
    const QByteArray key = argv[2];
    const int values = std::atoi(argv[3]);
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 1 << 30;
    store.createKey(key);
    for (int round = 1; round <= rounds; ++round) {
        for (int i = 0; i < values; ++i)
            store.setValue(key, "V" + QByteArray::number(i),
                           RegValue::text(QByteArray::number(round) + QByteArray(200, 'x')));
        if (!store.flush()) {
            std::fprintf(stderr, "flush failed\n");
            return 1;
        }
        if (round == 1) {
            std::printf("saved\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
