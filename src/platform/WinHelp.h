#pragma once

#include <QString>

class QWidget;
class QTextBrowser;

enum : unsigned
{
    HELP_HELPONHELP = 4,
    HELP_FINDER = 11,
};

// The help viewer: one window showing the program's help file (HTML text), or a page on
// using help. A missing help file is reported by the viewer itself.
bool WinHelp(QWidget* owner, const QString& helpFile, unsigned command, unsigned long data);
// The viewer's window, once it has been opened.
QTextBrowser* HelpWindow();
