// The store's text format against hostile files: what parses is written back unchanged, and
// paths past Windows' limits are refused before they cost memory.
#include "RegFile.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";

TEST(RegFile, KeyPathsWithinWindowsLimitsRoundTripAndOthersAreRefused)
{
    const QByteArray name255(255, 'k');
    QByteArray deepest = "HKEY_CURRENT_USER";
    for (int i = 1; i < 512; ++i)
        deepest += "\\k";
    struct Case
    {
        const char* what;
        QByteArray path;
        bool accepted;
    };
    const Case cases[] = {
        {"a plain key", "HKEY_CURRENT_USER\\Software", true},
        {"a path that starts with a backslash", "\\Software\\Test", true},
        {"empty names inside", "A\\\\\\B\\", true},
        {"names of 255 characters", "A\\" + name255 + "\\" + name255, true},
        {"255 characters of Japanese", "A\\" + QString(255, QChar(0x97F3)).toUtf8(), true},
        {"a name of 256 characters", "A\\" + name255 + "x", false},
        {"512 levels", deepest, true},
        {"513 levels", deepest + "\\k", false},
        {"65,536 backslashes", "A" + QByteArray(65536, '\\'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray text = kHeader + "[" + c.path + "]\n\"v\"=\"1\"\n";
        const std::optional<RegHive> hive = RegHive::parse(text);
        ASSERT_EQ(hive.has_value(), c.accepted);
        if (!hive)
            continue;
        EXPECT_EQ(hive->value(c.path, "v"), RegValue::text("1"));
        const std::optional<RegHive> again = RegHive::parse(hive->serialize());
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *hive);
    }
}

// The reader finds a key's parents from the key upwards and stops at the first that exists,
// so every parent must be there, spelt as first written, whatever order the keys come in.
TEST(RegFile, EveryParentOfAKeyIsAKeyAsFirstWritten)
{
    struct Case
    {
        const char* what;
        QByteArray text;
        QList<QByteArray> paths; // every key, in the hive's order
    };
    const Case cases[] = {
        {"a child before its parent", "[A\\B\\C]\n[a\\b]\n", {"A", "A\\B", "A\\B\\C"}},
        {"a deeper key under one spelt otherwise",
         "[A\\B]\n[a\\b\\C\\d]\n",
         {"A", "A\\B", "a\\b\\C", "a\\b\\C\\d"}},
        {"a leading backslash", "[\\S\\T]\n", {"\\S", "\\S\\T"}},
        {"empty names inside", "[A\\\\B]\n[A\\\\]\n", {"A", "A\\", "A\\\\", "A\\\\B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RegHive> hive = RegHive::parse(kHeader + c.text);
        ASSERT_TRUE(hive.has_value());
        QList<QByteArray> paths;
        for (const RegHive::Key& k : hive->keys())
            paths.append(k.path);
        EXPECT_EQ(paths, c.paths);
    }
}

// Values land on their section's key, however it is spelt, and a later section of the same
// key adds to it.
TEST(RegFile, ValuesLandOnTheirSectionsKey)
{
    const std::optional<RegHive> hive = RegHive::parse(
        kHeader +
        "[A\\B]\n\"x\"=\"1\"\n[A]\n\"x\"=\"2\"\n[a\\b]\n\"X\"=\"3\"\n\"y\"=\"4\"\n\"y\"=-\n");
    ASSERT_TRUE(hive.has_value());
    EXPECT_EQ(hive->value("A\\B", "x"), RegValue::text("3"));
    EXPECT_EQ(hive->value("A", "x"), RegValue::text("2"));
    EXPECT_EQ(hive->value("A\\B", "y"), std::nullopt);
    EXPECT_EQ(hive->key("A\\B")->values.size(), 1);
}

} // namespace
