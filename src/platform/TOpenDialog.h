#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QFileDialog;

// The open dialog: one file per opening, a typed name accepted even when no such file exists,
// and the name chosen last offered again at the next opening.
class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* parent = nullptr) : QObject(parent) {}

    // "description|pattern" pairs, as the program writes them.
    QString Filter;
    QString FileName;

    // Runs the dialog modally; true when the user confirmed a file.
    bool Execute();

    // Tests reach the dialog while it runs.
    static void setOpenedHook(std::function<void(QFileDialog*)> hook);
};
