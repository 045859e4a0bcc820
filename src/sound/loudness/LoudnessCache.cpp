#include "LoudnessCache.h"

#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>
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
// A peak's line: its value is no number, so that readers from before peaks pass it over.
constexpr char kPeak[] = "peak ";
constexpr qsizetype kPeakSize = sizeof(kPeak) - 1;
constexpr char kNoPeak[] = "none";

QByteArray linesOf(const QByteArray& key, double lufs, double truePeak)
{
    QByteArray text = std::isnan(lufs) ? QByteArray(kSilent) : QByteArray::number(lufs, 'f', 2);
    text += '\t' + key + '\n';
    text += kPeak;
    text += std::isfinite(truePeak) ? QByteArray::number(truePeak, 'f', 2) : QByteArray(kNoPeak);
    text += '\t' + key + '\n';
    return text;
}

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
    m_pending.clear();
    m_fileLines = 0;
    m_fileWhole = false;
    QFile f(m_file);
    if (f.size() > kMostBytes || !f.open(QIODevice::ReadOnly))
        return;
    if (f.readLine(kHeaderSize + 1) != QByteArrayView(kHeader, kHeaderSize))
        return;
    // Lines are oldest first.
    bool whole = true;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (!line.endsWith('\n')) {
            whole = false; // cut short
            break;
        }
        ++m_fileLines;
        line.chop(1);
        const int tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        const QByteArray value = line.left(tab);
        const QByteArray key = line.mid(tab + 1);
        if (key.count('\t') != 5)
            continue;
        if (value.startsWith(kPeak)) {
            // The peak of the measurement on the line before.
            const auto it = m_entries.find(key);
            bool ok = value.mid(kPeakSize) == kNoPeak;
            const double peak =
                ok ? -std::numeric_limits<double>::infinity() : value.mid(kPeakSize).toDouble(&ok);
            if (it != m_entries.end() && it->order + 1 == m_next && ok && !std::isnan(peak))
                it->truePeak = peak;
            continue;
        }
        const bool silent = value == kSilent;
        bool ok = silent;
        const double lufs = silent ? std::nan("") : value.toDouble(&ok);
        if (!ok || (!silent && !std::isfinite(lufs)))
            continue;
        m_entries.insert(key, {lufs, std::nan(""), m_next++});
    }
    m_fileWhole = whole;
    // Measured before peaks were, or its peak's line lost: measured again.
    m_entries.removeIf([](const auto& it) { return std::isnan(it.value().truePeak); });
    dropOldest();
}

QByteArray LoudnessCache::wholeText() const
{
    std::vector<std::pair<quint64, QHash<QByteArray, Entry>::const_iterator>> order;
    order.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        order.emplace_back(it->order, it);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text = kHeader;
    for (const auto& [_, it] : order)
        text += linesOf(it.key(), it->lufs, it->truePeak);
    return text;
}

bool LoudnessCache::save()
{
    m_pending.clear();
    return write({m_file, wholeText(), true});
}

LoudnessCache::Write LoudnessCache::takeWrite()
{
    const bool whole = !m_fileWhole || m_fileLines > 2 * qint64(kMostEntries) * 2;
    Write w{m_file, whole ? wholeText() : m_pending, whole};
    m_pending.clear();
    if (whole)
        m_fileLines = 2 * qint64(m_entries.size());
    else
        m_fileLines += w.text.count('\n');
    m_fileWhole = true; // unless the write fails
    return w;
}

bool LoudnessCache::write(const Write& w)
{
    if (w.text.isEmpty() && !w.whole)
        return true;
    bool ok = QDir().mkpath(QFileInfo(w.file).path());
    if (ok && w.whole) {
        QSaveFile f(w.file);
        ok = f.open(QIODevice::WriteOnly) && f.write(w.text) == w.text.size() && f.commit();
    } else if (ok) {
        // A cache: a measurement lost to a crash is made again, so no sync.
        QFile f(w.file);
        ok = f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(w.text) == w.text.size() &&
             f.flush();
    }
    if (!ok)
        m_fileWhole = false;
    return ok;
}

std::optional<SongLevel> LoudnessCache::find(const FileStamp& song,
                                             const FileStamp& soundFont) const
{
    const auto it = m_entries.constFind(keyOf(song, soundFont));
    if (it == m_entries.cend())
        return std::nullopt;
    return SongLevel{it->lufs, it->truePeak};
}

void LoudnessCache::add(const FileStamp& song, const FileStamp& soundFont, SongLevel level)
{
    const QByteArray key = keyOf(song, soundFont);
    m_entries.insert(key, {level.lufs, level.truePeak, m_next++});
    m_pending += linesOf(key, level.lufs, level.truePeak);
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
