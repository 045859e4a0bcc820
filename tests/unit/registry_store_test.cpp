/*
 * Checks a file-backed registry store against a temporary folder: tests set values, flush them,
 * then read them back through a fresh store or from the raw file. Because a new store knows only
 * what is on disk, re-reading shows what was really saved. The later tests start a separate saver
 * program, found through the REGISTRY_SAVER macro, to kill it in mid-save or to run two at once.
 * roundOf then tells whether all the values in the file belong to one save.
 */
#include "PathCodec.h"
#include "RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Written without a root: the store adds HKEY_CURRENT_USER itself, as the first test sees in the
// file.
const QByteArray kKey = "Software\\Mirokuza\\Zuvola\\General";

// Each test has its own temporary folder. The "zuvola" folder inside it is not made here, so a
// store's first flush has to create it.
class RegistryStoreTest : public ::testing::Test
{
protected:
    QString path() const { return dir.path() + QStringLiteral("/zuvola/registry.reg"); }
    QByteArray fileText() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder comes first, as QFile creates files but no folders. The text is on disk on
    // return, when f closes, so a store may be constructed straight after.
    void writeText(const QByteArray& text)
    {
        QDir().mkpath(dir.path() + QStringLiteral("/zuvola"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
};

TEST_F(RegistryStoreTest, EveryValueTypeRoundTrips)
{
    // 0x82 is a UTF-8 continuation byte with no lead byte before it, so these bytes cannot pass as
    // UTF-8.
    const QByteArray notUtf8("\x82\xA0\xFF name", 7);
    struct Case
    {
        QByteArray name;
        RegValue value;
    };
    // "Empty" and "NoData" differ: text carries a terminating NUL, while "NoData" has no bytes at
    // all. Lengths are given where the data holds NULs, which would otherwise cut the literal
    // short.
    const std::vector<Case> cases = {
        {"Text", RegValue::text("C:\\Music \"quoted\" テキスト")},
        {"Empty", RegValue::text("")},
        {"NoData", {REG_SZ, {}}},
        {"Expand", RegValue::text("%HOME%/music", REG_EXPAND_SZ)},
        {"Number", RegValue::dword(0xDEADBEEF)},
        {"Binary", {REG_BINARY, QByteArray("\x00\x01\xFE\xFF", 4)}},
        {"Long", {REG_BINARY, QByteArray(300, '\x5A')}},
        {"Multi", {REG_MULTI_SZ, QByteArray("a\0b\0\0", 5)}},
        {"NewLine", RegValue::text("two\nlines\r")},
        {"Bytes", RegValue::text(notUtf8)},
        {notUtf8, RegValue::text("name not UTF-8")},
        {"", RegValue::text("default value")},
    };
    {
        // The block ends this store before the next is made, so that nothing but the file links
        // the two.
        RegistryStore store(path());
        store.createKey(kKey);
        for (const Case& c : cases)
            ASSERT_TRUE(store.setValue(kKey, c.name, c.value));
        ASSERT_TRUE(store.flush());
    }
    RegistryStore reread(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto v = reread.value(kKey, c.name);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->type, c.value.type);
        EXPECT_EQ(v->data, c.value.data);
    }
    EXPECT_TRUE(fileText().startsWith("Windows Registry Editor Version 5.00\n"));
    EXPECT_TRUE(fileText().contains("[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]"));
    EXPECT_TRUE(fileText().contains("\"Number\"=dword:deadbeef"));
    // With that one byte string taken out, whatever is left must be UTF-8. The replacement is made
    // in a copy of the text, not in the file.
    EXPECT_TRUE(isValidUtf8(fileText().replace(notUtf8, "")));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type bits; only the owner may read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryStoreTest, KeysAndNamesIgnoreCaseAndParentsAreCreated)
{
    RegistryStore store(path());
    EXPECT_FALSE(store.setValue(kKey, "x", RegValue::text("1"))) << "no such key yet";
    store.createKey(kKey);
    EXPECT_TRUE(store.keyExists("software\\MIROKUZA"));
    EXPECT_TRUE(
        store.setValue("SOFTWARE\\mirokuza\\zuvola\\general", "AutoRun", RegValue::text("1")));
    EXPECT_EQ(store.value(kKey, "autorun")->data, QByteArray("1\0", 2));
}

TEST_F(RegistryStoreTest, ReadsRegedit4AndLongHexLines)
{
    // Bytes 2f 6d 75 00 are "/mu" and its NUL, split over two lines by the trailing backslash.
    // Type 2 is REG_EXPAND_SZ, and @ stands for the value with the empty name.
    writeText("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\r\n"
              "\"DirName\"=hex(2):2f,6d,\\\r\n  75,00\r\n; a comment\r\n@=\"d\"\r\n");
    RegistryStore store(path());
    EXPECT_EQ(store.value(kKey, "DirName")->type, uint32_t(REG_EXPAND_SZ));
    EXPECT_EQ(store.value(kKey, "DirName")->data, QByteArray("/mu\0", 4));
    EXPECT_EQ(store.value(kKey, "")->data, QByteArray("d\0", 2));
}

TEST_F(RegistryStoreTest, DamagedFileIsKeptAsideAndReportedOnce)
{
    const QByteArray damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n"
                               "\"x\"=dword:12\n";
    writeText(damaged);
    QStringList notices;
    // Set before the store is constructed, so that a notice given while loading is caught too.
    RegistryStore::setNoticeHandler([&](const QString& m) { notices << m; });
    RegistryStore store(path());
    EXPECT_FALSE(store.keyExists("A"));
    store.createKey("B");
    ASSERT_TRUE(store.flush());
    // The handler is static and refers to the local notices, so it must not outlive this test.
    RegistryStore::setNoticeHandler({});
    ASSERT_EQ(notices.size(), 1);
    const QStringList aside = QDir(dir.path() + QStringLiteral("/zuvola"))
                                  .entryList({QStringLiteral("registry.reg.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.path() + QStringLiteral("/zuvola/") + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_TRUE(RegistryStore(path()).keyExists("B"));
}

TEST_F(RegistryStoreTest, TwoCopiesKeepEachOthersValues)
{
    // Both are opened before there is a file, so neither has seen the other's values. For "A" to
    // survive, the second flush must merge its own changes into what the file holds by then.
    RegistryStore first(path()), second(path());
    first.createKey(kKey);
    second.createKey(kKey);
    first.setValue(kKey, "A", RegValue::text("first"));
    first.setValue(kKey, "Both", RegValue::text("first"));
    second.setValue(kKey, "B", RegValue::text("second"));
    second.setValue(kKey, "Both", RegValue::text("second"));
    ASSERT_TRUE(first.flush());
    ASSERT_TRUE(second.flush()); // written last: its "Both" wins
    RegistryStore after(path());
    EXPECT_EQ(after.value(kKey, "A")->data, QByteArray("first\0", 6));
    EXPECT_EQ(after.value(kKey, "B")->data, QByteArray("second\0", 7));
    EXPECT_EQ(after.value(kKey, "Both")->data, QByteArray("second\0", 7));
}

TEST_F(RegistryStoreTest, ReleasingTheLastKeyWritesOnce)
{
    RegistryStore store(path());
    store.acquire();
    store.acquire();
    store.createKey(kKey);
    store.setValue(kKey, "x", RegValue::text("1"));
    // Two acquires need two releases: the first only lowers the count and still reports success,
    // the second writes without any call to flush.
    EXPECT_TRUE(store.release());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(store.release());
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_FALSE(store.hasPendingChanges());
}

TEST_F(RegistryStoreTest, UnwritableFolderFailsAndKeepsTheChanges)
{
    // A file in the folder's place stops even root, whom permission bits would not.
    QFile blocker(dir.path() + QStringLiteral("/zuvola"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    RegistryStore store(path());
    store.createKey(kKey);
    store.setValue(kKey, "x", RegValue::text("1"));
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_TRUE(store.hasPendingChanges());
    EXPECT_EQ(store.value(kKey, "x")->data, QByteArray("1\0", 2));
}

// Reads the saver's values: all from one round, or none at all before its first save.
int roundOf(RegistryStore& store, int values)
{
    int round = -1;
    for (int i = 0; i < values; ++i) {
        const auto v = store.value("Saver", "V" + QByteArray::number(i));
        // No first value means nothing was saved yet, which is round 0; a gap further on means a
        // partial save.
        if (!v)
            return i == 0 ? 0 : -1;
        // The number ends at the first x of the padding: "12xxx..." gives 12.
        const int r = v->data.left(v->data.indexOf('x')).toInt();
        if (round >= 0 && r != round)
            return -1;
        round = r;
    }
    return round;
}

TEST_F(RegistryStoreTest, KilledWhileSavingLeavesOldOrNewValues)
{
    constexpr int kValues = 300;
    QStringList notices;
    RegistryStore::setNoticeHandler([&](const QString& m) { notices << m; });
    for (int attempt = 0; attempt < 25; ++attempt) {
        QProcess saver;
        // No count of rounds is passed, so the saver goes on until it is killed. All attempts
        // share one file, each starting from what the last one left.
        saver.start(QStringLiteral(REGISTRY_SAVER),
                    {path(), QStringLiteral("Saver"), QString::number(kValues)});
        ASSERT_TRUE(saver.waitForStarted());
        // Even attempts may be killed before their first save is complete, odd ones normally after
        // it.
        if (attempt % 2)
            saver.waitForReadyRead(5000); // let it save at least once
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        saver.kill();
        saver.waitForFinished();
        RegistryStore store(path());
        EXPECT_GE(roundOf(store, kValues), 0) << "attempt " << attempt;
    }
    RegistryStore::setNoticeHandler({});
    // A notice would mean that some attempt left a file the store took for damaged.
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

TEST_F(RegistryStoreTest, TwoProcessesSavingAtOnceLeaveAValidFile)
{
    QProcess a, b;
    for (QProcess* p : {&a, &b})
        p->start(QStringLiteral(REGISTRY_SAVER),
                 {path(), QStringLiteral("Saver"), QStringLiteral("100"), QStringLiteral("40")});
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    RegistryStore store(path());
    // Whichever process writes last is writing its round 40, so all 100 values must carry that
    // number.
    EXPECT_EQ(roundOf(store, 100), 40);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt keeps references to argc and argv, which therefore must live as long as app.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
