// The language the program speaks under each locale, as gettext would choose it.
#include "Language.h"

#include <gtest/gtest.h>

namespace {

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

TEST(Language, ChosenAsGettextChoosesWithEnglishForTheRest)
{
    struct Case
    {
        QProcessEnvironment env;
        QStringList translations;
        const char* chosen;
    };
    const QStringList en{QStringLiteral("en")};
    const QStringList more{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("pt_BR")};
    const Case cases[] = {
        // The program's own texts: Japanese, C, POSIX, or no locale at all.
        {environment({}), en, "ja"},
        {environment({{"LANG", "ja_JP.UTF-8"}}), en, "ja"},
        {environment({{"LANG", "ja_JP.eucJP"}}), en, "ja"},
        {environment({{"LANG", "C"}}), en, "ja"},
        {environment({{"LANG", "C.UTF-8"}}), en, "ja"},
        {environment({{"LANG", "POSIX"}}), en, "ja"},
        // Every other locale: English, unless a translation of its own is built in.
        {environment({{"LANG", "en_US.UTF-8"}}), en, "en"},
        {environment({{"LANG", "de_DE.UTF-8"}}), en, "en"},
        {environment({{"LANG", "sr_RS.UTF-8@latin"}}), en, "en"},
        {environment({{"LANG", "fr_CA.UTF-8"}}), more, "fr"},
        {environment({{"LANG", "pt_BR.UTF-8"}}), more, "pt_BR"},
        {environment({{"LANG", "pt_PT.UTF-8"}}), more, "en"},
        // LC_ALL, then LC_MESSAGES, then LANG; an empty one counts as unset.
        {environment({{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}), en, "en"},
        {environment({{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}), en, "ja"},
        {environment({{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}), en, "ja"},
        {environment({{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}), en, "ja"},
        {environment({{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_GB.UTF-8"}}), en, "en"},
        {environment({{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}), en, "ja"},
        // LANGUAGE's list comes first, its first known entry wins; the locale's language next.
        {environment({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en"}}), en, "en"},
        {environment({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja"}}), en, "ja"},
        {environment({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de:ja_JP:en"}}), en, "ja"},
        {environment({{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:fr"}}), more, "fr"},
        {environment({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "de:nl"}}), en, "ja"},
        {environment({{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de::nl"}}), en, "en"},
        {environment({{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", ""}}), en, "ja"},
        // Under C gettext reads no LANGUAGE, nor does the program.
        {environment({{"LANG", "C"}, {"LANGUAGE", "en"}}), en, "ja"},
        {environment({{"LANGUAGE", "en_US"}}), en, "ja"},
        {environment({{"LC_ALL", "POSIX"}, {"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en"}}), en, "ja"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.toStringList().join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(Language::choose(c.env, c.translations), QLatin1String(c.chosen));
    }
}

} // namespace
