#include "WindowStyle.h"

#include <QEvent>
#include <QGroupBox>
#include <QWidget>
#include <QWindow>

QFont WindowFont()
{
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    return font;
}

void StyleGroupBox(QGroupBox* group)
{
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 0px; top: 0px; padding: 0px; }"));
}

namespace {

// Qt hands a widget's size steps to its window only when they change while the window exists
// (its source shows it; the documentation does not say): they are given again once it does.
class SizeSteps : public QObject
{
public:
    SizeSteps(QWidget* window, QSize base, QSize steps)
        : QObject(window), m_base(base), m_steps(steps)
    {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WinIdChange)
            if (QWindow* handle = static_cast<QWidget*>(watched)->windowHandle()) {
                handle->setBaseSize(m_base);
                handle->setSizeIncrement(m_steps);
            }
        return false;
    }

private:
    QSize m_base;
    QSize m_steps;
};

} // namespace

void FixSizeKeepingMaximize(QWidget* window, QSize size)
{
    const QSize steps(30000, 30000); // wider than any screen, and within what Qt keeps
    window->setMinimumSize(size);
    window->setMaximumSize(size + QSize(1, 1));
    window->setBaseSize(size);
    window->setSizeIncrement(steps);
    window->installEventFilter(new SizeSteps(window, size, steps));
    window->resize(size);
}
