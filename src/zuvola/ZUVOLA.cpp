#include "Application.h"

#include <QWidget>

int main(int argc, char** argv)
{
    Application app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zuvola version 1.06"));
    app.setMainForm(&window);
    return app.Run();
}
