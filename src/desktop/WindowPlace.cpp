#include "WindowPlace.h"

#include "WindowFrame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

namespace {

// The frame the window manager gives the program's windows, as one of them on the screen has it.
QMargins expectedFrame(const QWidget* window)
{
    if (const std::optional<QMargins> own = windowFrame(window))
        return *own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && other->windowType() != Qt::Popup)
            if (const std::optional<QMargins> frame = windowFrame(other))
                return *frame;
    return {};
}

// Where owner's frame stands; where none is known, it is taken to be as wide as the frames of
// the program's other windows.
QRect frameOfOwner(const QWidget* owner)
{
    return owner->geometry().marginsAdded(expectedFrame(owner));
}

bool onScreen(const QWidget* owner)
{
    return owner && owner->isVisible() && !owner->isMinimized();
}

QRect freeArea(const QWidget* window, const QWidget* owner)
{
    const QScreen* screen = onScreen(owner) ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Places a window again, once, when the window manager has framed it. Until then its frame
// was a guess (the frame of another of the program's windows, or none while none is on the
// screen), and the window manager may frame it with another: the window would open off its
// place by half the difference.
class PlaceAgainWhenFramed : public QObject
{
public:
    PlaceAgainWhenFramed(QWidget* window, std::function<void()> place)
        : QObject(window), m_window(window), m_place(std::move(place))
    {
        setObjectName(QStringLiteral("PlaceAgainWhenFramed"));
        window->installEventFilter(this);
        // A window framed where it stands gets no event of it: it is looked at for a while.
        m_look.setInterval(25);
        connect(&m_look, &QTimer::timeout, this, [this] { look(); });
        if (window->isVisible())
            m_look.start();
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            done();
        else if (event->type() == QEvent::Show && !m_look.isActive())
            m_look.start();
        return false;
    }

private:
    void look()
    {
        if (windowFrame(m_window)) {
            done(); // first: placing sends events of its own
            m_place();
        } else if (++m_looks >= kLooks) {
            done();
        }
    }
    void done()
    {
        m_look.stop();
        m_window->removeEventFilter(this);
        setObjectName(QString());
        deleteLater();
    }
    static constexpr int kLooks = 120; // 3 s
    QWidget* m_window;
    std::function<void()> m_place;
    QTimer m_look;
    int m_looks = 0;
};

// After a place was given on a guess of the window's frame.
void placeAgainWhenFramed(QWidget* window, std::function<void()> place)
{
    if (windowFrame(window))
        return;
    delete window->findChild<QObject*>(QStringLiteral("PlaceAgainWhenFramed"),
                                       Qt::FindDirectChildrenOnly);
    new PlaceAgainWhenFramed(window, std::move(place));
}

// Moves window so that its frame, as wide as margins, is frame, kept inside area.
void moveFrameTo(QWidget* window, QRect frame, const QMargins& margins, const QRect& area)
{
    if (area.isValid()) {
        frame.moveLeft(std::clamp(frame.left(), area.left(),
                                  std::max(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), area.top(),
                                 std::max(area.top(), area.bottom() - frame.height() + 1)));
    }
    // Qt moves a window by its frame until the window is made; once made (as in its show
    // event), by the frame it holds, whatever it last read (none before the window was first
    // mapped). Qt's source says so, its documentation does not; the end-to-end test of the
    // places holds it.
    QPoint at = frame.topLeft();
    if (window->testAttribute(Qt::WA_WState_Created)) {
        const QMargins held = heldFrame(window);
        at += QPoint(margins.left() - held.left(), margins.top() - held.top());
    }
    window->move(at);
}

// Lets the window's own show event run first, then places it over owner; once. The event is
// handed to the window again from here: filters of the whole application see it twice (the
// program's own only marks a window, and marks it the same).
class PlaceWhenShown : public QObject
{
public:
    PlaceWhenShown(QWidget* window, QWidget* owner) : QObject(window), m_owner(owner)
    {
        setObjectName(QStringLiteral("PlaceWhenShown"));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || m_inside)
            return false;
        auto* window = static_cast<QWidget*>(watched);
        const bool hasPlace = window->testAttribute(Qt::WA_Moved);
        m_inside = true;
        QCoreApplication::sendEvent(window, event);
        m_inside = false;
        if (!hasPlace)
            placeOver(window, m_owner);
        window->removeEventFilter(this);
        setObjectName(QString()); // gone: the next showing may have one of its own
        deleteLater();
        return true; // the window had the event above
    }

private:
    QPointer<QWidget> m_owner;
    bool m_inside = false;
};

} // namespace

void placeOver(QWidget* window, const QWidget* owner)
{
    const QRect area = freeArea(window, owner);
    const QRect over = onScreen(owner) ? frameOfOwner(owner) : area;
    const QMargins margins = expectedFrame(window);
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(over.center());
    moveFrameTo(window, frame, margins, area);
    placeAgainWhenFramed(
        window, [window, owner = QPointer<const QWidget>(owner)] { placeOver(window, owner); });
}

void placeOverWhenShown(QWidget* window, QWidget* owner)
{
    if (!window->findChild<QObject*>(QStringLiteral("PlaceWhenShown"), Qt::FindDirectChildrenOnly))
        window->installEventFilter(new PlaceWhenShown(window, owner));
}

void placeClearOf(QWidget* window, const QWidget* owner, const QWidget* keep)
{
    if (!onScreen(owner) || !keep) {
        placeOver(window, owner);
        return;
    }
    const QRect area = freeArea(window, owner);
    const QRect beside = frameOfOwner(owner);
    const QRect kept(keep->mapToGlobal(QPoint()), keep->size());
    const QMargins margins = expectedFrame(window);
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(beside.center());
    QRect right = frame, left = frame, below = frame, above = frame;
    right.moveTopLeft({beside.right() + 1, beside.top()});
    left.moveTopRight({beside.left() - 1, beside.top()});
    below.moveTop(kept.bottom() + 1);
    above.moveBottom(kept.top() - 1);
    for (const QRect& place : {right, left, below, above}) {
        if (area.contains(place)) {
            moveFrameTo(window, place, margins, area);
            placeAgainWhenFramed(window, [window, owner = QPointer<const QWidget>(owner),
                                          keep = QPointer<const QWidget>(keep)] {
                placeClearOf(window, owner, keep);
            });
            return;
        }
    }
    placeOver(window, owner);
}
