/*
 * Checks how Application derives its title, words and shows an exception that leaves an event
 * handler, runs queued events and keeps a notice apart from a modal dialog. The tests share the
 * one TestApp, whose list of recorded boxes stands in for real message boxes. A test that counts
 * boxes therefore clears the list first, and one that changes the hook or the main form sets it
 * back at its end.
 */
#include "Application.h"
#include "Exception.h"
#include "TestApp.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(ApplicationTest, TitleIsTheExecutableNameCapitalisedLikeAWord)
{
    // The directory and the last extension go, the first letter stays as it is and the rest
    // becomes lower case: "ZUVOLA.EXE" gives "Zuvola", but "zuVOLA.bin" gives "zuvola". Of "a.B.c"
    // only ".c" is cut.
    EXPECT_EQ(Application::TitleFor(QStringLiteral("/usr/bin/ZUVOLA.EXE")),
              QStringLiteral("Zuvola"));
    EXPECT_EQ(Application::TitleFor(QStringLiteral("/opt/Zuvola")), QStringLiteral("Zuvola"));
    EXPECT_EQ(Application::TitleFor(QStringLiteral("/x/zuVOLA.bin")), QStringLiteral("zuvola"));
    EXPECT_EQ(Application::TitleFor(QStringLiteral("/x/a.B.c")), QStringLiteral("a.b"));
    EXPECT_EQ(TestApp::get().app().Title(), QStringLiteral("application_test"));
}

TEST(ApplicationTest, ExceptionTextGetsAFullStopAfterCharactersThatSortAfterIt)
{
    struct Case
    {
        QString message, shown;
    };
    // The last character decides: "x" and "す" sort after '.' (U+002E) and get a full stop, while
    // '-' (U+002D) and ')' (U+0029) sort before it and get none. An empty message stays empty.
    const Case cases[] = {
        {QStringLiteral("'AutoRun' のデータ型が不正です"),
         QStringLiteral("'AutoRun' のデータ型が不正です.")},
        {QStringLiteral("Failed."), QStringLiteral("Failed.")},
        {QStringLiteral("ends with a dash -"), QStringLiteral("ends with a dash -")},
        {QStringLiteral("(0)"), QStringLiteral("(0)")},
        {QStringLiteral("x"), QStringLiteral("x.")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionBoxText(c.message), c.shown) << c.message.toStdString();
}

class Receiver : public QObject
{
public:
    int calls = 0;
    // The sender and the count are stored before the throw, so the failing first call is recorded
    // as well. Later calls return normally.
    void Click(QObject* sender)
    {
        lastSender = sender;
        if (++calls == 1)
            throw EInvalidOperation(
                QStringLiteral("表示されているウィンドウをモーダルにすることはできません"));
    }
    QObject* lastSender = nullptr;
};

TEST(ApplicationTest, HandlerExceptionIsShownInAStopBoxAndTheNextEventWorks)
{
    auto& boxes = TestApp::get().boxes;
    boxes.clear();
    QPushButton button;
    Receiver receiver;
    Application::Connect(&button, &QPushButton::clicked, &receiver, &Receiver::Click);
    // click() emits the signal and runs the handler before it returns, so the box is already
    // recorded on the next line.
    button.click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("表示されているウィンドウをモーダルにすることはできません."));
    EXPECT_EQ(boxes[0].caption, TestApp::get().app().Title());
    EXPECT_EQ(boxes[0].flags, unsigned(MB_OK | MB_ICONSTOP));
    // The second click shows that the connection survived the exception: the handler runs again,
    // and as it does not throw, the count of boxes stays at one.
    button.click();
    EXPECT_EQ(receiver.calls, 2);
    EXPECT_EQ(receiver.lastSender, &button);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST(ApplicationTest, ProcessMessagesRunsPostedEvents)
{
    bool ran = false;
    // A direct call would run the lambda at once and prove nothing; queued, it waits until
    // ProcessMessages delivers it.
    QMetaObject::invokeMethod(
        &TestApp::get().app(), [&] { ran = true; }, Qt::QueuedConnection);
    TestApp::get().app().ProcessMessages();
    EXPECT_TRUE(ran);
}

// A notice that comes while a modal box is up belongs to none: it outlives the box.
TEST(ApplicationTest, ANoticeOutlivesTheModalBoxItCameDuring)
{
    Application& app = TestApp::get().app();
    QWidget main;
    main.show();
    app.setMainForm(&main);
    // QPointer turns null when the box is destroyed, which is how the test notices a notice that
    // died with its owner.
    QPointer<QMessageBox> notice;
    {
        // The dialog lives in this block only: leaving it destroys the dialog together with any
        // children. open() is used because, unlike exec(), it returns while the dialog is still
        // up.
        QDialog modal;
        app.PrepareModal(&modal);
        modal.open();
        QApplication::setActiveWindow(&modal);
        TestApp::processFor(50);
        // The test means something only if the dialog is the current owner at the moment the
        // notice is shown.
        ASSERT_EQ(app.DialogOwner(nullptr), &modal);
        // The hook is taken out for this one call so that a real QMessageBox appears among the
        // top-level widgets.
        app.setMessageBoxHook({});
        app.ShowNotice(QStringLiteral("通知"));
        TestApp::get().recordBoxes();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                notice = box;
        ASSERT_FALSE(notice.isNull()) << "no notice shown";
        modal.accept();
    }
    // Events run once more, so that a deletion left pending by the closing dialog would take
    // effect before the check.
    TestApp::processFor(50);
    EXPECT_FALSE(notice.isNull()) << "the notice went with the modal box";
    delete notice.data();
    app.setMainForm(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
