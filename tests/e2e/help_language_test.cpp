// --help and a wrong option from the built program, in the language each locale chooses; no
// display is needed.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Runs the built program once per option and locale, and checks exit code, standard output and
// standard error together. run() starts from the system environment, strips what could choose a
// language or a display, then adds only the case's own variables. Each case goes through --help,
// which must succeed on standard output, and a bogus option, which must fail on standard error
// alone.
struct Printed
{
    int exitCode;
    QString out, err;
};

Printed run(const QStringList& arguments,
            std::initializer_list<std::pair<const char*, const char*>> locale)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : locale)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZUVOLA_EXE), arguments);
    // A function that returns a value cannot use ASSERT_, so a timeout is recorded and the run
    // goes on.
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(HelpLanguage, HelpAndErrorsSpeakTheLocalesLanguage)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> locale;
        bool english;
    };
    // No locale and "C" both give Japanese, while a locale of another language, such as de_DE,
    // gives English. LANGUAGE outranks LANG, and so does LC_MESSAGES, as the last two cases show
    // with LANG pointing the other way.
    const Case cases[] = {
        {{}, false},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "ja_JP.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, true},
        {{{"LANG", "de_DE.UTF-8"}}, true},
        {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en_GB:ja"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, false},
    };
    // Kana and the common kanji.
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
    for (const Case& c : cases) {
        QStringList env;
        for (const auto& [name, value] : c.locale)
            env << QStringLiteral("%1=%2").arg(QLatin1String(name), QLatin1String(value));
        SCOPED_TRACE(env.join(QLatin1Char(' ')).toStdString());

        const Printed help = run({QStringLiteral("--help")}, c.locale);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.startsWith(c.english ? QStringLiteral("Usage: zuvola [options]")
                                                  : QStringLiteral("使い方: zuvola [オプション]")))
            << help.out.toStdString();
        // One Japanese character left anywhere in the English help fails this, so an untranslated
        // line is caught too.
        EXPECT_EQ(help.out.contains(japanese), !c.english) << help.out.toStdString();

        const Printed wrong = run({QStringLiteral("--bogus")}, c.locale);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.out.isEmpty());
        EXPECT_TRUE(wrong.err.startsWith(
            c.english ? QStringLiteral("zuvola: Unknown option \"--bogus\"\n\nUsage:")
                      : QStringLiteral("zuvola: オプション「--bogus」はありません\n\n使い方:")))
            << wrong.err.toStdString();
    }
}

} // namespace
