/*
 * Keeps the setting in one desktop entry file per id, with no copy of it in memory. Enabled()
 * reads that file each time it is asked; SetEnabled() deletes it or writes it anew, with the
 * running executable's path passed through ExecValue(). Both find it by EntryPath(), so the three
 * agree as long as the id is the same.
 */
#include "Autostart.h"

#include "Exception.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

QString Autostart::EntryPath(const QString& id)
{
    return userConfigFolder() + QStringLiteral("/autostart/") + id + QStringLiteral(".desktop");
}

bool Autostart::Enabled(const QString& id)
{
    QFile file(EntryPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only keys below the [Desktop Entry] heading count; a Hidden key in another group is passed
    // over.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // A line without '=' or with nothing before it is no key. The first Hidden decides, and
        // only the exact value "true" turns the entry off.
        const qsizetype eq = line.indexOf('=');
        if (inEntry && eq > 0 && line.left(eq).trimmed() == "Hidden")
            return line.mid(eq + 1).trimmed() != "true";
    }
    return true;
}

QString Autostart::ExecValue(const QString& program)
{
    // Reserved characters make the argument quoted; inside quotes four characters take a
    // backslash. Then the value itself escapes its backslashes, and % is doubled.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = program;
    // For /opt/a $b the blank and the $ call for quotes, giving "/opt/a \$b"; doubling the
    // backslashes then gives "/opt/a \\$b". It has to come second, so that the backslashes added
    // by the quoting are doubled too.
    if (std::any_of(arg.begin(), arg.end(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return arg;
}

void Autostart::SetEnabled(const QString& id, bool enabled, const QString& name)
{
    const QString path = EntryPath(id);
    if (!enabled) {
        // Turning off an entry that is not there counts as done.
        if (QFile::exists(path) && !QFile::remove(path))
            throw Exception(
                QCoreApplication::translate("Autostart", "'%1' を削除できません").arg(path));
        return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    // One arg() call fills all three places in a single pass. With chained calls, a %2 inside the
    // name would be taken for a place to fill.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Icon=%3\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, ExecValue(program), id);
    // The result is not looked at: without the folder, the open below fails and throws.
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    // QSaveFile puts the new text in place only at commit(), so a failed write leaves an earlier
    // entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Exception(
            QCoreApplication::translate("Autostart", "'%1' に書き込めません").arg(path));
}
