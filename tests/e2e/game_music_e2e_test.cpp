// The built program playing a folder of game music, one song of each kind, on a session bus of
// the test's own: each song plays in turn, a damaged one gives way, and MPRIS names each by
// its own title where the file has one, else by its file's name.
#include "GameSongWriter.h"
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString playerctl(const PrivateBus& bus, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=zuvola")} + args);
    if (!p.waitForFinished(15000))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(GameMusicEndToEnd, AFolderOfEveryKindPlaysEachWithItsTitle)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QTemporaryDir songs;
    struct Song
    {
        SongFormat format;
        const char* name;
        QByteArray title; // as written in the file
        QString heard;    // as MPRIS says it
    };
    const Song kinds[] = {
        {SongFormat::Smf, "opening.mid", "\x83\x5E\x83\x43\x83\x67\x83\x8B",
         QStringLiteral("タイトル")},
        {SongFormat::Xmi, "tahoe.xmi", "Lake Tahoe", QStringLiteral("Lake Tahoe")},
        {SongFormat::Mus, "d_e1m1.mus", "", QStringLiteral("d_e1m1")},
        {SongFormat::Hmp, "game01.hmp", "", QStringLiteral("game01")},
        {SongFormat::Hmi, "level2.hmi", "", QStringLiteral("level2")},
        {SongFormat::Mids, "stream.mds", "Überfahrt", QStringLiteral("Überfahrt")},
    };
    QSet<QString> expected;
    for (const Song& s : kinds) {
        Piece piece;
        piece.notes = {{0, 400, 60, 100, 19}, {500, 400, 67, 100, 19}};
        piece.endMs = 1000;
        piece.title = s.title;
        ASSERT_TRUE(writeFile(songs.path() + QLatin1Char('/') + QLatin1String(s.name),
                              writePiece(piece, s.format)));
        expected << s.heard;
    }
    // A damaged one among them: refused, and the chain goes on.
    QByteArray damaged = writePiece(Piece{{{0, 400}}, {}, 1000, "damaged"}, SongFormat::Hmp);
    damaged[0x308 + 4] = char(0xFF);
    damaged[0x308 + 7] = char(0x7F); // a track of 2 GB
    ASSERT_TRUE(writeFile(songs.path() + QStringLiteral("/broken.hmp"), damaged));

    ProgramRun run(nullptr, "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\General]\n"
                            "\"AutoRun\"=\"1\"\n\"IsDir\"=\"1\"\n\"SUBDir\"=\"0\"\n\"DirName\"=\"" +
                                songs.path().toUtf8() + "\"\n");
    run.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ASSERT_TRUE(run.start());
    QSet<QString> seen;
    QElapsedTimer clock;
    clock.start();
    // Random picks of one-second songs: every one of them comes within a couple of minutes.
    while (seen != expected && clock.elapsed() < 150000) {
        const QString title =
            playerctl(bus, {QStringLiteral("metadata"), QStringLiteral("xesam:title")});
        if (!title.isEmpty()) {
            EXPECT_TRUE(expected.contains(title)) << title.toStdString();
            seen << title;
        }
        TestApp::processFor(150);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(playerctl(bus, {QStringLiteral("status")}), QStringLiteral("Playing"));
    EXPECT_TRUE(run.endsCleanly());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
