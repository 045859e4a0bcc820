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

} // namespace
