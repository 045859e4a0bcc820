// Choosing songs: repeat, the folder scan and the list, on the real main window.
#include "MainWindowFixture.h"

#include <QSet>
#include <unistd.h>

namespace {

// Drives TakeFileName on the real window through its widgets and checks two results: the
// candidates left as items of the BGM combo box, and its edit text, which is the song picked.
// Folder-mode tests create files below songs and mostly go through scan, which sets the widgets,
// picks once and hands back the items. List-mode tests fill the list with setList and call
// TakeFileName themselves. A pick without candidates throws EStringListError, and a checked repeat
// box with a song in the edit text skips gathering altogether.
class SongSelectionTest : public MainWindowFixture
{
protected:
    // Runs the pick in folder mode over folder and returns the candidates it gathered.
    QStringList scan(const QString& folder, bool subfolders)
    {
        window->IsDir->setChecked(true);
        window->SubDIR->setChecked(subfolders);
        window->DirName->setText(folder);
        // Emptied first, because with repeat checked a song left in the edit text would be kept
        // and nothing would be scanned.
        window->BGM->setEditText(QString());
        window->TakeFileName();
        return bgmItems();
    }
    // Drops order and duplicates: comparisons through it tell which paths were found, not their
    // sequence or whether one was listed twice.
    QSet<QString> set(const QStringList& l) { return QSet<QString>(l.begin(), l.end()); }
    QString at(const QString& relative) { return songs.path() + QLatin1Char('/') + relative; }
};

TEST_F(SongSelectionTest, ExtensionRuleTakesNamesOnly)
{
    // "mid" and "xmi" have no dot and "a.mid.bak" ends in something else, so none of them counts.
    // "x.mid" is a folder, yet its name alone makes it a candidate; the song inside stays out
    // because subfolders are off.
    for (const char* name :
         {"a.mid", "B.MID", "c.Mid", "d.midi", "e.rmi", "mid", "a.mid.bak", "x.mid/inside.mid",
          "f.xmi", "g.MUS", "h.hmp", "i.hmi", "j.mds", "k.wav", "xmi"})
        touch(QString::fromUtf8(name));
    const QStringList found = scan(songs.path(), false);
    // Song files of every kind the player plays, by their names.
    EXPECT_EQ(set(found), (QSet<QString>{at("a.mid"), at("B.MID"), at("c.Mid"), at("d.midi"),
                                         at("e.rmi"), at("x.mid"), at("f.xmi"), at("g.MUS"),
                                         at("h.hmp"), at("i.hmi"), at("j.mds")}));
    // Which candidate gets picked is not fixed, so only membership can be checked.
    EXPECT_TRUE(found.contains(window->BGM->currentText()));
}

TEST_F(SongSelectionTest, FolderWithOrWithoutTrailingSlashGivesTheSameTexts)
{
    touch(QStringLiteral("a.mid"));
    EXPECT_EQ(scan(songs.path(), false), QStringList{at("a.mid")});
    EXPECT_EQ(scan(songs.path() + QLatin1Char('/'), false), QStringList{at("a.mid")});
    // A slash is added only where the text does not end in one: an empty name becomes "/", while
    // "/a//" keeps both of its slashes.
    EXPECT_EQ(TZUVOLAMAIN::WithTrailingBackslash(QString()), QStringLiteral("/"));
    EXPECT_EQ(TZUVOLAMAIN::WithTrailingBackslash(QStringLiteral("/a//")), QStringLiteral("/a//"));
}

TEST_F(SongSelectionTest, SubfoldersAreWalkedDepthFirstAfterTheirOwnEntry)
{
    for (const char* name : {"a.mid", "Sub.mid/s1.mid", "Sub.mid/deep/s2.mid", "z.mid"})
        touch(QString::fromUtf8(name));
    const QStringList with = scan(songs.path(), true);
    EXPECT_EQ(set(with), (QSet<QString>{at("a.mid"), at("Sub.mid"), at("Sub.mid/s1.mid"),
                                        at("Sub.mid/deep/s2.mid"), at("z.mid")}));
    // The folder's own songs come right after its entry, before the next entry of the parent.
    const qsizetype sub = with.indexOf(at("Sub.mid"));
    // value() gives an empty string past the end, so a short list fails the comparison instead of
    // reading out of bounds. The set leaves the order of the two songs open.
    const QSet<QString> inside{with.value(sub + 1), with.value(sub + 2)};
    EXPECT_EQ(inside, (QSet<QString>{at("Sub.mid/s1.mid"), at("Sub.mid/deep/s2.mid")}));
    EXPECT_EQ(set(scan(songs.path(), false)),
              (QSet<QString>{at("a.mid"), at("Sub.mid"), at("z.mid")}));
}

TEST_F(SongSelectionTest, HiddenAndLinkedFoldersAreNotEntered)
{
    touch(QStringLiteral("top.mid"));
    touch(QStringLiteral(".hidden/h.mid"));
    touch(QStringLiteral("..x/x.mid"));
    touch(QStringLiteral("elsewhere/e.mid"));
    // The link's target lies outside songs, so o.mid can only be found by following the link.
    QTemporaryDir outside;
    QFile(outside.path() + QStringLiteral("/o.mid")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(at("link")).constData()),
              0);
    // e.mid shows that the walk did enter ordinary subfolders, so the absence of the others is not
    // just a scan that stayed at the top.
    EXPECT_EQ(set(scan(songs.path(), true)), (QSet<QString>{at("top.mid"), at("elsewhere/e.mid")}));
}

TEST_F(SongSelectionTest, NoCandidateSaysWhyAndWhatToDo)
{
    const QString choose = QStringLiteral("mid ファイルのあるディレクトリを指定してください");
    struct Case
    {
        const char* what;
        bool folderMode;
        QString folder;
        QString message;
    };
    const Case cases[] = {
        {"empty folder name", true, QString(),
         QStringLiteral("ディレクトリが指定されていません。") + choose},
        {"missing folder", true, at("missing"),
         QStringLiteral("ディレクトリ ") + at("missing") + QStringLiteral(" がありません。") +
             choose},
        {"folder without songs", true, songs.path(),
         QStringLiteral("ディレクトリ ") + songs.path() +
             QStringLiteral(" には mid ファイルがありません。その中のディレクトリも探すときは、"
                            "「サブディレクトリの中も検索する」をチェックしてください")},
        {"empty list", false, QString(),
         QStringLiteral("演奏するファイルのリストが空です。「追加」で mid "
                        "ファイルをリストに加えてください")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->IsDir->setChecked(c.folderMode);
        window->DirName->setText(c.folder);
        setList({});
        window->BGM->clear();
        // Recognizable leftovers, to tell what a failed pick replaces from what it leaves alone.
        window->BGM->addItems({QStringLiteral("old item")});
        window->BGM->setEditText(QStringLiteral("old text"));
        try {
            window->TakeFileName();
            ADD_FAILURE() << "no error";
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // In both modes the song chosen before survives a failed pick.
        EXPECT_EQ(window->BGM->currentText(), QStringLiteral("old text"));
        // Folder mode fails before it touches the items; list mode has already replaced them.
        EXPECT_EQ(bgmItems(), c.folderMode ? QStringList{"old item"} : QStringList{});
    }
}

TEST_F(SongSelectionTest, ListEntriesAreTakenAsTheyStand)
{
    const QStringList list{QStringLiteral("/no/such.mid"), QStringLiteral("not a path"),
                           QStringLiteral("/no/such.mid")};
    setList(list);
    QSet<QString> picked;
    // Enough draws to meet both texts: if the three entries are equally likely, "not a path" is
    // missed 60 times with a chance of (2/3)^60, about 3 in 10^11.
    for (int i = 0; i < 60; ++i) {
        window->BGM->setEditText(QString());
        window->TakeFileName();
        // The doubled entry stays doubled, and neither a missing file nor a text that is no path
        // is dropped.
        EXPECT_EQ(bgmItems(), list);
        picked << window->BGM->currentText();
    }
    EXPECT_EQ(picked, (QSet<QString>{list[0], list[1]}));
    setList({QStringLiteral("/only.mid")});
    window->TakeFileName();
    EXPECT_EQ(window->BGM->currentText(), QStringLiteral("/only.mid"));
    EXPECT_EQ(bgmItems(), QStringList{QStringLiteral("/only.mid")});
}

TEST_F(SongSelectionTest, RepeatKeepsTheSongAndDoesNotScan)
{
    window->RPCHK->setChecked(true);
    window->IsDir->setChecked(true);
    window->DirName->setText(at("missing")); // a scan would fail
    window->BGM->addItems({QStringLiteral("x")});
    window->BGM->setEditText(QStringLiteral("/current.mid"));
    EXPECT_NO_THROW(window->TakeFileName());
    EXPECT_EQ(window->BGM->currentText(), QStringLiteral("/current.mid"));
    EXPECT_EQ(bgmItems(), QStringList{QStringLiteral("x")});
    // With nothing in the combo box, repeat picks as usual.
    touch(QStringLiteral("a.mid"));
    // Repeat is still checked here; only the empty edit text lets the scan run, and the folder's
    // single song makes the pick certain.
    window->DirName->setText(songs.path());
    window->BGM->setEditText(QString());
    window->TakeFileName();
    EXPECT_EQ(window->BGM->currentText(), at("a.mid"));
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
