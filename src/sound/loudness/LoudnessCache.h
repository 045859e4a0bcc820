#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// A file as a measurement saw it: its name, size and modification time. A file changed since
// is another file.
struct FileStamp
{
    QByteArray path;
    qint64 size = -1;
    qint64 modifiedNs = 0;

    // None when the file cannot be looked at.
    static std::optional<FileStamp> of(const QByteArray& path);
    bool operator==(const FileStamp&) const = default;
};

// Songs' loudness as measured, per song and SoundFont, kept between runs in one text file
// (defaultFile). The file is a cache: one that is missing, damaged, of another version or
// implausibly big reads as empty, a line that cannot be read is passed over, and the file is
// only ever replaced whole (QSaveFile), so a crash leaves the old one. Past kMostEntries the
// oldest measurements go. Not thread-safe: one thread owns it.
class LoudnessCache
{
public:
    static constexpr int kMostEntries = 20000;
    // Bigger than kMostEntries lines of the longest names: anything larger is not ours.
    static constexpr qint64 kMostBytes = 64 << 20;

    explicit LoudnessCache(QString file = defaultFile());
    // $XDG_CACHE_HOME/zuvola/loudness (default ~/.cache).
    static QString defaultFile();
    const QString& file() const { return m_file; }

    // Reads the file, replacing what is held.
    void load();
    // Replaces the file with what is held; false when it could not be written.
    bool save() const;

    // A song's integrated loudness (LUFS) with that SoundFont: none when it was never
    // measured, a NaN inside when it renders silence.
    std::optional<double> find(const FileStamp& song, const FileStamp& soundFont) const;
    void add(const FileStamp& song, const FileStamp& soundFont, double lufs);
    int size() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        double lufs;
        quint64 order; // later measurements higher
    };
    static QByteArray keyOf(const FileStamp& song, const FileStamp& soundFont);
    void dropOldest();

    QString m_file;
    QHash<QByteArray, Entry> m_entries; // by keyOf, which is also the line's tail
    quint64 m_next = 0;
};
