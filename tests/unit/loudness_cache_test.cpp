// The cache of songs' loudness: what is kept comes back, it stays bounded, and no damaged file
// can do more than make it empty.
#include "LoudnessCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

FileStamp stamp(const QByteArray& path, qint64 size = 1000, qint64 modified = 1)
{
    return {path, size, modified};
}

const FileStamp kSoundFont = stamp("/usr/share/sounds/sf2/FluidR3_GM.sf2", 148398306, 7);
constexpr double kInf = std::numeric_limits<double>::infinity();

double lufs(const std::optional<SongLevel>& level)
{
    return level ? level->lufs : -999;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(LoudnessCacheTest, WhatIsSavedComesBackForTheSameFilesOnly)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/zuvola/loudness"); // folder made
    // Names with every kind of byte a name may hold.
    const FileStamp odd = stamp("/songs/tab\there/new\nline/\xff\xfe.mid");
    const FileStamp plain = stamp("/songs/a b.mid");
    const FileStamp silent = stamp("/songs/silence.mid");
    {
        LoudnessCache cache(file);
        cache.add(odd, kSoundFont, {-17.25, -3.5});
        cache.add(plain, kSoundFont, {-9.5, 0.25});
        cache.add(silent, kSoundFont, {std::nan(""), -kInf});
        ASSERT_TRUE(cache.save());
    }
    LoudnessCache cache(file);
    cache.load();
    EXPECT_EQ(cache.size(), 3);
    EXPECT_EQ(lufs(cache.find(odd, kSoundFont)), -17.25);
    EXPECT_EQ(cache.find(odd, kSoundFont)->truePeak, -3.5);
    EXPECT_EQ(lufs(cache.find(plain, kSoundFont)), -9.5);
    EXPECT_EQ(cache.find(plain, kSoundFont)->truePeak, 0.25);
    ASSERT_TRUE(cache.find(silent, kSoundFont));
    EXPECT_TRUE(std::isnan(cache.find(silent, kSoundFont)->lufs));
    EXPECT_EQ(cache.find(silent, kSoundFont)->truePeak, -kInf);
    // Another size or time of the song or the SoundFont is another file.
    EXPECT_FALSE(cache.find(stamp(plain.path, 1001), kSoundFont));
    EXPECT_FALSE(cache.find(stamp(plain.path, 1000, 2), kSoundFont));
    EXPECT_FALSE(cache.find(plain, stamp(kSoundFont.path, kSoundFont.size, 8)));
    EXPECT_FALSE(cache.find(plain, stamp("/usr/share/sounds/sf2/TimGM6mb.sf2")));
}

TEST(LoudnessCacheTest, PastItsBoundTheOldestMeasurementsGo)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/loudness");
    const int most = LoudnessCache::kMostEntries;
    auto song = [](int i) { return stamp("/songs/" + QByteArray::number(i) + ".mid"); };
    LoudnessCache cache(file);
    for (int i = 0; i < most + 10; ++i)
        cache.add(song(i), kSoundFont, {-20, -6});
    cache.add(song(0), kSoundFont, {-21, -6}); // measured again: the newest now
    EXPECT_EQ(cache.size(), most);
    ASSERT_TRUE(cache.save());
    LoudnessCache read(file);
    read.load();
    EXPECT_EQ(read.size(), most);
    EXPECT_EQ(lufs(read.find(song(0), kSoundFont)), -21);
    EXPECT_FALSE(read.find(song(1), kSoundFont));
    EXPECT_FALSE(read.find(song(10), kSoundFont));
    EXPECT_TRUE(read.find(song(11), kSoundFont));
    EXPECT_TRUE(read.find(song(most + 9), kSoundFont));
    // The order survives the file: the next one added pushes out the oldest left.
    read.add(song(-1), kSoundFont, {-20, -6});
    EXPECT_FALSE(read.find(song(11), kSoundFont));
    EXPECT_TRUE(read.find(song(12), kSoundFont));
}

TEST(LoudnessCacheTest, ADamagedFileReadsAsWhatCanBeReadOfIt)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/loudness");
    LoudnessCache good(file);
    good.add(stamp("/songs/a.mid"), kSoundFont, {-12, -6});
    good.add(stamp("/songs/b.mid"), kSoundFont, {-30, -6});
    ASSERT_TRUE(good.save());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    const qsizetype firstLineEnd = saved.indexOf('\n');
    const qsizetype secondLineEnd = saved.indexOf('\n', firstLineEnd + 1);

    struct Case
    {
        const char* what;
        QByteArray bytes;
        int entries;
    };
    const Case cases[] = {
        {"garbage", QByteArray(4096, '\x9c'), 0},
        {"empty", "", 0},
        {"another version", QByteArray(saved).replace("zuvola-loudness 1", "zuvola-loudness 2"), 0},
        {"no version", saved.mid(firstLineEnd + 1), 0},
        {"cut short in its last line", saved.left(saved.size() - 3), 1},
        {"a line of nonsense",
         saved.left(secondLineEnd + 1) + "x\ty\n" + saved.mid(secondLineEnd + 1), 2},
        {"a number that is none", QByteArray(saved).replace("-12.00", "-1e999"), 1},
        {"too few fields", QByteArray(saved).replace("\t1000\t1\t/songs/a.mid", ""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(file, c.bytes));
        LoudnessCache cache(file);
        cache.load();
        EXPECT_EQ(cache.size(), c.entries);
        // Written anew, it is whole again.
        cache.add(stamp("/songs/c.mid"), kSoundFont, {-20, -6});
        ASSERT_TRUE(cache.save());
        LoudnessCache again(file);
        again.load();
        EXPECT_EQ(again.size(), c.entries + 1);
    }

    // A gigabyte is not read at all (a sparse file: no disk is used).
    ASSERT_TRUE(writeBytes(file, saved));
    ASSERT_TRUE(QFile::resize(file, qint64(1) << 30));
    LoudnessCache huge(file);
    huge.load();
    EXPECT_EQ(huge.size(), 0);
}

// Each measurement is appended to the file as it stands; a file of the first version (no peaks)
// is appended to, its songs measured again; a file cut short is written whole at the next
// measurement, and one grown past twice its bound too.
TEST(LoudnessCacheTest, MeasurementsAreAppendedAndOldEntriesMeasuredAgain)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/loudness");
    const QByteArray old = "zuvola-loudness 1\n-14.00\t1000\t1\t/songs/old.mid\t148398306\t7\t"
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2\n";
    ASSERT_TRUE(writeBytes(file, old));
    const auto bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    LoudnessCache cache(file);
    cache.load();
    EXPECT_FALSE(cache.find(stamp("/songs/old.mid"), kSoundFont)) << "no peak: measured again";
    cache.add(stamp("/songs/old.mid"), kSoundFont, {-14.5, -2});
    LoudnessCache::Write w = cache.takeWrite();
    EXPECT_FALSE(w.whole);
    ASSERT_TRUE(cache.write(w));
    EXPECT_TRUE(bytes().startsWith(old)) << "appended";
    LoudnessCache read(file);
    read.load();
    EXPECT_EQ(lufs(read.find(stamp("/songs/old.mid"), kSoundFont)), -14.5);

    // Cut short: the next measurement writes it whole.
    ASSERT_TRUE(writeBytes(file, bytes().chopped(2)));
    cache.load();
    cache.add(stamp("/songs/new.mid"), kSoundFont, {-20, -8});
    w = cache.takeWrite();
    EXPECT_TRUE(w.whole);
    ASSERT_TRUE(cache.write(w));
    read.load();
    EXPECT_EQ(read.size(), 1);
    EXPECT_EQ(lufs(read.find(stamp("/songs/new.mid"), kSoundFont)), -20);

    // The same song measured again and again: written whole once the file holds twice the
    // lines its bound allows, then appended to again.
    int wholes = 0;
    for (int i = 0; i < 2 * LoudnessCache::kMostEntries + 10; ++i) {
        cache.add(stamp("/songs/new.mid"), kSoundFont, {-20.0 - i % 7, -8});
        w = cache.takeWrite();
        wholes += w.whole;
        ASSERT_TRUE(cache.write(w));
    }
    EXPECT_EQ(wholes, 1);
    EXPECT_LT(bytes().size(), 4000);
}

TEST(LoudnessCacheTest, AFileThatCannotBeWrittenSaysSo)
{
    QTemporaryDir dir;
    // Its folder is a file.
    ASSERT_TRUE(writeBytes(dir.path() + QStringLiteral("/zuvola"), "not a folder"));
    LoudnessCache cache(dir.path() + QStringLiteral("/zuvola/loudness"));
    cache.add(stamp("/songs/a.mid"), kSoundFont, {-12, -6});
    EXPECT_FALSE(cache.save());
    cache.load(); // nothing there: nothing read, nothing thrown
    EXPECT_EQ(cache.size(), 0);
}

TEST(LoudnessCacheTest, TheCacheLivesInTheUsersCacheFolder)
{
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/tmp/cache-here");
    EXPECT_EQ(LoudnessCache::defaultFile(), QStringLiteral("/tmp/cache-here/zuvola/loudness"));
    qputenv("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_TRUE(LoudnessCache::defaultFile().endsWith(QStringLiteral("/.cache/zuvola/loudness")));
    qputenv("XDG_CACHE_HOME", before);
}
