// The program's entry.
#include "Application.h"
#include "CONF.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.HelpFile = QStringLiteral(ZUVOLA_HELP_FILE);
    auto* ZUVOLAMAIN = new TZUVOLAMAIN;
    app.setMainForm(ZUVOLAMAIN);
    const int result = app.Run();
    delete ZUVOLAMAIN;
    return result;
}
