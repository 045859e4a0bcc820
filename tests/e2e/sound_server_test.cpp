// Music through a real sound server: a private PulseAudio, and a private PipeWire with its
// PulseAudio service, each with a null sink whose monitor is recorded. The output is the
// automatic choice, as on a desktop.
#include "AudioOutput.h"
#include "DeviceErrors.h"
#include "ProgramRun.h"
#include "PulseServer.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "SynthEngine.h"
#include "TMediaPlayer.h"
#include "TestApp.h"
#include "XSession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QByteArray kSynthKey = "Software\\ZuvolaPlatform\\Synth";

// A minute of piano notes, four a second.
QByteArray longSong()
{
    std::vector<SmfNote> notes;
    for (int i = 0; i < 240; ++i)
        notes.push_back({i * 240, 200, 60 + i % 12, 100, 0, 0});
    return makeSmf(notes);
}

bool soundAfter(const PulseServer& server, qint64 frame)
{
    return server.recorded().anySound(0.01f, size_t(frame));
}

using Kind = PulseServer::Kind;

class SoundServerTest : public ::testing::TestWithParam<Kind>
{
protected:
    SoundServerTest() : server(GetParam()) {}
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "the sound server did not start";
        server.useInThisProcess();
        RegistryStore& store = RegistryStore::currentUser();
        store.createKey(kSynthKey);
        store.setValue(kSynthKey, "SoundFont",
                       RegValue::text("/usr/share/sounds/sf2/TimGM6mb.sf2"));
        store.setValue(kSynthKey, "AudioDriver", RegValue::text("")); // the automatic choice
        SynthEngine::instance().reload();
        SynthEngine::instance().prepare();
        ASSERT_TRUE(TestApp::waitFor([] { return SynthEngine::instance().synth(); }, 30000));
        player.OnNotify = [this](QObject*) { values.push_back(player.NotifyValue()); };
        ASSERT_TRUE(writeFile(TestApp::get().dir() + QStringLiteral("/long.mid"), longSong()));
        ASSERT_TRUE(server.startRecording());
    }
    void TearDown() override
    {
        player.Close();
        SynthEngine::instance().reload();
    }
    void play()
    {
        player.FileName = TestApp::get().dir() + QStringLiteral("/long.mid");
        player.Open();
        player.setNotify(true);
        player.Play();
    }

    PulseServer server;
    TMediaPlayer player;
    std::vector<int> values;
};

// Every output FluidSynth has is offered exactly when it plays here as FluidSynth's own command
// plays through it, with the same sound server. First in this file: ALSA reads its
// configuration once in a process, and its default goes to PulseAudio only if a server ran then.
class SoundOutputs : public SoundServerTest
{};
TEST_P(SoundOutputs, EveryOutputOfferedStartsAsFluidSynthsOwnCommandStartsIt)
{
    const QString song = TestApp::get().dir() + QStringLiteral("/short.mid");
    ASSERT_TRUE(writeFile(song, makeOneNoteSmf(200)));
    QStringList fluidSynthHas;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_foreach_option(
        settings, "audio.driver", &fluidSynthHas, [](void* list, const char*, const char* name) {
            static_cast<QStringList*>(list)->append(QString::fromUtf8(name));
        });
    delete_fluid_settings(settings);
    fluidSynthHas.removeAll(QStringLiteral("file")); // the program writes files itself
    // A JACK client would start a JACK server of its own and leave it behind.
    qputenv("JACK_NO_START_SERVER", "1");
    const QStringList offered = AudioOutput::availableDrivers();
    EXPECT_TRUE(offered.contains(QStringLiteral("pulseaudio")));
    for (const QString& driver : fluidSynthHas) {
        SCOPED_TRACE(driver.toStdString());
        QProcess fluidsynth;
        fluidsynth.start(QStringLiteral("fluidsynth"),
                         {QStringLiteral("-ni"), QStringLiteral("-q"), QStringLiteral("-a"), driver,
                          QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2"), song});
        ASSERT_TRUE(fluidsynth.waitForFinished(30000));
        const bool theirs =
            fluidsynth.exitStatus() == QProcess::NormalExit && fluidsynth.exitCode() == 0;
        const bool ours = SynthEngine::instance().setAudioDriver(driver).isEmpty();
        if (offered.contains(driver))
            EXPECT_EQ(ours, theirs);
        else
            EXPECT_FALSE(ours) << "starts here, but is not offered";
    }
    EXPECT_EQ(SynthEngine::instance().setAudioDriver(QString()), QString());
}

INSTANTIATE_TEST_SUITE_P(PulseAudio, SoundOutputs, ::testing::Values(Kind::PulseAudio));

TEST_P(SoundServerTest, MusicComesBackWhenTheServerReturns)
{
    play();
    ASSERT_TRUE(TestApp::waitFor([&] { return soundAfter(server, 0); }, 20000))
        << "nothing reached the sink";
    EXPECT_EQ(SynthEngine::instance().runningDriver(), QStringLiteral("pulseaudio"));

    // The server crashes and is started again (an update, a new headset).
    server.kill();
    TestApp::processFor(1500);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startRecording());
    EXPECT_TRUE(TestApp::waitFor([&] { return soundAfter(server, 0); }, 20000))
        << "silence after the server came back";
    EXPECT_TRUE(values.empty()) << "the song was ended instead of going on";
}

TEST_P(SoundServerTest, WithoutAServerThePlayFailsOnceAfterAWhile)
{
    play();
    ASSERT_TRUE(TestApp::waitFor([&] { return soundAfter(server, 0); }, 20000));
    server.kill();
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    ASSERT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 60000));
    EXPECT_GE(sinceLoss.elapsed(), 25000) << "gave up before trying for long";
    EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_FAILURE});
    ASSERT_TRUE(player.Failure());
    EXPECT_EQ(player.Failure()->cause(), EMCIDeviceError::OfTheDevice) << "no song would play";
    EXPECT_EQ(player.Failure()->Message(), MciText::NoAudioOutput.arg(QStringLiteral("自動")));
    TestApp::processFor(3000);
    EXPECT_EQ(values.size(), 1u) << "one report, not a storm";
    EXPECT_FALSE(SynthEngine::instance().outputRunning());
    // Back, the next play tries the output again.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startRecording());
    values.clear();
    play();
    EXPECT_TRUE(TestApp::waitFor([&] { return soundAfter(server, 0); }, 20000))
        << "the output was not tried again";
}

// The program itself on a desktop's defaults: the automatic output and the big SoundFont. The
// window comes up at once while the SoundFont loads, and the sink hears the song it is given.
class SoundServerProgram : public ::testing::TestWithParam<Kind>
{};
TEST_P(SoundServerProgram, TheDefaultOutputPlaysIntoTheServer)
{
    XSession x;
    ASSERT_TRUE(x.ok()) << "no X server";
    PulseServer server(GetParam());
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.startRecording());
    ProgramRun run(&x, {}, "\"SoundFont\"=\"/usr/share/sounds/sf2/FluidR3_GM.sf2\"\n");
    const QProcessEnvironment env = server.clientEnvironment();
    for (const QString& name : env.keys())
        run.setEnv(name, env.value(name));
    const QString song = run.dir() + QStringLiteral("/long.mid");
    ASSERT_TRUE(writeFile(song, longSong()));
    ASSERT_TRUE(run.start({song}));
    EXPECT_FALSE(x.waitForShownWindow(QStringLiteral("Zuvola version 1.06")).isEmpty());
    EXPECT_TRUE(TestApp::waitFor([&] { return soundAfter(server, 0); }, 30000))
        << "nothing reached the sink";
    // Enough latency that a busy machine does not run the server dry: FluidSynth alone asks
    // for one period, 1.5 ms; the program asks for AudioOutput::kLatencyMs. (PipeWire's
    // PulseAudio service reports no latency for its streams: PulseAudio's own tells.)
    if (GetParam() == Kind::PipeWire) {
        EXPECT_TRUE(run.endsCleanly());
        return;
    }
    const QString inputs = server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    const QRegularExpressionMatch latency =
        QRegularExpression(
            QStringLiteral("Buffer Latency: (\\d+) usec\\s+Sink Latency: (\\d+) usec"))
            .match(inputs);
    ASSERT_TRUE(latency.hasMatch()) << inputs.toStdString();
    EXPECT_GE(latency.captured(1).toInt() + latency.captured(2).toInt(),
              AudioOutput::kLatencyMs * 1000 / 2)
        << inputs.toStdString();
    EXPECT_TRUE(run.endsCleanly());
}

const auto kindName = [](const ::testing::TestParamInfo<Kind>& info) {
    return std::string(PulseServer::name(info.param));
};
INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWire), kindName);
INSTANTIATE_TEST_SUITE_P(Servers, SoundServerProgram,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWire), kindName);

} // namespace

// The application exists before the first fixture makes a player.
int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
