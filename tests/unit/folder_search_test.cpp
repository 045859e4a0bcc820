/*
 * Checks folder listing and path text conversion against names made of arbitrary bytes. The
 * listing tests build a temporary folder with files, folders, links and a name that is not UTF-8,
 * then compare names and attribute words with what the search reports. A search is started with
 * FindFirst and continued with FindNext until that returns false. The codec test needs no disk: it
 * turns bytes into a QString and back.
 */
#include "FolderSearch.h"
#include "PathCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

// Results are keyed by name, so the order of the listing does not matter, and a name reported
// twice would count once.
std::map<QByteArray, uint32_t> search(const QByteArray& pattern, uint32_t mask = faAnyFile)
{
    std::map<QByteArray, uint32_t> found;
    FolderSearch s;
    TSearchRec rec;
    if (s.FindFirst(pattern, mask, rec)) {
        do
            found[rec.Name] = rec.Attr;
        while (s.FindNext(rec));
    }
    return found;
}

TEST(FolderSearchTest, AttributeWordsOfEveryKindOfEntry)
{
    QTemporaryDir tmp;
    const QString d = tmp.path();
    QDir(d).mkpath(QStringLiteral("folder"));
    QDir(d).mkpath(QStringLiteral(".hidden"));
    QDir(d).mkpath(QStringLiteral("x.mid"));
    QFile(d + QStringLiteral("/a.mid")).open(QIODevice::WriteOnly);
    QFile(d + QStringLiteral("/.dot.mid")).open(QIODevice::WriteOnly);
    // Link targets are relative to the link's own folder, so this one resolves to the folder made
    // above, while "gone" resolves to nothing.
    ASSERT_EQ(::symlink("folder", QFile::encodeName(d + QStringLiteral("/dirlink")).constData()),
              0);
    ASSERT_EQ(::symlink("a.mid", QFile::encodeName(d + QStringLiteral("/filelink")).constData()),
              0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(d + QStringLiteral("/dangling")).constData()), 0);
    const QByteArray sjis("\x82\xA0.mid", 6);
    FILE* f = std::fopen((QFile::encodeName(d) + "/" + sjis).constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    const std::map<QByteArray, uint32_t> expected = {
        {".", faDirectory | faHidden},
        {"..", faDirectory | faHidden},
        {"folder", faDirectory},
        {".hidden", faDirectory | faHidden},
        {"x.mid", faDirectory},
        {"a.mid", faNormal},
        {".dot.mid", faHidden},
        {"dirlink", faDirectory | faReparsePoint},
        {"filelink", faReparsePoint},
        {"dangling", faReparsePoint},
        {sjis, faNormal},
    };
    EXPECT_EQ(search(QFile::encodeName(d) + "/*.*"), expected);
    // Without the folder bit in the mask, folders are left out; hidden ones likewise.
    const auto filesOnly = search(QFile::encodeName(d) + "/*", faArchive | faReadOnly);
    // Six of the eleven entries carry the folder bit and .dot.mid is hidden, which leaves a.mid,
    // filelink, dangling and the Shift-JIS name.
    EXPECT_EQ(filesOnly.size(), 4u);
    EXPECT_TRUE(filesOnly.count("a.mid") && filesOnly.count(sjis) && filesOnly.count("filelink"));
    // Matches x.mid, a.mid, .dot.mid and the Shift-JIS name; the folder counts too, as search()
    // defaults to faAnyFile.
    EXPECT_EQ(search(QFile::encodeName(d) + "/*.MID").size(), 4u) << "the mask ignores case";
}

TEST(FolderSearchTest, SearchThatCannotStartFindsNothing)
{
    QTemporaryDir tmp;
    QFile(tmp.path() + QStringLiteral("/file")).open(QIODevice::WriteOnly);
    for (const QByteArray& pattern :
         {QFile::encodeName(tmp.path()) + "/missing/*.*",
          QFile::encodeName(tmp.path()) + "/file/*.*", QByteArray(5000, 'a') + "/*.*"}) {
        FolderSearch s;
        TSearchRec rec;
        EXPECT_FALSE(s.FindFirst(pattern, faAnyFile, rec));
        EXPECT_FALSE(s.FindNext(rec));
    }
}

TEST(PathCodecTest, AnyBytesRoundTrip)
{
    struct Case
    {
        QByteArray bytes;
        bool utf8;
    };
    // The invalid rows each break UTF-8 differently: ED A0 80 would be U+D800, C0 AF a two-byte
    // slash, F4 90 80 80 U+110000, and E3 81 lacks its third byte.
    const Case cases[] = {
        {"plain/ascii.mid", true},
        {"日本語/曲.mid", true},
        {"\xF0\x9F\x8E\xB5 music", true},
        {QByteArray("\x82\xA0\x82\xA2.mid", 8), false}, // Shift-JIS
        {QByteArray("\xED\xA0\x80 surrogate", 13), false},
        {QByteArray("\xC0\xAF overlong", 10), false},
        {QByteArray("\xF4\x90\x80\x80 too big", 12), false},
        {QByteArray("cut \xE3\x81", 6), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(encodePath(decodePath(c.bytes)), c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.utf8);
        if (c.utf8) {
            EXPECT_EQ(decodePath(c.bytes), QString::fromUtf8(c.bytes));
        }
    }
}

} // namespace
