// The command line, read before the application object exists, and the URIs that name files.
#include "CommandLine.h"
#include "PathCodec.h"

#include <QDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Parses as if started from a shell, with the program's name in front as argv[0]. The pointers
// lead into this function's own copy of args, which lives until the parse has returned. No null
// pointer closes argv, so the count alone bounds it.
CommandLine parse(std::vector<QByteArray> args)
{
    args.insert(args.begin(), "zuvola");
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    return CommandLine::parse(int(argv.size()), argv.data(), QStringLiteral("1.06"));
}

TEST(CommandLine, OptionsPrintAndEnd)
{
    struct Case
    {
        std::vector<QByteArray> args;
        CommandLine::Outcome outcome;
        const char* printed;
    };
    // Each text is a part of the output, not the whole of it. A file beside -h or an unknown
    // option does not change the outcome, and an unknown option prints its message before the
    // usage text.
    const Case cases[] = {
        {{"--help"}, CommandLine::ExitSuccess, "--new-instance"},
        {{"-h", "a.mid"}, CommandLine::ExitSuccess, "使い方: zuvola"},
        {{"--version"}, CommandLine::ExitSuccess, "zuvola 1.06\n"},
        {{"-v"}, CommandLine::ExitSuccess, "zuvola 1.06\n"},
        {{"--bogus"},
         CommandLine::ExitFailure,
         "zuvola: オプション「--bogus」はありません\n\n使い方: zuvola"},
        {{"-x", "a.mid"}, CommandLine::ExitFailure, "zuvola: オプション「-x」はありません"},
        {{}, CommandLine::Run, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_TRUE(line.output.contains(QString::fromUtf8(c.printed)))
            << line.output.toStdString();
        // One language: no word of Qt's own English error.
        EXPECT_FALSE(line.output.contains(QStringLiteral("Unknown"))) << line.output.toStdString();
    }
}

TEST(CommandLine, FilesBecomeAbsoluteNamesByteForByte)
{
    const QString here = QDir::currentPath();
    // Eight arguments give six files: --new-instance is an option, and "--" only ends the options,
    // so that "--dash.mid" after it is a file name.
    const CommandLine line =
        parse({"--new-instance", "/music/a.mid", "b.mid", "sub/../c.mid",
               "file:///music/with%20blank.mid", "/old/\x83\x56.mid", "--", "--dash.mid"});
    EXPECT_EQ(line.outcome, CommandLine::Run);
    EXPECT_TRUE(line.newInstance);
    ASSERT_EQ(line.files.size(), 6);
    EXPECT_EQ(line.files[0], QStringLiteral("/music/a.mid"));
    EXPECT_EQ(line.files[1], here + QStringLiteral("/b.mid"));
    // A relative name is only put behind the current directory; "sub/.." is kept, not folded away.
    EXPECT_EQ(line.files[2], here + QStringLiteral("/sub/../c.mid"));
    EXPECT_EQ(line.files[3], QStringLiteral("/music/with blank.mid"));
    // The bytes 83 56 are not valid UTF-8, so the name is turned back with encodePath and compared
    // as bytes: what matters is that the same file can be opened.
    EXPECT_EQ(encodePath(line.files[4]), QByteArray("/old/\x83\x56.mid"));
    EXPECT_EQ(line.files[5], here + QStringLiteral("/--dash.mid"));
    EXPECT_FALSE(parse({"a.mid"}).newInstance);
}

TEST(LocalFileOfUri, OnlyAbsoluteLocalFiles)
{
    struct Case
    {
        const char* uri;
        bool local;
        QByteArray path;
    };
    // An empty host and "localhost" mean this machine. Another host, another scheme, a path
    // without a leading slash and a plain name are refused. Percent signs decode to raw bytes, so
    // %83%56 must survive although it is not UTF-8.
    const Case cases[] = {
        {"file:///music/a.mid", true, "/music/a.mid"},
        {"file://localhost/music/a.mid", true, "/music/a.mid"},
        {"file:///music/%E6%9B%B2.mid", true, "/music/\xE6\x9B\xB2.mid"},
        {"file:///old/%83%56.mid", true, "/old/\x83\x56.mid"},
        {"file://otherhost/music/a.mid", false, {}},
        {"http://example.invalid/a.mid", false, {}},
        {"file:a.mid", false, {}},
        {"a.mid", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        QString path;
        EXPECT_EQ(LocalFileOfUri(QString::fromUtf8(c.uri), &path), c.local) << c.uri;
        // For a refused URI only the return value is checked; nothing is asked of what path then
        // holds.
        if (c.local) {
            EXPECT_EQ(encodePath(path), c.path) << c.uri;
        }
    }
}

} // namespace
