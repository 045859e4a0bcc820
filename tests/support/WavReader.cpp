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
    if (d.size() < 44 || !d.startsWith("RIFF"))
        return wav;
    std::memcpy(&wav.rate, d.constData() + 24, 4);
    // The data size in the header lags while the program runs: take what is in the file.
    const qsizetype frames = (d.size() - 44) / 4;
    wav.level.resize(size_t(frames));
    const auto* s = reinterpret_cast<const int16_t*>(d.constData() + 44);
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
