#include "LoudnessCache.h"

#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <vector>

namespace {

// The first line; another version's file is not read. A change to how songs are measured
// (rate, gain, effects) takes a new version, so old figures are not taken for new ones.
// Plain characters, not QByteArrays: the meter's thread may still write the file while the
// process's globals are destroyed.
constexpr char kHeader[] = "zuvola-loudness 1\n";
constexpr qsizetype kHeaderSize = sizeof(kHeader) - 1;
constexpr char kSilent[] = "silent";

QByteArray stampText(const FileStamp& f)
{
    // Names may hold any byte but NUL: tabs and line breaks are encoded.
    return QByteArray::number(f.size) + '\t' + QByteArray::number(f.modifiedNs) + '\t' +
           f.path.toPercentEncoding("/");
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QByteArray& path)
{
    struct stat st
    {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{path, qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

LoudnessCache::LoudnessCache(QString file) : m_file(std::move(file)) {}

QString LoudnessCache::defaultFile()
{
    return userCacheFolder() + QStringLiteral("/zuvola/loudness");
}

QByteArray LoudnessCache::keyOf(const FileStamp& song, const FileStamp& soundFont)
{
    return stampText(song) + '\t' + stampText(soundFont);
}

void LoudnessCache::load()
{
    m_entries.clear();
    m_next = 0;
    QFile f(m_file);
    if (f.size() > kMostBytes || !f.open(QIODevice::ReadOnly))
        return;
    if (f.readLine(kHeaderSize + 1) != QByteArrayView(kHeader, kHeaderSize))
        return;
    // Lines are oldest first.
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (!line.endsWith('\n'))
            break; // cut short
        line.chop(1);
        const int tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        const QByteArray value = line.left(tab);
        const QByteArray key = line.mid(tab + 1);
        if (key.count('\t') != 5)
            continue;
        const bool silent = value == kSilent;
        bool ok = silent;
        const double lufs = silent ? std::nan("") : value.toDouble(&ok);
        if (!ok || (!silent && !std::isfinite(lufs)))
            continue;
        m_entries.insert(key, {lufs, m_next++});
    }
    dropOldest();
}

bool LoudnessCache::save() const
{
    if (!QDir().mkpath(QFileInfo(m_file).path()))
        return false;
    std::vector<std::pair<quint64, QHash<QByteArray, Entry>::const_iterator>> order;
    order.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        order.emplace_back(it->order, it);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text = kHeader;
    for (const auto& [_, it] : order) {
        text += std::isnan(it->lufs) ? QByteArray(kSilent) : QByteArray::number(it->lufs, 'f', 2);
        text += '\t' + it.key() + '\n';
    }
    QSaveFile f(m_file);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

std::optional<double> LoudnessCache::find(const FileStamp& song, const FileStamp& soundFont) const
{
    const auto it = m_entries.constFind(keyOf(song, soundFont));
    if (it == m_entries.cend())
        return std::nullopt;
    return it->lufs;
}

void LoudnessCache::add(const FileStamp& song, const FileStamp& soundFont, double lufs)
{
    m_entries.insert(keyOf(song, soundFont), {lufs, m_next++});
    dropOldest();
}

void LoudnessCache::dropOldest()
{
    const qsizetype over = m_entries.size() - kMostEntries;
    if (over <= 0)
        return;
    std::vector<quint64> orders;
    orders.reserve(size_t(m_entries.size()));
    for (const Entry& e : std::as_const(m_entries))
        orders.push_back(e.order);
    std::nth_element(orders.begin(), orders.begin() + over, orders.end());
    const quint64 keepFrom = orders[size_t(over)];
    m_entries.removeIf([&](const auto& it) { return it.value().order < keepFrom; });
}
