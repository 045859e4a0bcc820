#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;

// The open dialog: the name chosen last offered again at the next opening. One file per
// opening, a typed name accepted even when no such file exists; or, with AllowMultiSelect,
// several files at once, each of which must exist (Qt's dialog of several files checks them).
class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* parent = nullptr) : QObject(parent) {}

    // "description|pattern" pairs, as the program writes them.
    QString Filter;
    // The first file chosen; Files holds them all.
    QString FileName;
    QStringList Files;
    // Where the dialog opens while FileName is empty.
    QString InitialDir;
    bool AllowMultiSelect = false;

    // Runs the dialog modally; true when the user confirmed a file.
    bool Execute();

    // Tests reach the dialog while it runs.
    static void setOpenedHook(std::function<void(QFileDialog*)> hook);
};
