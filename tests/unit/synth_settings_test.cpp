// Where the SoundFonts offered for choice are looked for.
#include "SynthSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Installed SoundFonts are found in each XDG data folder, the user's first, under sounds/sf2,
// sounds/sf3 and soundfonts; a file reached twice is offered once.
TEST(SynthSettings, SoundFontsAreFoundInEveryDataFolder)
{
    QTemporaryDir home, system;
    // ASSERT_TRUE cannot be used in this lambda, because it returns a value and a fatal assertion
    // needs a void function.
    const auto make = [](const QString& path) {
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QFile::encodeName(path);
    };
    const QByteArray mine = make(home.path() + QStringLiteral("/sounds/sf2/Mine.sf2"));
    const QByteArray arch = make(system.path() + QStringLiteral("/soundfonts/Arch.sf2"));
    const QByteArray three = make(system.path() + QStringLiteral("/sounds/sf3/Three.sf3"));
    make(system.path() + QStringLiteral("/soundfonts/notes.txt"));
    // QFile::link does not create the folder that is to hold the link, so it must exist first.
    QDir().mkpath(system.path() + QStringLiteral("/sounds/sf2"));
    // One file now has two paths. The test expects the link under sounds/sf2 to be kept, as that
    // folder comes before soundfonts, and the file's own path to be dropped.
    ASSERT_TRUE(QFile::link(QString::fromUtf8(arch),
                            system.path() + QStringLiteral("/sounds/sf2/Arch.sf2")));
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_DIRS", "relative/is/ignored:" + system.path().toUtf8());
    const QList<QByteArray> found = SynthSettings::installedSoundFonts();
    // This comes before the assertions because a failed ASSERT_GE returns at once and would leave
    // the temporary folders set for later tests.
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);

    // A minimum, not an exact count: further entries may follow the three compared below.
    ASSERT_GE(found.size(), 3);
    EXPECT_EQ(found.mid(0, 3),
              (QList<QByteArray>{mine, system.path().toUtf8() + "/sounds/sf2/Arch.sf2", three}));
    EXPECT_FALSE(found.contains(arch)) << "offered twice";
    for (const QByteArray& f : found)
        EXPECT_TRUE(f.endsWith(".sf2") || f.endsWith(".sf3")) << f.constData();
}

} // namespace
