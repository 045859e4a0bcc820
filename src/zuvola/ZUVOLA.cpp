// The program's entry.
#include "ABOUT.h"
#include "Application.h"
#include "AudioOutput.h"
#include "CONF.h"
#include "CommandLine.h"
#include "DesktopLink.h"
#include "PathCodec.h"
#include "SingleInstance.h"
#include "TMediaPlayer.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    AudioOutput::prepareEnvironment();
    const CommandLine line = CommandLine::parse(argc, argv, QStringLiteral(ZUVOLA_VERSION));
    if (line.outcome != CommandLine::Run) {
        std::FILE* out = line.outcome == CommandLine::ExitSuccess ? stdout : stderr;
        std::fputs(line.output.toUtf8().constData(), out);
        return line.outcome == CommandLine::ExitSuccess ? 0 : 2;
    }
    Application app(argc, argv);
    QGuiApplication::setDesktopFileName(TDesktopLink::DesktopId);
    // The executable was ZUVOLA.EXE; here it is named in lower case, as commands are.
    app.setTitle(QStringLiteral("Zuvola"));
    app.HelpFile = Application::FindBesideExecutable(QStringLiteral("share/zuvola/Zuvola.hlp"));
    // Files that cannot be played are said so here, for whoever typed the command, and by
    // the copy that runs, for its user, who may have started this one from a file manager.
    bool refused = false;
    for (const QString& file : line.files) {
        if (const QString why = TMediaPlayer::Refusal(file); !why.isEmpty()) {
            std::fprintf(stderr, "zuvola: %s: %s\n", encodePath(file).constData(),
                         why.toUtf8().constData());
            refused = true;
        }
    }
    SingleInstance instance(TDesktopLink::DesktopId);
    if (!line.newInstance && instance.start(line.files) == SingleInstance::HandedOver)
        return refused ? 1 : 0;
    auto* ZUVOLAMAIN = new TZUVOLAMAIN;
    app.setMainForm(ZUVOLAMAIN);
    ABOUTBOX = new TABOUTBOX;
    auto* desktop = new TDesktopLink(ZUVOLAMAIN, &instance);
    desktop->OpenFiles(line.files);
    const int result = app.Run();
    delete desktop;
    delete ABOUTBOX;
    delete ZUVOLAMAIN;
    return result;
}
