// The program's entry.
#include "ABOUT.h"
#include "Application.h"
#include "CONF.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.HelpFile = QStringLiteral(ZUVOLA_HELP_FILE);
    auto* ZUVOLAMAIN = new TZUVOLAMAIN;
    app.setMainForm(ZUVOLAMAIN);
    ABOUTBOX = new TABOUTBOX;
    const int result = app.Run();
    delete ABOUTBOX;
    delete ZUVOLAMAIN;
    return result;
}
