/*
 * Shows the program's help, or a page on using help, in one reusable browser window. WinHelp()
 * picks the content by command, gets the window from window(), fills it and brings it forward with
 * show(). Closing the window deletes it and turns s_window null, so the next request builds a new
 * one.
 */
#include "WinHelp.h"

#include "Application.h"
#include "Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace {

QPointer<QTextBrowser> s_window;

// Only marked for translation here; the lookup runs at each request, with the translators
// installed at that moment.
const char* const kHelpOnHelp = QT_TRANSLATE_NOOP("WinHelp", R"(<h1>ヘルプの使い方</h1>
<p>このウィンドウには、プログラムのヘルプが表示されます。</p>
<ul>
<li>青い文字で書かれた項目をクリックすると、その説明に移ります。</li>
<li>前の項目に戻るには、Alt+← を押します。次の項目に進むには Alt+→ を押します。</li>
<li>ページの中を上下に動かすには、スクロールバーか PageUp / PageDown キーを使います。</li>
<li>文字を選んで Ctrl+C を押すと、その文字をコピーできます。</li>
<li>ヘルプを閉じるには、ウィンドウの閉じるボタンを押します。</li>
</ul>)");

// The help in the language the program speaks: "Zuvola_en.hlp" beside "Zuvola.hlp", the
// program's own, for English; for a language with no help of its own, the English one.
QString helpInLanguage(const QString& helpFile)
{
    if (Language::current() == Language::Own)
        return helpFile;
    const QFileInfo own(helpFile);
    for (const QString& language : {Language::current(), Language::Fallback}) {
        const QString file = own.dir().filePath(
            QStringLiteral("%1_%2.%3").arg(own.completeBaseName(), language, own.suffix()));
        if (QFileInfo::exists(file))
            return file;
    }
    // Returned without a check that it exists; WinHelp() reports it if it cannot be opened.
    return helpFile;
}

QTextBrowser* window(QWidget* owner)
{
    if (!s_window) {
        s_window = new QTextBrowser;
        s_window->setAttribute(Qt::WA_DeleteOnClose);
        s_window->setOpenExternalLinks(false);
        s_window->resize(560, 480);
        // The owner lends its font when the window is made, but does not become its parent.
        if (owner)
            s_window->setFont(owner->font());
    }
    return s_window;
}

void show(QTextBrowser* w, const QString& title)
{
    w->setWindowTitle(title);
    w->show();
    // The window may already be open behind others, where show() alone would leave it.
    w->raise();
    w->activateWindow();
}

} // namespace

QTextBrowser* HelpWindow()
{
    return s_window;
}

bool WinHelp(QWidget* owner, const QString& helpFile, unsigned command, unsigned long)
{
    switch (command) {
    case HELP_FINDER: {
        const QString shown = helpInLanguage(helpFile);
        QFile file(shown);
        // The file is opened before the window is touched, so a failure leaves a help page already
        // open as it was.
        if (!file.open(QIODevice::ReadOnly)) {
            if (Application* app = Application::instance())
                app->MessageBox(QCoreApplication::translate(
                                    "WinHelp", "ヘルプ ファイル %1 が見つからないか、開けません。")
                                    .arg(shown),
                                QCoreApplication::translate("WinHelp", "ヘルプ"),
                                MB_OK | MB_ICONSTOP);
            return false;
        }
        QTextBrowser* w = window(owner);
        // Relative links and images resolve against this directory, which a translated file shares
        // with helpFile.
        w->setSearchPaths({QFileInfo(helpFile).absolutePath()});
        w->setHtml(QString::fromUtf8(file.readAll()));
        show(
            w,
            QCoreApplication::translate("WinHelp", "ヘルプ - %1").arg(QFileInfo(shown).fileName()));
        return true;
    }
    case HELP_HELPONHELP: {
        QTextBrowser* w = window(owner);
        w->setHtml(QCoreApplication::translate("WinHelp", kHelpOnHelp));
        show(w, QCoreApplication::translate("WinHelp", "ヘルプの使い方"));
        return true;
    }
    default:
        return false;
    }
}
