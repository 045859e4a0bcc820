#include "TOpenDialog.h"

#include "Application.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace {
std::function<void(QFileDialog*)> s_openedHook;
} // namespace

void TOpenDialog::setOpenedHook(std::function<void(QFileDialog*)> hook)
{
    s_openedHook = std::move(hook);
}

bool TOpenDialog::Execute()
{
    Application* app = Application::instance();
    // Over the window that owns it while that shows; else over the one the user works in.
    auto* owner = qobject_cast<QWidget*>(parent());
    if (!owner || !owner->isVisible())
        owner = app ? app->DialogOwner(nullptr) : nullptr;
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    QStringList filters;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the parentheses, apart by spaces where the program's
        // filters part them by semicolons; the description stays as written otherwise.
        // A description that names only the first of its patterns shows them all there.
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString first = parts[i + 1].section(QLatin1Char(';'), 0, 0);
        const QString named = parts[i].contains(parts[i + 1]) ? parts[i + 1]
                              : parts[i].contains(QLatin1Char('(') + first + QLatin1Char(')'))
                                  ? first
                                  : QString();
        filters << (!named.isEmpty()
                        ? QString(parts[i]).replace(named, patterns)
                        : parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    dialog.setNameFilters(filters);
    if (!FileName.isEmpty()) {
        dialog.setDirectory(QFileInfo(FileName).absolutePath());
        dialog.selectFile(FileName);
    } else if (!InitialDir.isEmpty()) {
        dialog.setDirectory(InitialDir);
    }
    if (app)
        app->PrepareModal(&dialog);
    if (s_openedHook)
        s_openedHook(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    Files = dialog.selectedFiles();
    FileName = Files.first();
    return true;
}
