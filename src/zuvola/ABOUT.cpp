#include "ABOUT.h"

#include "Application.h"
#include "Exception.h"
#include "WindowPlace.h"
#include "WindowStyle.h"

#include <QCoreApplication>

TABOUTBOX* ABOUTBOX = nullptr;

TABOUTBOX::TABOUTBOX(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    const QFont font = WindowFont();
    setFont(font);
    QFont title = font;
    title.setPixelSize(24);
    title.setBold(true);
    Label3D1->setFont(title);
    QPalette black = Label3D1->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label3D1->setPalette(black);
    QFont version = font;
    version.setPixelSize(13);
    Label1->setFont(version);
    // The labels size themselves to their text.
    for (QLabel* label : {static_cast<QLabel*>(Label3D1), Label1, Label2, Label4, Label5})
        label->adjustSize();
    setFixedSize(389, 167);
    Application::Connect(Button1, &QPushButton::clicked, this, &TABOUTBOX::Button1Click);
}

void TABOUTBOX::Button1Click(QObject*)
{
    reject();
}

int TABOUTBOX::ShowModal()
{
    if (isVisible())
        throw EInvalidOperation(QCoreApplication::translate(
            "TABOUTBOX", "表示されているウィンドウをモーダルにすることはできません"));
    if (Application* app = Application::instance())
        app->PrepareModal(this);
    // Centred on the screen the first time, not over the main window.
    if (!testAttribute(Qt::WA_Moved))
        placeOver(this, nullptr);
    return exec();
}

void TABOUTBOX::hideEvent(QHideEvent* event)
{
    // Centred only the first time; afterwards it opens where it was left.
    setAttribute(Qt::WA_Moved, true);
    QDialog::hideEvent(event);
}
