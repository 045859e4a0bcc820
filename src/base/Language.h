#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QCoreApplication;

// The language the program speaks. Its texts are written in Japanese; the translations built
// into it (":/i18n/zuvola_<name>.qm") serve every other desktop, English when none fits.
namespace Language {

// The program's own language, the one of the texts in the code.
inline const QString Own = QStringLiteral("ja");
// What every other locale falls back to.
inline const QString Fallback = QStringLiteral("en");

// Chosen as gettext chooses: the locale is the first set of LC_ALL, LC_MESSAGES and LANG; under
// none, C or POSIX the program's own texts; otherwise the first of LANGUAGE's list, then the
// locale itself, that names the program's language or one of `translations` (each tried as
// "ll_CC", then "ll").
QString choose(const QProcessEnvironment& environment, const QStringList& translations);

// This process's choice, among the translations built in; made once.
QString current();

// A text in the current language before the application object exists (the command line);
// afterwards QCoreApplication::translate says the same.
QString text(const char* context, const char* source);

// Installs the program's translation and Qt's own for the current language, so that Qt's
// dialogs and buttons speak it too.
void install(QCoreApplication* app);

} // namespace Language
