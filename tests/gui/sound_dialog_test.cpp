// The sound settings dialog on the real synthesizer: what it offers, each choice applied and
// stored, and a choice that fails keeping the one before.
#include "DeviceErrors.h"
#include "MainWindowFixture.h"
#include "RegistryStore.h"
#include "SmfWriter.h"
#include "SynthEngine.h"
#include "SynthSettings.h"
#include "TMediaPlayer.h"

#include <QFileDialog>
#include <QTimer>

namespace {

const QByteArray kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const QByteArray kMono = "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3";

class SoundDialogTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        recreate("[HKEY_CURRENT_USER\\Software\\ZuvolaPlatform\\Synth]\n"
                 "\"SoundFont\"=\"" +
                 kTimGM6mb + "\"\n\"AudioDriver\"=\"file\"\n\"AudioFile\"=\"" +
                 songs.path().toUtf8() + "/out.wav\"\n\"Volume\"=\"40\"\n\n");
        restartEngine();
    }
    void TearDown() override
    {
        TOpenDialog::setOpenedHook({});
        MainWindowFixture::TearDown();
    }
    static void restartEngine()
    {
        SynthEngine::instance().reload();
        SynthEngine::instance().prepare();
        ASSERT_TRUE(TestApp::waitFor([] { return SynthEngine::instance().synth(); }, 30000));
    }
    // Opens the dialog from the menu, runs fn while it shows, then closes it.
    void whileShown(const std::function<void(TSoundDlg*)>& fn)
    {
        window->KO1->trigger();
        TSoundDlg* dialog = window->SoundDialog;
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        fn(dialog);
        dialog->CloseBtn->click();
        EXPECT_FALSE(dialog->isVisible());
    }
    static void choose(QComboBox* box, const QVariant& data)
    {
        const int index = box->findData(data);
        ASSERT_GE(index, 0) << data.toString().toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    static QStringList itemTexts(const QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
};

TEST_F(SoundDialogTest, ReachedFromTheFileMenuAndShowsTheChoicesInForce)
{
    EXPECT_EQ(window->KO1->text(), QStringLiteral("音源の設定(&O)..."));
    whileShown([&](TSoundDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("音源の設定"));
        EXPECT_EQ(dialog->font(), window->font());
        const QStringList fonts = itemTexts(dialog->SoundFontBox);
        EXPECT_TRUE(fonts.value(0).startsWith(QStringLiteral("システムの既定 (")))
            << fonts.value(0).toStdString();
        for (const char* name : {"TimGM6mb.sf2", "FluidR3_GM.sf2", "FluidR3Mono_GM.sf3"})
            EXPECT_TRUE(fonts.contains(QString::fromLatin1(name))) << name;
        EXPECT_EQ(dialog->SoundFontBox->currentData().toByteArray(), kTimGM6mb);

        const QStringList outputs = itemTexts(dialog->OutputBox);
        EXPECT_EQ(outputs.value(0), QStringLiteral("自動"));
        EXPECT_TRUE(outputs.contains(QStringLiteral("pulseaudio")));
        EXPECT_TRUE(outputs.contains(QStringLiteral("alsa")));
        EXPECT_EQ(dialog->OutputBox->currentText(), QStringLiteral("file")) << "the stored one";

        EXPECT_EQ(dialog->VolumeBar->value(), 40);
        EXPECT_EQ(dialog->VolumeLabel->text(), QStringLiteral("40"));
        // Changed elsewhere (the desktop's media controls), the slider follows.
        SynthEngine::instance().setVolume(0.55);
        EXPECT_EQ(dialog->VolumeBar->value(), 55);
    });
}

TEST_F(SoundDialogTest, ChoicesApplyAtOnceAndSurviveARestart)
{
    whileShown([&](TSoundDlg* dialog) {
        choose(dialog->SoundFontBox, kMono);
        EXPECT_FALSE(dialog->SoundFontBox->isEnabled()) << "no second choice while it loads";
        ASSERT_TRUE(TestApp::waitFor([&] { return dialog->SoundFontBox->isEnabled(); }, 30000));
        EXPECT_EQ(SynthEngine::instance().soundFont(), kMono);
        EXPECT_EQ(dialog->SoundFontBox->currentData().toByteArray(), kMono);

        // Heard while the slider moves: the output's gain (the synthesizer's, then the volume
        // stage's) is 0.9 x (volume/100)^2.
        SynthEngine& engine = SynthEngine::instance();
        const float before = float(dialog->VolumeBar->value()) / 100;
        EXPECT_FLOAT_EQ(engine.volumeGain(), 0.9f * before * before);
        dialog->VolumeBar->setValue(25);
        EXPECT_FLOAT_EQ(engine.volumeGain(), 0.9f * 0.25f * 0.25f);
        EXPECT_EQ(dialog->VolumeLabel->text(), QStringLiteral("25"));

        // A looping song's passes and fade: the boxes offer what the engine takes, and the
        // engine keeps a value out of range (a box that let one through) within it.
        EXPECT_EQ(dialog->LoopBox->value(), 2);
        EXPECT_EQ(dialog->FadeBox->value(), 5);
        EXPECT_EQ(dialog->FadeBox->suffix(), QStringLiteral(" 秒"));
        EXPECT_EQ(dialog->LoopBox->minimum(), 1);
        EXPECT_EQ(dialog->LoopBox->maximum(), SynthSettings::kMostLoopPasses);
        EXPECT_EQ(dialog->FadeBox->minimum(), 0);
        EXPECT_EQ(dialog->FadeBox->maximum(), SynthSettings::kLongestFadeSeconds);
        dialog->LoopBox->setRange(-5, 99);
        dialog->FadeBox->setRange(-5, 99);
        dialog->LoopBox->setValue(12);
        dialog->FadeBox->setValue(-1);
        EXPECT_EQ(SynthEngine::instance().loopPasses(), 9);
        EXPECT_EQ(SynthEngine::instance().fadeSeconds(), 0);
        dialog->LoopBox->setValue(0);
        dialog->FadeBox->setValue(21);
        EXPECT_EQ(SynthEngine::instance().loopPasses(), 1);
        EXPECT_EQ(SynthEngine::instance().fadeSeconds(), 20);
        dialog->LoopBox->setValue(3);
        dialog->FadeBox->setValue(8);

        // Songs evened out unless the user says otherwise.
        EXPECT_EQ(dialog->EvenLoudnessBox->text(), QStringLiteral("音量をそろえる"));
        EXPECT_TRUE(dialog->EvenLoudnessBox->isChecked());
        dialog->EvenLoudnessBox->click();
        EXPECT_FALSE(SynthEngine::instance().evenLoudness());
    });
    EXPECT_TRUE(boxes().empty());
    ASSERT_TRUE(TestApp::waitFor([] { return SynthSettings::read().volume == 25; }, 10000));

    // What the next start reads.
    RegistryStore::resetCurrentUser();
    const SynthSettings stored = SynthSettings::read();
    EXPECT_EQ(stored.soundFont, kMono);
    EXPECT_EQ(stored.audioDriver, QStringLiteral("file"));
    EXPECT_EQ(stored.volume, 25);
    EXPECT_EQ(stored.loopPasses, 3);
    EXPECT_EQ(stored.fadeSeconds, 8);
    EXPECT_FALSE(stored.evenLoudness);
    restartEngine();
    whileShown([&](TSoundDlg* dialog) {
        EXPECT_EQ(dialog->SoundFontBox->currentData().toByteArray(), kMono);
        EXPECT_EQ(dialog->VolumeBar->value(), 25);
        EXPECT_EQ(dialog->LoopBox->value(), 3);
        EXPECT_EQ(dialog->FadeBox->value(), 8);
        EXPECT_FALSE(dialog->EvenLoudnessBox->isChecked());
    });
}

// The steps of the loop count and fade-out are heard at once and stored once the user pauses,
// in one write; what was set just before the program closes is stored all the same.
TEST_F(SoundDialogTest, LoopStepsAreStoredOnceTheUserPauses)
{
    const auto storedValue = [](const char* name) {
        RegistryStore store(RegistryStore::defaultPath());
        const auto v = store.value("Software\\ZuvolaPlatform\\Synth", name);
        return v ? QString::fromUtf8(v->data.left(v->data.indexOf('\0'))) : QString();
    };
    window->KO1->trigger();
    TSoundDlg* dialog = window->SoundDialog;
    ASSERT_NE(dialog, nullptr);
    dialog->LoopBox->setValue(2);
    dialog->FadeBox->setValue(5);
    dialog->StoreLoops();
    const QByteArray before = storeText();
    for (int i = 0; i < 3; ++i) {
        dialog->LoopBox->stepUp();
        dialog->FadeBox->stepDown();
    }
    EXPECT_EQ(SynthEngine::instance().loopPasses(), 5) << "heard at once";
    EXPECT_EQ(SynthEngine::instance().fadeSeconds(), 2);
    EXPECT_EQ(storeText(), before) << "written at each step";
    ASSERT_TRUE(TestApp::waitFor([&] { return storeText() != before; }, 3000));
    EXPECT_EQ(storedValue("LoopCount"), QStringLiteral("5"));
    EXPECT_EQ(storedValue("FadeOut"), QStringLiteral("2"));

    // Steps, then the window closes at once (as the desktop's end or SIGTERM closes it).
    dialog->LoopBox->stepUp();
    EXPECT_EQ(storedValue("LoopCount"), QStringLiteral("5"));
    window->close();
    EXPECT_EQ(storedValue("LoopCount"), QStringLiteral("6"));
    EXPECT_TRUE(boxes().empty());
}

// A volume that cannot be stored says so a moment after it changed, not only when the program
// ends.
TEST_F(SoundDialogTest, AVolumeThatCannotBeStoredSaysSoAtOnce)
{
    const QString file = RegistryStore::defaultPath();
    const QString folder = file.section(QLatin1Char('/'), 0, -2);
    ASSERT_TRUE(QFile::rename(file, folder + QStringLiteral(".aside")));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder); // a file where the store's folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const double volume = SynthEngine::instance().volume();
    SynthEngine::instance().setVolume(volume > 0.5 ? 0.3 : 0.6);
    const bool told = TestApp::waitFor([&] { return !boxes().empty(); }, 5000);
    QFile::remove(folder);
    QDir().mkpath(folder);
    QFile::rename(folder + QStringLiteral(".aside"), file);
    ASSERT_TRUE(told) << "not told";
    EXPECT_EQ(boxes()[0].text, SynthSettings::kNotSaved + QLatin1Char('.'));
    EXPECT_TRUE(boxes()[0].flags & MB_ICONSTOP);
}

TEST_F(SoundDialogTest, AChoiceThatFailsKeepsTheOneBeforeAndSaysWhy)
{
    const QString bad = songs.path() + QStringLiteral("/text.sf2");
    QFile text(bad);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a SoundFont");
    text.close();
    TOpenDialog::setOpenedHook([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->nameFilters(),
                  QStringList{QStringLiteral("サウンドフォント(*.sf2 *.sf3)")});
        QTimer::singleShot(0, dialog, [dialog, bad] {
            dialog->selectFile(bad);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    });
    whileShown([&](TSoundDlg* dialog) {
        dialog->BrowseBtn->click();
        ASSERT_TRUE(TestApp::waitFor([&] { return !boxes().empty(); }, 30000));
        EXPECT_EQ(boxes().back().text, MciText::SoundFontKept.arg(bad));
        EXPECT_EQ(boxes().back().caption, QStringLiteral("音源の設定"));
        EXPECT_TRUE(TestApp::waitFor([&] { return dialog->SoundFontBox->isEnabled(); }, 30000));
        EXPECT_EQ(dialog->SoundFontBox->currentData().toByteArray(), kTimGM6mb);
        EXPECT_EQ(SynthEngine::instance().soundFont(), kTimGM6mb);

        // No OSS device here: the output cannot start.
        boxes().clear();
        choose(dialog->OutputBox, QStringLiteral("oss"));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, MciText::NoAudioOutput.arg(QStringLiteral("oss")));
        EXPECT_EQ(dialog->OutputBox->currentText(), QStringLiteral("file"));
        EXPECT_EQ(SynthEngine::instance().audioDriver(), QStringLiteral("file"));
    });
    RegistryStore::resetCurrentUser();
    EXPECT_EQ(SynthSettings::read().soundFont, kTimGM6mb);
    EXPECT_EQ(SynthSettings::read().audioDriver, QStringLiteral("file"));
}

// The SoundFont chosen disappears while songs play: the next song that needs sounds from it
// plays with the system's SoundFont instead of failing, the user is told once by its name, and
// the dialog shows what plays. The choice itself stays, for the file may come back.
TEST_F(SoundDialogTest, ASoundFontThatDisappearsIsSaidOnceAndTheSystemsPlaysInItsPlace)
{
    const QString mine = songs.path() + QStringLiteral("/mine.sf2");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(kTimGM6mb), mine));
    SynthEngine& engine = SynthEngine::instance();
    bool chosen = false;
    engine.setSoundFont(mine.toUtf8(), [&](const QString& error) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        chosen = true;
    });
    ASSERT_TRUE(TestApp::waitFor([&] { return chosen; }, 30000));

    setSequencerFactory({}); // songs on the synthesizer, not the script
    TMediaPlayer player;
    std::vector<int> values;
    player.OnNotify = [&](QObject*) { values.push_back(player.NotifyValue()); };
    // Each song an instrument of its own, so that each needs samples not read before.
    auto playToTheEnd = [&](const char* name, int program) {
        const QString path = songs.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(writeFile(path, makeOneNoteSmf(300, 60, program)));
        values.clear();
        player.FileName = path;
        player.Open();
        player.setNotify(true);
        player.Play();
        EXPECT_TRUE(TestApp::waitFor([&] { return !values.empty(); }, 30000)) << name;
        EXPECT_EQ(values, std::vector<int>{TMediaPlayer::MCI_NOTIFY_SUCCESSFUL}) << name;
        player.Close();
    };
    playToTheEnd("piano.mid", 0);
    EXPECT_TRUE(boxes().empty());
    ASSERT_TRUE(QFile::remove(mine));
    playToTheEnd("organ.mid", 19);
    playToTheEnd("strings.mid", 48);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, ExceptionBoxText(MciText::SoundFontGone.arg(mine)));
    EXPECT_EQ(engine.soundFont(), mine.toUtf8());
    EXPECT_EQ(engine.standIn(), SynthSettings::defaultSoundFont());

    whileShown([&](TSoundDlg* dialog) {
        EXPECT_EQ(dialog->SoundFontBox->currentData().toByteArray(), mine.toUtf8());
        EXPECT_EQ(dialog->StateLabel->text(),
                  QStringLiteral("見つかりません。%1 を使っています")
                      .arg(QString::fromUtf8(SynthSettings::defaultSoundFont())));
    });
    // Chosen again once it is back, it is what plays.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(kTimGM6mb), mine));
    restartEngine();
    EXPECT_TRUE(engine.standIn().isEmpty());
    EXPECT_EQ(boxes().size(), 1u);
}

} // namespace

int main(int argc, char** argv)
{
    return runTests(argc, argv);
}
