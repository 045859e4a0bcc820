#include "WavReader.h"

#include <QFile>
#include <cmath>
#include <cstdint>
#include <cstring>

Wav Wav::read(const QString& path)
{
    Wav wav;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray d = f.readAll();
    if (d.size() < 44 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE")
        return wav;
    qsizetype at = 12, data = -1;
    while (at + 8 <= d.size()) {
        quint32 len;
        std::memcpy(&len, d.constData() + at + 4, 4);
        if (d.mid(at, 4) == "fmt ")
            std::memcpy(&wav.rate, d.constData() + at + 12, 4);
        if (d.mid(at, 4) == "data") {
            data = at + 8;
            break;
        }
        at += 8 + qsizetype(len) + (len & 1);
    }
    if (data < 0)
        return wav;
    // The data size in the header lags while the program runs: take what is in the file.
    const qsizetype frames = (d.size() - data) / 4;
    wav.level.resize(size_t(frames));
    const auto* s = reinterpret_cast<const int16_t*>(d.constData() + data);
    for (qsizetype i = 0; i < frames; ++i)
        wav.level[size_t(i)] =
            float(std::max(std::abs(int(s[2 * i])), std::abs(int(s[2 * i + 1])))) / 32768.0f;
    return wav;
}

std::vector<std::pair<size_t, size_t>> Wav::soundRuns(float threshold, double bridgeMs) const
{
    std::vector<std::pair<size_t, size_t>> runs;
    const auto bridge = size_t(bridgeMs * rate / 1000.0);
    for (size_t i = 0; i < level.size(); ++i) {
        if (level[i] <= threshold)
            continue;
        if (!runs.empty() && i - runs.back().second <= bridge)
            runs.back().second = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    return runs;
}

bool Wav::anySound(float threshold, size_t from, size_t to) const
{
    for (size_t i = from; i < std::min(to, level.size()); ++i)
        if (level[i] > threshold)
            return true;
    return false;
}
