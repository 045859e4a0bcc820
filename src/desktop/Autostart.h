#pragma once

#include <QString>

// Starting at login, through the desktop's autostart folder: an entry
// $XDG_CONFIG_HOME/autostart/<id>.desktop that starts this executable.
class Autostart
{
public:
    static QString EntryPath(const QString& id);
    // The entry is there and not marked Hidden=true (the desktops' way of turning one off).
    static bool Enabled(const QString& id);
    // Writes the entry (name and icon as the menu entry has them) or removes it. Throws
    // Exception with a text for the user when the folder or the file cannot be written.
    static void SetEnabled(const QString& id, bool enabled, const QString& name);
    // A desktop entry's Exec value that runs this program, quoted as the format asks.
    static QString ExecValue(const QString& program);
};
