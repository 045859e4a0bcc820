// The media keys' and sound applets' way in: MPRIS2 on a session bus of the test's own,
// driven by Debian's playerctl and watched through the bus itself.
#include "PrivateBus.h"
#include "ProgramRun.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Looks at the player from two sides: playerctl, a new process for each question or command, and
// the monitor connection, on which the recorder keeps every announcement. SetUp subscribes before
// the program starts, so that even the first announcements are recorded, and returns once
// playerctl lists the player. Signals reach the recorder only while the test's event loop runs,
// which is why the checks poll instead of reading once. The three songs are files of the test's
// own, and their titles are expected to be their file names without the extension.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Every PropertiesChanged the player sends, in order.
class PropertiesRecorder : public QObject
{
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;
    int count(const QString& property) const
    {
        // Counts announcements, not distinct values: the same value sent twice counts twice.
        return int(std::count_if(changes.begin(), changes.end(),
                                 [&](const QVariantMap& c) { return c.contains(property); }));
    }
    // The last value announced, with the announcements so far taken in.
    QVariant last(const QString& property) const
    {
        TestApp::processFor(20);
        // One announcement carries only some of the properties, so the search goes back past those
        // without this one: after a Volume change, the Metadata sent earlier is still found. A
        // property never announced gives an invalid QVariant.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            if (it->contains(property))
                return it->value(property);
        return {};
    }
public slots:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        // The signal names the interface it speaks for, and the root interface shares this object
        // path, so its changes are left out.
        if (interface == kPlayer)
            changes.push_back(properties);
    }
};

QVariantMap metadataOf(const QVariant& v)
{
    // QtDBus hands over a map nested in a variant still packed as a QDBusArgument; toMap() alone
    // would give an empty map for it.
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

// Members are destroyed in reverse order, so run goes first, before the songs and the bus its
// program uses. The monitor is an unconnected placeholder until SetUp.
class MprisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
        monitor = bus.connect(QStringLiteral("monitor"));
        ASSERT_TRUE(monitor.isConnected());
        // The empty service name matches any sender, as the player has no name on the bus yet. The
        // signature in SLOT must match the slot's parameters exactly, or the connection fails at
        // run time.
        ASSERT_TRUE(monitor.connect(QString(), kPath,
                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("PropertiesChanged"), &recorder,
                                    SLOT(changed(QString, QVariantMap, QStringList))));
        QByteArray list =
            "[HKEY_CURRENT_USER\\Software\\Mirokuza\\Zuvola\\List]\n\"FileCount\"=\"3\"\n";
        // Entries are numbered from 0, so a FileCount of 3 goes with FILE0 to FILE2.
        for (int i = 0; i < 3; ++i) {
            const QString song = songs.path() + QStringLiteral("/song%1.mid").arg(i);
            ASSERT_TRUE(writeFile(song, makeOneNoteSmf(1200, 60 + i)));
            list += "\"FILE" + QByteArray::number(i) + "\"=\"" + song.toUtf8() + "\"\n";
            titles << QStringLiteral("song%1").arg(i);
        }
        run = std::make_unique<ProgramRun>(nullptr, list);
        run->setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        ASSERT_TRUE(run->start());
        ASSERT_TRUE(TestApp::waitFor([&] { return playerctl({"-l"}).contains("zuvola"); }, 15000))
            << "the player never came on the bus";
    }
    // The connection is registered under its name, and the next test's SetUp opens another under
    // the same one. GoogleTest calls this even when SetUp has failed.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("monitor")); }
    QString playerctl(std::initializer_list<const char*> args, int* exitCode = nullptr) const
    {
        QStringList arguments{QStringLiteral("--player=zuvola")};
        for (const char* a : args)
            arguments << QString::fromUtf8(a);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("playerctl"), arguments);
        if (!p.waitForFinished(15000))
            p.kill();
        if (exitCode)
            *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    bool statusBecomes(const char* status)
    {
        return TestApp::waitFor([&] { return playerctl({"status"}) == QString::fromUtf8(status); },
                                10000);
    }
    QVariant property(const QString& interface, const char* name)
    {
        // Asks the bus directly, without playerctl in between, so the value keeps its D-Bus type.
        // Get wraps it in a variant, which is unwrapped here; an empty reply gives an invalid
        // QVariant, equal to none of the expected values.
        QDBusInterface props(QStringLiteral("org.mpris.MediaPlayer2.zuvola"), kPath,
                             QStringLiteral("org.freedesktop.DBus.Properties"), monitor);
        const QDBusMessage reply =
            props.call(QStringLiteral("Get"), interface, QString::fromUtf8(name));
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().first().value<QDBusVariant>().variant();
    }
    bool announced(const char* property, const QVariant& value) const
    {
        // Looks at the last value only, so it holds at once if that value was already announced;
        // to prove a new announcement, the value must differ from the one before.
        return TestApp::waitFor([&] { return recorder.last(QString::fromUtf8(property)) == value; },
                                5000);
    }
    QString trackId() const
    {
        // Empty as long as no Metadata has been announced.
        return metadataOf(recorder.last(QStringLiteral("Metadata")))
            .value(QStringLiteral("mpris:trackid"))
            .value<QDBusObjectPath>()
            .path();
    }
    void call(const QString& interface, const char* method)
    {
        // Sent without waiting for a reply, so several calls can be queued at a program that is
        // already closing. The bus keeps the order of one sender's messages.
        monitor.send(QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.zuvola"),
                                                    kPath, interface, QString::fromUtf8(method)));
    }
    QString storeValue(const char* section, const char* name) const
    {
        // Opened afresh for each question, to read what the program has saved by now. The stored
        // string is cut at its terminating NUL, and a missing value gives an empty string.
        RegistryStore store(run->storePath());
        const auto v = store.value(QByteArray("Software\\Mirokuza\\Zuvola\\") + section, name);
        return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0'))) : QString();
    }

    PrivateBus bus;
    QDBusConnection monitor{QString()};
    PropertiesRecorder recorder;
    QTemporaryDir songs;
    QStringList titles;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(MprisTest, ThePlayerAsTheBusSeesIt)
{
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    struct Case
    {
        const QString& interface;
        const char* name;
        QVariant value;
    };
    // The state before anything has played: a next song can be asked for, but there is no previous
    // one to go back to.
    const Case cases[] = {
        {root, "Identity", QStringLiteral("Zuvola")},
        {root, "DesktopEntry", QStringLiteral("io.github.zuvola.Zuvola")},
        {root, "CanQuit", true},
        {root, "CanRaise", true},
        {root, "HasTrackList", false},
        {root, "SupportedUriSchemes", QStringList{QStringLiteral("file")}},
        {root, "SupportedMimeTypes",
         QStringList{QStringLiteral("audio/midi"), QStringLiteral("audio/x-midi"),
                     QStringLiteral("audio/x-xmi"), QStringLiteral("audio/x-mus"),
                     QStringLiteral("audio/x-hmi"), QStringLiteral("audio/x-hmp"),
                     QStringLiteral("audio/x-mids")}},
        {kPlayer, "PlaybackStatus", QStringLiteral("Stopped")},
        {kPlayer, "LoopStatus", QStringLiteral("None")},
        {kPlayer, "CanPause", false},
        {kPlayer, "CanPlay", true},
        {kPlayer, "CanGoNext", true},
        {kPlayer, "CanGoPrevious", false},
        {kPlayer, "CanSeek", false},
        {kPlayer, "CanControl", true},
        {kPlayer, "Volume", 0.7}, // the settings' default volume
    };
    for (const Case& c : cases)
        EXPECT_EQ(property(c.interface, c.name), c.value) << c.name;
}

TEST_F(MprisTest, PlayerctlDrivesThePlayerAndEveryChangeIsAnnounced)
{
    playerctl({"play"});
    ASSERT_TRUE(statusBecomes("Playing"));
    const QString title = playerctl({"metadata", "xesam:title"});
    EXPECT_TRUE(titles.contains(title)) << title.toStdString();
    // MPRIS counts in microseconds: the 1200 ms note gives at least 1200000, and the upper bound
    // allows 0.2 s more.
    const qint64 length = playerctl({"metadata", "mpris:length"}).toLongLong();
    EXPECT_GE(length, 1200000);
    EXPECT_LT(length, 1400000);
    EXPECT_EQ(playerctl({"metadata", "xesam:url"}), QStringLiteral("file://") + songs.path() +
                                                        QLatin1Char('/') + title +
                                                        QStringLiteral(".mid"));
    EXPECT_TRUE(announced("PlaybackStatus", QStringLiteral("Playing")));

    // A song's end starts the next one, and the bus hears of it unasked.
    const QString first = trackId();
    // Without this, an empty id would differ from the first real one and the wait below would
    // prove nothing.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(TestApp::waitFor([&] { return trackId() != first; }, 10000))
        << "no new track announced at the song's end";
    const QString second = trackId();
    playerctl({"next"});
    EXPECT_TRUE(TestApp::waitFor([&] { return trackId() != second; }, 5000));

    // Each value differs from the one before it, so every round needs an announcement of its own.
    for (const char* loop : {"Track", "None", "Track"}) {
        playerctl({"loop", loop});
        EXPECT_TRUE(TestApp::waitFor([&] { return playerctl({"loop"}) == loop; }, 5000)) << loop;
        EXPECT_TRUE(announced("LoopStatus", QString::fromUtf8(loop)));
    }

    // 0.25 is exact in binary, so it survives the way through text and back and can be compared
    // for equality.
    playerctl({"volume", "0.25"});
    EXPECT_TRUE(announced("Volume", 0.25)) << "the synthesizer's volume did not follow";
    EXPECT_EQ(playerctl({"volume"}).toDouble(), 0.25);

    playerctl({"stop"});
    EXPECT_TRUE(statusBecomes("Stopped"));
    EXPECT_TRUE(announced("PlaybackStatus", QStringLiteral("Stopped")));
    playerctl({"play-pause"});
    EXPECT_TRUE(statusBecomes("Playing"));
    // No pause in this player (playerctl, seeing CanPause false, would not even ask): a Pause
    // that comes all the same does nothing, as MPRIS asks.
    call(kPlayer, "Pause");
    // Time for a wrongly obeyed Pause to show before the status is read.
    TestApp::processFor(500);
    EXPECT_EQ(playerctl({"status"}), QStringLiteral("Playing"));
    playerctl({"stop"});
    EXPECT_TRUE(statusBecomes("Stopped"));
    // Playing, Stopped, Playing and Stopped again: one announcement for each change above.
    EXPECT_GE(recorder.count(QStringLiteral("PlaybackStatus")), 4);

    // Only absolute local files open.
    for (const char* uri : {"http://example.invalid/a.mid", "file:song0.mid", "song0.mid"}) {
        // A remote address, a file URI without an absolute path and a bare name; each must be
        // refused with an error that playerctl passes on as its exit code.
        int exitCode = 0;
        playerctl({"open", uri}, &exitCode);
        EXPECT_NE(exitCode, 0) << uri;
    }
    EXPECT_EQ(playerctl({"status"}), QStringLiteral("Stopped"));
    const QString opened = songs.path() + QStringLiteral("/song2.mid");
    const QByteArray uri = QUrl::fromLocalFile(opened).toString().toUtf8();
    playerctl({"open", uri.constData()});
    EXPECT_TRUE(statusBecomes("Playing"));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}), QStringLiteral("song2"));
}

TEST_F(MprisTest, CallsWhileClosingAndABusThatGoesAway)
{
    // The requests that follow Quit find the window closing: the program ends as asked, and
    // the settings are saved.
    call(QStringLiteral("org.mpris.MediaPlayer2"), "Quit");
    for (const char* method : {"Next", "Play", "PlayPause", "Stop"})
        call(kPlayer, method);
    // None of the calls above was waited for, so the end of the process is the first sign that
    // they were taken in.
    ASSERT_TRUE(run->process().waitForFinished(10000));
    EXPECT_EQ(run->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->process().exitCode(), 0);
    EXPECT_EQ(storeValue("List", "FileCount"), QStringLiteral("3"));

    // Started again, then the session bus goes: the program goes on and closes as usual.
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(TestApp::waitFor([&] { return playerctl({"-l"}).contains("zuvola"); }, 15000));
    // A song is playing when the bus goes, so the loss falls on a player with changes still to
    // announce. Nothing is asked through playerctl after that.
    playerctl({"play"});
    ASSERT_TRUE(statusBecomes("Playing"));
    EXPECT_TRUE(run->survives([&] { bus.end(); }));
}

} // namespace

// The .moc included below holds the meta-object code of PropertiesRecorder; it is needed here
// because a Q_OBJECT class is defined in this .cpp and not in a header.
int main(int argc, char** argv)
{
    return runProgramTests(argc, argv);
}

#include "mpris_test.moc"
