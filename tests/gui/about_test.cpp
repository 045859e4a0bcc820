// The embossed label and the about box.
#include "ABOUT.h"
#include "MainWindowFixture.h"

#include <QFile>

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// Checks the label by drawing it into an image and looking for exact colours, and the about box by
// opening it through the main window's menu actions. LabelScene gives face, shadow, fill and
// parent different colours, so boundsOf can find each by pixel value. The about box tests share
// the global ABOUTBOX, which the fixture creates after the main window and deletes before it.
// Triggering a menu action blocks until the box closes, so whatever a test does to the open box is
// queued on a timer beforehand.
QRect boundsOf(const QImage& img, QRgb color)
{
    // Starts null, so the first match sets the bounds: matches at (3,4) and (7,5) give a 5 by 2
    // rectangle at (3,4). Without a match it stays null, with isEmpty() true and width 0.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == color)
                r |= QRect(x, y, 1, 1);
    return r;
}

// A label over a blue parent, drawn into an image.
class LabelScene
{
public:
    LabelScene()
    {
        parent.resize(200, 60);
        QPalette p = parent.palette();
        p.setColor(QPalette::Window, Qt::blue);
        parent.setPalette(p);
        parent.setAutoFillBackground(true);
        // Owned by the parent widget, which deletes it with the scene.
        label = new TLabel3D(&parent);
        label->setGeometry(20, 10, 160, 40);
        label->setAlignment(Qt::AlignHCenter);
        QFont font = label->font();
        font.setPixelSize(24);
        // Smoothed edges would blend into colours that boundsOf does not match, and the bounds
        // would shift.
        font.setStyleStrategy(QFont::NoAntialias);
        label->setFont(font);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, Qt::black);
        // The call before sets the colour for all palette groups, so the grey for the disabled one
        // has to follow it.
        lp.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
        lp.setColor(QPalette::Window, Qt::red);
        label->setPalette(lp);
        label->setText(QStringLiteral("ZUVOLA"));
    }
    QImage render()
    {
        QImage img(label->size(), QImage::Format_RGB32);
        // Nothing in the scene is green, so a spot left unpainted cannot pass for the parent or
        // the label.
        img.fill(Qt::green);
        // Renders the parent rather than the label, so that what lies behind a transparent label
        // is painted too. The region's corner (20,10) lands on the image's (0,0).
        parent.render(&img, QPoint(), QRegion(label->geometry()));
        return img;
    }
    QWidget parent;
    TLabel3D* label;
};

TEST(Label3DTest, ShadowFallsDepthPixelsFromTheFace)
{
    struct Case
    {
        int depth;
        QPoint offset;
        bool shadowSeen;
    };
    for (const Case c : {Case{2, {2, 2}, true}, Case{0, {0, 0}, false}, Case{-2, {-2, -2}, true}}) {
        SCOPED_TRACE(c.depth);
        LabelScene scene;
        scene.label->setDepth(c.depth);
        const QImage img = scene.render();
        const QRect face = boundsOf(img, qRgb(0, 0, 0));
        const QRect shadow = boundsOf(img, qRgb(255, 255, 255));
        // A null rectangle also has a corner, (0,0), so without this check the offset could be
        // measured from a face that was never drawn.
        ASSERT_FALSE(face.isEmpty());
        EXPECT_EQ(!shadow.isEmpty(), c.shadowSeen);
        if (c.shadowSeen) {
            EXPECT_EQ(shadow.topLeft() - face.topLeft(), c.offset);
        }
        EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 255)) << "transparent: the parent shows through";
    }
}

TEST(Label3DTest, OpaqueDisabledAndAccelerator)
{
    LabelScene scene;
    scene.label->setTransparent(false);
    QImage img = scene.render();
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0)) << "filled with the control's colour";

    scene.label->setTransparent(true);
    scene.label->setEnabled(false);
    img = scene.render();
    EXPECT_TRUE(boundsOf(img, qRgb(0, 0, 0)).isEmpty());
    EXPECT_FALSE(boundsOf(img, qRgb(128, 128, 128)).isEmpty()) << "the face in grey";
    EXPECT_FALSE(boundsOf(img, qRgb(255, 255, 255)).isEmpty()) << "the shadow stays";

    scene.label->setEnabled(true);
    scene.label->setText(QStringLiteral("A&B"));
    // Here the ampersand only marks the B, so the black pixels span AB; the second width spans all
    // three characters.
    const int withAccel = boundsOf(scene.render(), qRgb(0, 0, 0)).width();
    scene.label->setShowAccelChar(false);
    const int literal = boundsOf(scene.render(), qRgb(0, 0, 0)).width();
    EXPECT_GT(literal, withAccel) << "the ampersand is drawn only without ShowAccelChar";
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Passes the event on, so the label still paints while it is being counted.
        return false;
    }
};

TEST(Label3DTest, SettingTheCurrentValueDoesNotRepaint)
{
    LabelScene scene;
    scene.parent.show();
    // Lets the paints of the first showing go by before counting starts.
    TestApp::processFor(50);
    PaintCounter counter;
    scene.label->installEventFilter(&counter);
    // The scene sets none of these three, so the test counts on them being what a new label starts
    // with.
    scene.label->setDepth(2);
    scene.label->setBackColor(Qt::white);
    scene.label->setTransparent(true);
    // A repaint is only posted by update(), so the event loop must run before a count of zero
    // means anything.
    TestApp::processFor(50);
    EXPECT_EQ(counter.paints, 0);
    // A real change must be counted, or the zero above could come from a filter that sees nothing.
    scene.label->setDepth(3);
    TestApp::processFor(50);
    EXPECT_GE(counter.paints, 1);
}

class AboutBoxTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The menu actions open this global, so it must exist before a test triggers one.
        ABOUTBOX = new TABOUTBOX;
    }
    void TearDown() override
    {
        delete ABOUTBOX;
        ABOUTBOX = nullptr;
        MainWindowFixture::TearDown();
    }
    // Runs fn once the about box is showing, then closes it with its button.
    void whileShown(std::function<void()> fn)
    {
        // Only queues the work: the caller triggers a menu action next, and the box's own loop
        // fires the timer. fn is copied because this method returns before it runs; locals it
        // captured by reference stay alive while the trigger blocks.
        QTimer::singleShot(50, ABOUTBOX, [fn] {
            fn();
            ABOUTBOX->Button1->click();
        });
    }
};

TEST_F(AboutBoxTest, AsTheDescriptionHasIt)
{
    EXPECT_EQ(ABOUTBOX->windowTitle(), QStringLiteral("ZUVOLA について"));
    EXPECT_EQ(ABOUTBOX->size(), QSize(389, 167));
    EXPECT_EQ(ABOUTBOX->Label3D1->text(), QStringLiteral("ZUVOLA"));
    EXPECT_EQ(ABOUTBOX->Label3D1->pos(), QPoint(8, 16));
    EXPECT_EQ(ABOUTBOX->Label3D1->font().pixelSize(), 24);
    EXPECT_TRUE(ABOUTBOX->Label3D1->font().bold());
    EXPECT_EQ(ABOUTBOX->Label3D1->Depth(), 2);
    EXPECT_EQ(ABOUTBOX->Label1->text(), QStringLiteral("version 1.06"));
    EXPECT_EQ(ABOUTBOX->GroupBox1->title(), QStringLiteral("連絡先/最新版入手先"));
    EXPECT_EQ(ABOUTBOX->GroupBox1->geometry(), QRect(8, 72, 377, 57));
    EXPECT_EQ(ABOUTBOX->Button1->text(), QStringLiteral("閉じる(&C)"));
    EXPECT_EQ(ABOUTBOX->Button1->geometry(), QRect(160, 136, 75, 25));
    EXPECT_TRUE(ABOUTBOX->Button1->isDefault());
    // The title and the box must name the same version; changing one alone fails here.
    EXPECT_TRUE(window->windowTitle().endsWith(ABOUTBOX->Label1->text()));
    // Where to reach the project and get the latest version: the address the menu entry's
    // metainfo gives.
    QFile metainfo(QStringLiteral(ZUVOLA_METAINFO));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    // Takes what follows the homepage tag, then cuts it at the next angle bracket.
    const QString homepage = QString::fromUtf8(metainfo.readAll())
                                 .section(QStringLiteral("<url type=\"homepage\">"), 1)
                                 .section(QLatin1Char('<'), 0, 0);
    // Without the tag the result would be empty, and endsWith accepts an empty string, so the
    // checks below would pass on nothing.
    ASSERT_TRUE(homepage.startsWith(QLatin1String("https://")));
    EXPECT_TRUE(ABOUTBOX->Label4->text().endsWith(homepage));
    EXPECT_TRUE(ABOUTBOX->Label5->text().endsWith(homepage));
}

TEST_F(AboutBoxTest, OpensFromBothMenusAndEscClosesIt)
{
    for (QAction* item : {window->KZUVOLA1, window->About1}) {
        bool shown = false, closedByEsc = false;
        QTimer::singleShot(50, ABOUTBOX, [&] {
            shown = ABOUTBOX->isVisible() && ABOUTBOX->isModal();
            QTest::keyClick(ABOUTBOX, Qt::Key_Escape);
            // keyClick delivers the key before it returns, so the outcome can be read at once.
            closedByEsc = !ABOUTBOX->isVisible();
            if (!closedByEsc)
                ABOUTBOX->Button1->click(); // or the test would wait for ever
        });
        item->trigger(); // returns once the box has closed
        EXPECT_TRUE(shown) << item->objectName().toStdString();
        EXPECT_TRUE(closedByEsc);
        EXPECT_FALSE(ABOUTBOX->isVisible());
        EXPECT_EQ(ABOUTBOX->result(), QDialog::Rejected);
    }
}

TEST_F(AboutBoxTest, SecondRequestWhileOpenIsAnInvalidOperation)
{
    // The second request comes from inside the first one's loop. It has to return without a second
    // box for whileShown to reach the closing click.
    whileShown([&] { window->About1->trigger(); });
    window->KZUVOLA1->trigger();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              QStringLiteral("表示されているウィンドウをモーダルにすることはできません."));
}

TEST_F(AboutBoxTest, BlocksOnlyTheMainWindowAndComesBackWhenMinimised)
{
    TestApp::get().app().setMainForm(window.get());
    window->show();
    // Each starts as the opposite of what is expected, so a callback that never ran fails the
    // test.
    Qt::WindowModality modality = Qt::NonModal;
    bool minimiseButton = true, cameBack = false;
    whileShown([&] {
        modality = ABOUTBOX->windowModality();
        minimiseButton = ABOUTBOX->windowFlags() & Qt::WindowMinimizeButtonHint;
        ABOUTBOX->setWindowState(Qt::WindowMinimized);
        cameBack = TestApp::waitFor([] { return !ABOUTBOX->isMinimized(); }, 10000);
    });
    window->KZUVOLA1->trigger();
    // Taken back before TearDown, so the application does not keep a pointer to this test's
    // window.
    TestApp::get().app().setMainForm(nullptr);
    // Modal to the main window alone, so the tray icon's own window still takes clicks.
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_FALSE(minimiseButton);
    EXPECT_TRUE(cameBack) << "a minimised box could not be found again";
}

TEST_F(AboutBoxTest, FirstShowingIsCentredThenItStaysWhereLeft)
{
    QPoint first;
    whileShown([&] {
        first = ABOUTBOX->frameGeometry().center();
        ABOUTBOX->move(30, 40);
    });
    window->KZUVOLA1->trigger();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Adds both distances, so a centre 2 pixels off each way still passes: 2 + 2 = 4.
    EXPECT_LE((first - screen.center()).manhattanLength(), 4);
    QPoint second;
    whileShown([&] { second = ABOUTBOX->pos(); });
    window->KZUVOLA1->trigger();
    // move() and pos() both count from the frame's corner, so the place compares exactly whatever
    // the frame's size.
    EXPECT_EQ(second, QPoint(30, 40));
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
