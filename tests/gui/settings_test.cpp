// The settings in the store: what a start reads, what a close writes.
#include "MainWindowFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <functional>
#include <sys/stat.h>

namespace {

// Starts the main window on a store written as registry text and checks what it loads, then closes
// it and checks what it saved. recreate() takes the store's text, put together from the section
// headers here and value lines. stored() resets the store object before reading, so a check looks
// at the store afresh. The failure tests take a row of kUnwritable, call its make() before closing
// and its put() afterwards, and yesNoAnswer decides whether a failed save keeps the window open.
const QByteArray kGeneral = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n";
// A header ends with a newline and applies to the value lines after it, up to the next header. The
// path must agree with the one stored() builds.
const QByteArray kList = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n";
const QByteArray kWindow = "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\Window]\n";
// Shown for an entry within the count that has no value. It is compared letter for letter, so the
// odd spelling has to stay.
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
        // The stored bytes include a closing NUL, so the text is cut there. "(none)" keeps a
        // missing value apart from one stored as empty text.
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
    // With nothing stored, the window stays where its description puts it.
    EXPECT_EQ(window->pos(), QPoint(80, 268));
    for (QCheckBox* box : {window->AutoRun, window->Iconic, window->IsDir, window->SubDIR})
        EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(window->DirName->text().isEmpty());
    EXPECT_EQ(window->ListBox->count(), 0);
    EXPECT_TRUE(window->ListBox->isEnabled()) << "list mode";
    RegistryStore::resetCurrentUser();
    // Starting creates the program's key, but the General section is not there until something is
    // saved.
    EXPECT_TRUE(RegistryStore::currentUser().keyExists("Software\\Mirokuza\\Zuvola"));
    EXPECT_FALSE(RegistryStore::currentUser().keyExists("Software\\Mirokuza\\Zuvola\\General"));
}

TEST_F(SettingsTest, FileCountTexts)
{
    struct Case
    {
        // Put into the store as it stands, quotes included, so a row can also give another
        // notation. Null leaves the value out altogether.
        const char* count;
        QStringList expected;
    };
    // A count of 3 reads FILE0 to FILE2, with the placeholder for the missing FILE1. "$2" and
    // "0x2" are read as hexadecimal and a leading blank is allowed, but a trailing blank makes the
    // text no number, which counts as 0. "hex(1):" is a text value without a single byte.
    const Case cases[] = {
        {"\"3\"", {"zero", kUnknown, "two"}},
        // No further than the last entry stored, whatever the count says.
        {"\"5\"", {"zero", kUnknown, "two", "three"}},
        {"\"2000000000\"", {"zero", kUnknown, "two", "three"}},
        {"\"$7FFFFFFF\"", {"zero", kUnknown, "two", "three"}},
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
        // "FILE09" must not pass for entry 9. If it did, the last entry would be 9, and a count of
        // 5 would add a placeholder for FILE4.
        QByteArray list = kList + "\"FILE0\"=\"zero\"\n\"FILE2\"=\"two\"\n\"FILE3\"=\"three\"\n"
                                  "\"FILE09\"=\"not an entry's name\"\n";
        if (c.count)
            list += QByteArray("\"FileCount\"=") + c.count + "\n";
        recreate(list);
        EXPECT_EQ(entries(), c.expected);
        // A count that cannot be read gives an empty list without any message.
        EXPECT_TRUE(boxes().empty());
    }
    // The placeholder is written back as an ordinary entry.
    recreate(kList + "\"FileCount\"=\"2\"\n\"FILE1\"=\"one\"\n");
    // FILE0 is missing while the count is 2, so the list holds the placeholder and "one" when it
    // is saved.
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
    // The text is read as a number and anything but 0 is true. Words are not numbers, so even
    // "true" gives false.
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
    // Five old entries and a foreign value, so the save has something to overwrite and something
    // to leave alone.
    recreate(kList + "\"FileCount\"=\"5\"\n\"FILE0\"=\"a\"\n\"FILE1\"=\"b\"\n\"FILE2\"=\"c\"\n"
                     "\"FILE3\"=\"d\"\n\"FILE4\"=\"e\"\n\"Other\"=\"kept\"\n");
    // An empty entry counts like any other and is saved as empty text.
    setList({QStringLiteral("/new/0.mid"), QString()});
    window->IsDir->setChecked(true);
    window->SubDIR->setChecked(true);
    window->AutoRun->setChecked(false);
    window->DirName->setText(QStringLiteral("/音楽/曲"));
    closeWindow();
    EXPECT_EQ(storedText("List", "FileCount"), QStringLiteral("2"));
    EXPECT_EQ(storedText("List", "FILE0"), QStringLiteral("/new/0.mid"));
    EXPECT_EQ(storedText("List", "FILE1"), QString());
    // FILE2 to FILE4 keep their old values. They do not come back, because the next start stops at
    // the new count of 2.
    EXPECT_EQ(storedText("List", "FILE2"), QStringLiteral("c"));
    EXPECT_EQ(storedText("List", "FILE4"), QStringLiteral("e"));
    EXPECT_EQ(storedText("List", "Other"), QStringLiteral("kept"));
    EXPECT_EQ(storedText("General", "IsDir"), QStringLiteral("1"));
    EXPECT_EQ(storedText("General", "SUBDir"), QStringLiteral("1"));
    // An unchecked box is written as "0", not left out.
    EXPECT_EQ(storedText("General", "AutoRun"), QStringLiteral("0"));
    EXPECT_EQ(storedText("General", "DirName"), QStringLiteral("/音楽/曲"));
    EXPECT_EQ(stored("General", "DirName")->type, uint32_t(REG_SZ));
    // The next start reads two entries, the empty one as empty.
    window.reset();
    // The old window goes first and the store object is reset, so the new window starts from what
    // the close wrote.
    RegistryStore::resetCurrentUser();
    window = std::make_unique<TZUVOLAMAIN>();
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("/new/0.mid"), QString()}));
    EXPECT_TRUE(window->IsDir->isChecked());
    EXPECT_FALSE(window->ListBox->isEnabled()) << "the mode rules ran";
}

TEST_F(SettingsTest, WrongTypeEndsTheLoadWithItsMessage)
{
    // AutoRun is a number here where text is expected. The load stops at it, so the values after
    // it have no effect although they are well formed.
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
    // No song was opened or played, although AutoRun held 1 and the list had an entry.
    EXPECT_EQ(script.opens + script.plays, 0);
}

TEST_F(SettingsTest, ExpandableTextIsTakenLiterally)
{
    // "%HOME%/曲" as REG_EXPAND_SZ bytes.
    QByteArray bytes = QByteArray("%HOME%/曲").append('\0');
    QByteArray hex;
    // Writes each byte as two hex digits with commas between, so "%HOME%" becomes
    // 25,48,4f,4d,45,25. The cast to uchar keeps the bytes of 曲 from turning negative, and the
    // padding turns the closing NUL into "00".
    for (char ch : bytes)
        hex +=
            (hex.isEmpty() ? "" : ",") + QByteArray::number(uchar(ch), 16).rightJustified(2, '0');
    recreate(kGeneral + "\"DirName\"=hex(2):" + hex + "\n");
    // The variable's name stays in the text, whatever HOME holds.
    EXPECT_EQ(window->DirName->text(), QStringLiteral("%HOME%/曲"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(SettingsTest, WindowPlaceIsReadAndWrittenBack)
{
    // Never shown: the place read is the place written.
    recreate(kWindow + "\"Top\"=\"123\"\n\"Left\"=\"45\"\n");
    // Top is y and Left is x, so the stored 123 and 45 come out as (45, 123).
    EXPECT_EQ(window->pos(), QPoint(45, 123));
    // Closing saves even though the window was never shown.
    window->close();
    EXPECT_EQ(storedText("Window", "Top"), QStringLiteral("123"));
    EXPECT_EQ(storedText("Window", "Left"), QStringLiteral("45"));
    // Shown: a place on a screen is kept, one beyond every screen gives way to the centre.
    recreate(kWindow + "\"Top\"=\"100\"\n\"Left\"=\"50\"\n");
    window->show();
    EXPECT_EQ(window->pos(), QPoint(50, 100));
    // Far above and to the right of any screen, so showing the window has to move it.
    recreate(kWindow + "\"Top\"=\"-5000\"\n\"Left\"=\"9000\"\n");
    window->show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry().center()));
    // Two pixels are allowed for rounding when the sizes are halved.
    EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 2);
}

// Ways a store cannot be written, each undone by put().
struct Unwritable
{
    const char* name;
    // make spoils the store and put mends it. Both get the same two paths and use what they need.
    std::function<void(const QString&folder, const QString&file)> make, put;
    // Chooses which of the two paths the error message must contain.
    const char* blamed; // "folder" or "file"
};

// Later tests pick rows 0 and 2 by index, so the order matters. Root is not bound by these mode
// bits, so the two read-only rows need the tests to run as an ordinary user.
const Unwritable kUnwritable[] = {
    {"a file where the folder should be",
     [](const QString& folder, const QString& file) {
         // The store is moved beside the folder first, since removing the folder would take it
         // along. A plain file then takes the folder's name.
         QFile::rename(file, folder + QStringLiteral(".aside"));
         QDir(folder).removeRecursively();
         QFile blocker(folder);
         // Opening for writing creates the file; it is closed when blocker goes out of scope.
         ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
     },
     [](const QString& folder, const QString& file) {
         // The blocking file must go before a folder can have its name, and the folder must exist
         // before the store can move back in.
         QFile::remove(folder);
         QDir().mkpath(folder);
         QFile::rename(folder + QStringLiteral(".aside"), file);
     },
     "folder"},
    {"the store file made read-only",
     [](const QString&, const QString& file) { ::chmod(QFile::encodeName(file), 0444); },
     [](const QString&, const QString& file) { ::chmod(QFile::encodeName(file), 0600); }, "file"},
    {"the store's folder made read-only",
     [](const QString& folder, const QString&) { ::chmod(QFile::encodeName(folder), 0555); },
     [](const QString& folder, const QString&) { ::chmod(QFile::encodeName(folder), 0700); },
     "folder"},
};

// A file that cannot be opened gives the same result as an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(SettingsTest, FailedSaveSaysWhyAndAsksWhetherToEndWithoutSaving)
{
    const QString file = RegistryStore::defaultPath();
    // Takes everything before the last slash: "/a/b/store" gives "/a/b".
    const QString folder = file.section(QLatin1Char('/'), 0, -2);
    for (const Unwritable& row : kUnwritable) {
        SCOPED_TRACE(row.name);
        recreate(kGeneral + "\"DirName\"=\"/kept\"\n");
        window->DirName->setText(QStringLiteral("/changed"));
        // Read before make(), which may move the file away or close its folder.
        const QByteArray before = fileBytes(file);
        row.make(folder, file);
        // Taken after make() and compared after the failed save, to show that saving does not
        // change the mode to get its way.
        struct stat was;
        ::stat(QFile::encodeName(folder), &was);
        window->show();
        // Drops any earlier boxes, so the counts below belong to the two closes.
        boxes().clear();
        TestApp::get().yesNoAnswer = IDNO; // stay
        EXPECT_FALSE(window->close());
        ASSERT_EQ(boxes().size(), 1u);
        const QString text = boxes()[0].text;
        // In each of the three ways the save stops at 'Top', and a single box tells of it.
        EXPECT_TRUE(text.startsWith(QStringLiteral("'Top' の設定に失敗しました: ")));
        EXPECT_TRUE(
            text.contains(QString::fromUtf8(row.blamed) == QLatin1String("file") ? file : folder))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("設定を保存しないで終了しますか？")));
        EXPECT_EQ(boxes()[0].flags, unsigned(MB_YESNO | MB_ICONSTOP));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->HasIcons());
        struct stat now;
        ::stat(QFile::encodeName(folder), &now);
        EXPECT_EQ(now.st_mode, was.st_mode) << "the folder's mode is the user's";
        // "Yes" ends the program and leaves the store as it was.
        TestApp::get().yesNoAnswer = IDYES;
        // The second close tries to save again, so the question comes a second time before the
        // answer lets the window go.
        EXPECT_TRUE(window->close());
        EXPECT_EQ(boxes().size(), 2u);
        // Mended before the comparison, as in the first row the store is still lying aside.
        row.put(folder, file);
        EXPECT_EQ(fileBytes(file), before);
    }
    // TestApp is shared with the tests that follow, so the answer must not stay at yes.
    TestApp::get().yesNoAnswer = IDNO;
}

TEST_F(SettingsTest, SaveSucceedsOnceTheStoreCanBeWrittenAgain)
{
    const QString file = RegistryStore::defaultPath();
    const QString folder = file.section(QLatin1Char('/'), 0, -2);
    const Unwritable& row = kUnwritable[0];
    recreate(kGeneral + "\"DirName\"=\"/kept\"\n");
    window->DirName->setText(QStringLiteral("/changed"));
    row.make(folder, file);
    window->show();
    // Refused because the question is answered with no; the changed text stays in the window.
    EXPECT_FALSE(window->close());
    row.put(folder, file);
    // The same window saves this time, so a failed attempt does not stop later ones.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(storedText("General", "DirName"), QStringLiteral("/changed"));
}

TEST_F(SettingsTest, FirstStartWithAFolderThatCannotBeWrittenLoadsTheDefaults)
{
    const QString folder = RegistryStore::defaultPath().section(QLatin1Char('/'), 0, -2);
    writeStore({});
    // The folder has to exist, or there would be nothing to take the write permission from.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder), 0555);
    window = std::make_unique<TZUVOLAMAIN>();
    // The start says nothing about the folder; the message comes only when the close tries to
    // save. The text after << is evaluated only on failure, so boxes()[0] is not touched when
    // there is no box.
    EXPECT_TRUE(boxes().empty()) << boxes()[0].text.toStdString();
    EXPECT_EQ(window->ListBox->count(), 0);
    EXPECT_TRUE(window->ListBox->isEnabled()) << "the load ran to its end";
    window->show();
    EXPECT_FALSE(window->close());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].text.contains(folder));
    ::chmod(QFile::encodeName(folder), 0700);
}

TEST_F(SettingsTest, AutoRunPlaysAtStart)
{
    const QString song = touch(QStringLiteral("a.mid"));
    // The list holds a file that exists, and playing begins while the window is being created,
    // with no click.
    recreate(kGeneral + "\"AutoRun\"=\"1\"\n" + kList + "\"FileCount\"=\"1\"\n\"FILE0\"=\"" +
             song.toUtf8() + "\"\n");
    EXPECT_TRUE(window->Playing());
    EXPECT_EQ(QString::fromUtf8(script.openPath), song);
    // With nothing to play, a message that says so; the window is created all the same.
    recreate(kGeneral + "\"AutoRun\"=\"1\"\n");
    EXPECT_FALSE(window->Playing());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("演奏するファイルのリストが空です。「追加」で mid "
                                              "ファイルをリストに加えてください."));
}

TEST_F(SettingsTest, SessionEndSavesLikeClosing)
{
    window->show();
    window->DirName->setText(QStringLiteral("/at/logout"));
    // The end of a session reaches the window through the main form. It is unset again right after
    // the signal, so the application does not keep a pointer to a window the test owns.
    TestApp::get().app().setMainForm(window.get());
    emit TestApp::get().app().sessionEnding();
    TestApp::get().app().setMainForm(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(storedText("General", "DirName"), QStringLiteral("/at/logout"));
}

TEST_F(SettingsTest, SessionEndWithAStoreThatCannotBeWrittenEndsWithoutAQuestion)
{
    const QString file = RegistryStore::defaultPath();
    const QString folder = file.section(QLatin1Char('/'), 0, -2);
    // Row 2 is the read-only folder. It leaves the store file in place but makes saving fail.
    const Unwritable& row = kUnwritable[2];
    recreate(kGeneral + "\"DirName\"=\"/kept\"\n");
    row.make(folder, file);
    window->show();
    TestApp::get().app().setMainForm(window.get());
    // The same failure on an ordinary close would ask and could keep the window open; here the
    // window closes without a box and the change is given up.
    emit TestApp::get().app().sessionEnding();
    TestApp::get().app().setMainForm(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes().empty()) << "nobody is there to answer";
    // Makes the folder writable again for whatever uses it next.
    row.put(folder, file);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
