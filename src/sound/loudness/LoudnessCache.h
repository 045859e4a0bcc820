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

// A song's loudness as measured: integrated (LUFS; NaN when it renders silence) and its true
// peak (dBTP; -inf for silence).
struct SongLevel
{
    double lufs;
    double truePeak;
};

// Songs' loudness as measured, per song and SoundFont, kept between runs in one text file
// (defaultFile). The file is a cache: one that is missing, damaged, of another version or
// implausibly big reads as empty, and a line that cannot be read is passed over. Each
// measurement is appended as two lines, its loudness and then its peak (a line files written
// before peaks were measured lack, and which their readers pass over); a song measured before
// then is not found, and so measured again. The file is replaced whole (QSaveFile, so a crash
// leaves the old one) when it was not read whole (a last line cut short) or holds more than
// twice kMostEntries lines of measurements made again. Past kMostEntries the oldest
// measurements go. Not thread-safe: one thread owns it.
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
    bool save();

    // A song's loudness and peak with that SoundFont: none when it was never measured.
    std::optional<SongLevel> find(const FileStamp& song, const FileStamp& soundFont) const;
    void add(const FileStamp& song, const FileStamp& soundFont, SongLevel level);
    int size() const { return int(m_entries.size()); }

    // What keeps the measurements added since the last write in the file: lines to append, or
    // the whole file. Taken by the owner under its lock, written (write) outside it.
    struct Write
    {
        QString file;
        QByteArray text;
        bool whole = false;
    };
    Write takeWrite();
    // False when it could not be written; the next write is then whole.
    bool write(const Write& w);

private:
    struct Entry
    {
        double lufs;
        double truePeak; // NaN while its line is read
        quint64 order;   // later measurements higher
    };
    static QByteArray keyOf(const FileStamp& song, const FileStamp& soundFont);
    void dropOldest();
    QByteArray wholeText() const;

    QString m_file;
    QHash<QByteArray, Entry> m_entries; // by keyOf, which is also the line's tail
    quint64 m_next = 0;
    QByteArray m_pending;     // lines added since the last write
    qint64 m_fileLines = 0;   // lines of measurements the file holds
    bool m_fileWhole = false; // read or written whole: lines may be appended to it
};
