#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before the application object exists, so that --help and
// --version need no display.
struct CommandLine
{
    enum Outcome
    {
        Run,
        ExitSuccess, // print output on the standard output and end
        ExitFailure, // print output on the standard error and end
    };
    Outcome outcome = Run;
    QString output;
    bool newInstance = false;
    // Absolute names, each byte for byte as given (a file: URI becomes its local name).
    QStringList files;

    static CommandLine parse(int argc, char** argv, const QString& version);
};

// The local file a URI names: only file: URIs with an absolute path, on this host.
bool LocalFileOfUri(const QString& uri, QString* path);
