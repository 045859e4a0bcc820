// The settings in the store: what a start reads, what a close writes.
#include "MainWindowFixture.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

const QByteArray kGeneral = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n";
const QByteArray kList = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n";
const QByteArray kWindow = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\Window]\n";
const QString kUnknown = QStringLiteral("- unknown error!! plaez delete this -");

class SettingsTest : public MainWindowFixture
{
protected:
    std::optional<RegValue> stored(const char* section, const char* name)
    {
        RegistryStore::resetCurrentUser();
        return RegistryStore::currentUser().value(
            QByteArray("Software\\Mirokuza\\Zuvola\\") + section, name);
    }
    QString storedText(const char* section, const char* name)
    {
        const auto v = stored(section, name);
        return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0')))
                 : QStringLiteral("(none)");
    }
    void closeWindow()
    {
        window->show();
        window->close();
    }
};

TEST_F(SettingsTest, FirstStartKeepsTheDescriptionAndLeavesTheKey)
{
    EXPECT_EQ(window->pos(), QPoint(80, 268));
    for (QCheckBox* box : {window->AutoRun, window->Iconic, window->IsDir, window->SubDIR})
        EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(window->DirName->text().isEmpty());
    EXPECT_EQ(window->ListBox->count(), 0);
    EXPECT_TRUE(window->ListBox->isEnabled()) << "list mode";
    RegistryStore::resetCurrentUser();
    EXPECT_TRUE(RegistryStore::currentUser().keyExists("Software\\Mirokuza\\Zuvola"));
    EXPECT_FALSE(RegistryStore::currentUser().keyExists("Software\\Mirokuza\\Zuvola\\General"));
}

TEST_F(SettingsTest, FileCountTexts)
{
    struct Case
    {
        const char* count;
        QStringList expected;
    };
    const Case cases[] = {
        {"\"3\"", {"zero", kUnknown, "two"}},
        {"\" 2\"", {"zero", kUnknown}},
        {"\"$2\"", {"zero", kUnknown}},
        {"\"0x2\"", {"zero", kUnknown}},
        {nullptr, {}},
        {"\"\"", {}},
        {"\"abc\"", {}},
        {"\"2 \"", {}},
        {"\"0\"", {}},
        {"\"-2\"", {}},
        {"hex(1):", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count ? c.count : "missing");
        QByteArray list = kList + "\"FILE0\"=\"zero\"\n\"FILE2\"=\"two\"\n\"FILE3\"=\"three\"\n";
        if (c.count)
            list += QByteArray("\"FileCount\"=") + c.count + "\n";
        recreate(list);
        EXPECT_EQ(entries(), c.expected);
        EXPECT_TRUE(boxes().empty());
    }
    // The placeholder is written back as an ordinary entry.
    recreate(kList + "\"FileCount\"=\"2\"\n\"FILE1\"=\"one\"\n");
    closeWindow();
    EXPECT_EQ(storedText("List", "FILE0"), kUnknown);
}

TEST_F(SettingsTest, BooleanTexts)
{
    struct Case
    {
        const char* text;
        bool checked;
    };
    const Case cases[] = {{"1", true}, {"2", true},    {"-1", true},   {"0", false},
                          {"", false}, {"yes", false}, {"true", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        recreate(kGeneral + "\"SUBDir\"=\"" + c.text + "\"\n\"Iconic\"=\"" + c.text + "\"\n");
        EXPECT_EQ(window->SubDIR->isChecked(), c.checked);
        EXPECT_EQ(window->Iconic->isChecked(), c.checked);
    }
}

TEST_F(SettingsTest, SaveWritesEverythingAndLeavesOldEntriesBeyondTheCount)
{
    recreate(kList + "\"FileCount\"=\"5\"\n\"FILE0\"=\"a\"\n\"FILE1\"=\"b\"\n\"FILE2\"=\"c\"\n"
                     "\"FILE3\"=\"d\"\n\"FILE4\"=\"e\"\n\"Other\"=\"kept\"\n");
    setList({QStringLiteral("/new/0.mid"), QString()});
    window->IsDir->setChecked(true);
    window->SubDIR->setChecked(true);
    window->AutoRun->setChecked(false);
    window->DirName->setText(QStringLiteral("/音楽/曲"));
    closeWindow();
    EXPECT_EQ(storedText("List", "FileCount"), QStringLiteral("2"));
    EXPECT_EQ(storedText("List", "FILE0"), QStringLiteral("/new/0.mid"));
    EXPECT_EQ(storedText("List", "FILE1"), QString());
    EXPECT_EQ(storedText("List", "FILE2"), QStringLiteral("c"));
    EXPECT_EQ(storedText("List", "FILE4"), QStringLiteral("e"));
    EXPECT_EQ(storedText("List", "Other"), QStringLiteral("kept"));
    EXPECT_EQ(storedText("General", "IsDir"), QStringLiteral("1"));
    EXPECT_EQ(storedText("General", "SUBDir"), QStringLiteral("1"));
    EXPECT_EQ(storedText("General", "AutoRun"), QStringLiteral("0"));
    EXPECT_EQ(storedText("General", "DirName"), QStringLiteral("/音楽/曲"));
    EXPECT_EQ(stored("General", "DirName")->type, uint32_t(REG_SZ));
    // The next start reads two entries, the empty one as empty.
    window.reset();
    RegistryStore::resetCurrentUser();
    window = std::make_unique<TZUVOLAMAIN>();
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("/new/0.mid"), QString()}));
    EXPECT_TRUE(window->IsDir->isChecked());
    EXPECT_FALSE(window->ListBox->isEnabled()) << "the mode rules ran";
}

TEST_F(SettingsTest, WrongTypeEndsTheLoadWithItsMessage)
{
    recreate(kGeneral +
             "\"AutoRun\"=dword:00000001\n\"Iconic\"=\"1\"\n\"IsDir\"=\"1\"\n"
             "\"SUBDir\"=\"1\"\n\"DirName\"=\"/music\"\n" +
             kList + "\"FileCount\"=\"1\"\n\"FILE0\"=\"/a.mid\"\n");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("'AutoRun' のデータ型が不正です."));
    EXPECT_EQ(boxes()[0].flags, unsigned(MB_OK | MB_ICONSTOP));
    for (QCheckBox* box : {window->AutoRun, window->Iconic, window->IsDir, window->SubDIR})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_TRUE(window->DirName->text().isEmpty());
    EXPECT_EQ(window->ListBox->count(), 0);
    // The mode rules did not run: both sources' controls stay as the description has them.
    EXPECT_TRUE(window->DirName->isEnabled() && window->ListBox->isEnabled());
    EXPECT_EQ(script.opens + script.plays, 0);
}

TEST_F(SettingsTest, ExpandableTextIsTakenLiterally)
{
    // "%HOME%/曲" as REG_EXPAND_SZ bytes.
    QByteArray bytes = QByteArray("%HOME%/曲").append('\0');
    QByteArray hex;
    for (char ch : bytes)
        hex +=
            (hex.isEmpty() ? "" : ",") + QByteArray::number(uchar(ch), 16).rightJustified(2, '0');
    recreate(kGeneral + "\"DirName\"=hex(2):" + hex + "\n");
    EXPECT_EQ(window->DirName->text(), QStringLiteral("%HOME%/曲"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(SettingsTest, WindowPlaceIsReadAndWrittenBack)
{
    // Never shown: the place read is the place written.
    recreate(kWindow + "\"Top\"=\"123\"\n\"Left\"=\"45\"\n");
    EXPECT_EQ(window->pos(), QPoint(45, 123));
    window->close();
    EXPECT_EQ(storedText("Window", "Top"), QStringLiteral("123"));
    EXPECT_EQ(storedText("Window", "Left"), QStringLiteral("45"));
    // Shown: a place on a screen is kept, one beyond every screen gives way to the centre.
    recreate(kWindow + "\"Top\"=\"100\"\n\"Left\"=\"50\"\n");
    window->show();
    EXPECT_EQ(window->pos(), QPoint(50, 100));
    recreate(kWindow + "\"Top\"=\"-5000\"\n\"Left\"=\"9000\"\n");
    window->show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry().center()));
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 2);
}

TEST_F(SettingsTest, FailedSaveIsReportedAndClosingCanBeTriedAgain)
{
    recreate(kGeneral + "\"DirName\"=\"/kept\"\n");
    window->DirName->setText(QStringLiteral("/changed"));
    // A file where the store's folder should be: nothing can be written.
    const QString folder = RegistryStore::defaultPath().section(QLatin1Char('/'), 0, -2);
    QFile::rename(RegistryStore::defaultPath(), folder + QStringLiteral(".aside"));
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    window->show();
    EXPECT_FALSE(window->close());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("'Top' の設定に失敗しました."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->HasIcons());
    // Put right, the next close saves.
    QFile::remove(folder);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(storedText("General", "DirName"), QStringLiteral("/changed"));
}

TEST_F(SettingsTest, AutoRunPlaysAtStart)
{
    const QString song = touch(QStringLiteral("a.mid"));
    recreate(kGeneral + "\"AutoRun\"=\"1\"\n" + kList + "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
             song.toUtf8() + "\"\n");
    EXPECT_TRUE(window->Playing());
    EXPECT_EQ(QString::fromUtf8(script.openPath), song);
    // With nothing to play, the list-index message; the window is created all the same.
    recreate(kGeneral + "\"AutoRun\"=\"1\"\n");
    EXPECT_FALSE(window->Playing());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("リストのインデックスが範囲を超えています (0)"));
}

TEST_F(SettingsTest, SessionEndSavesLikeClosing)
{
    window->show();
    window->DirName->setText(QStringLiteral("/at/logout"));
    TestApp::get().app().setMainForm(window.get());
    emit TestApp::get().app().sessionEnding();
    TestApp::get().app().setMainForm(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(storedText("General", "DirName"), QStringLiteral("/at/logout"));
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
