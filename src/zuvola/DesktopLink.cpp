#include "DesktopLink.h"

#include "Application.h"
#include "CONF.h"
#include "SingleInstance.h"

const QString TDesktopLink::DesktopId = QStringLiteral("io.github.zuvola.Zuvola");

TDesktopLink::TDesktopLink(TZUVOLAMAIN* window, SingleInstance* instance, QObject* parent)
    : QObject(parent), m_window(window)
{
    if (instance)
        connect(instance, &SingleInstance::filesReceived, this, [this](const QStringList& files) {
            if (files.isEmpty())
                ShowWindow();
            else
                OpenFiles(files);
        });
}

TDesktopLink::~TDesktopLink() = default;

template <typename Fn> void TDesktopLink::later(Fn fn)
{
    QMetaObject::invokeMethod(
        this,
        [this, fn] {
            if (TZUVOLAMAIN* w = m_window; w && !w->Closing())
                Application::Guard(w, [&] { fn(w); });
        },
        Qt::QueuedConnection);
}

void TDesktopLink::OpenFiles(const QStringList& files)
{
    if (!files.isEmpty())
        later([files](TZUVOLAMAIN* w) { w->OpenFiles(files); });
}

void TDesktopLink::ShowWindow()
{
    later([](TZUVOLAMAIN* w) { w->KP1Click(w->KP1); });
}
