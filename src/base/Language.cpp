/*
 * Picks one language from the environment and supplies the program's texts in it. The first call
 * of current() makes the choice, which then holds for the whole run. One shared translator serves
 * both routes: text() asks it directly while there is no application object, and install() hands
 * it to Qt for lookups after that.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

namespace {

const QString kBuiltIn = QStringLiteral(":/i18n");
const QString kPrefix = QStringLiteral("zuvola_");

// "ll_CC.codeset@modifier" as "ll_CC" and "ll"; "C.UTF-8" as "C".
QStringList candidates(const QString& locale)
{
    static const QRegularExpression tail(QStringLiteral("[.@].*$"));
    QString name = locale;
    name.remove(tail);
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    // The fuller name comes first, so a regional translation wins over the general one.
    return name == language ? QStringList{name} : QStringList{name, language};
}

QStringList builtIn()
{
    QStringList names;
    // "zuvola_de.qm" loses its prefix and its last three characters, leaving "de".
    for (const QString& file : QDir(kBuiltIn).entryList({kPrefix + QStringLiteral("*.qm")}))
        names << file.mid(kPrefix.size()).chopped(3);
    return names;
}

QTranslator* programTranslator()
{
    static QTranslator* const translator = [] {
        auto* t = new QTranslator;
        // For Own nothing is loaded and the translator stays empty, which install() checks for.
        if (Language::current() != Language::Own)
            (void)t->load(kPrefix + Language::current(), kBuiltIn);
        return t;
    }();
    return translator;
}

} // namespace

QString Language::choose(const QProcessEnvironment& environment, const QStringList& translations)
{
    QString locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment.value(QLatin1String(name));
        // An empty variable counts as unset, so the next one is tried.
        if (!locale.isEmpty())
            break;
    }
    const QString language = candidates(locale).last();
    // gettext reads no LANGUAGE under the C locale, nor do we.
    if (locale.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
        return Own;
    QStringList wanted =
        environment.value(QStringLiteral("LANGUAGE")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The locale goes last: LANGUAGE "fr:de" with LANG "ja_JP.UTF-8" tries fr, de, ja_JP, then ja.
    // Own matches without being among the translations.
    wanted << locale;
    for (const QString& entry : wanted)
        for (const QString& name : candidates(entry))
            if (name == Own || translations.contains(name))
                return name;
    return Fallback;
}

QString Language::current()
{
    static const QString chosen = choose(QProcessEnvironment::systemEnvironment(), builtIn());
    return chosen;
}

QString Language::text(const char* context, const char* source)
{
    if (QCoreApplication::instance())
        return QCoreApplication::translate(context, source);
    const QString translated = programTranslator()->translate(context, source);
    // An empty result means no translation was found, so the source text is shown instead.
    return translated.isEmpty() ? QString::fromUtf8(source) : translated;
}

void Language::install(QCoreApplication* app)
{
    if (!programTranslator()->isEmpty())
        QCoreApplication::installTranslator(programTranslator());
    // Qt's texts are English: only another language needs Qt's translation.
    auto* qtTexts = new QTranslator(app);
    if (current() != Fallback && qtTexts->load(QStringLiteral("qtbase_") + current(),
                                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
}
