/*
 * Lets the user change the synth engine's sound settings and shows what the engine really uses.
 * The fill and show methods copy engine state into the controls with signals blocked; the change
 * handlers send the user's choice to the engine, and the SoundFont and output paths then refill
 * from it, so a refused choice gives way to the one in force. A SoundFont loads asynchronously and
 * finishes in a callback. Loop count and fade share one delayed write: holdStore() opens the store
 * and restarts a timer, StoreLoops() releases it on the timeout, on hiding or when the program
 * quits.
 */
#include "SoundDlg.h"

#include "Application.h"
#include "AudioOutput.h"
#include "PathCodec.h"
#include "RegistryStore.h"
#include "SynthEngine.h"
#include "SynthSettings.h"
#include "TOpenDialog.h"
#include "WindowPlace.h"
#include "WindowStyle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSignalBlocker>
#include <cmath>
#include <utility>

namespace {

// Counted from the last step: five steps 100 ms apart lead to one write, 500 ms after the fifth.
const int kLoopsPauseMs = 500;

QString shownName(const QByteArray& path)
{
    return QFileInfo(decodePath(path)).fileName();
}

// Without an Application object there is nobody to show the box, and the text is dropped.
void showError(const QString& text)
{
    if (Application* app = Application::instance())
        app->MessageBox(text, TSoundDlg::Caption, MB_OK | MB_ICONSTOP);
}

} // namespace

TSoundDlg::TSoundDlg(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFont(WindowFont());
    for (QGroupBox* group : {GroupBox1, GroupBox2, GroupBox3, GroupBox4})
        StyleGroupBox(group);
    setFixedSize(size());
    using A = Application;
    // activated comes only from the user's choice, while the valueChanged and toggled signals
    // below also follow a change made in code. That is why the show methods block signals.
    A::Connect(SoundFontBox, &QComboBox::activated, this, &TSoundDlg::SoundFontBoxChange);
    A::Connect(BrowseBtn, &QPushButton::clicked, this, &TSoundDlg::BrowseBtnClick);
    A::Connect(OutputBox, &QComboBox::activated, this, &TSoundDlg::OutputBoxChange);
    A::Connect(VolumeBar, &QSlider::valueChanged, this, &TSoundDlg::VolumeBarChange);
    A::Connect(LoopBox, &QSpinBox::valueChanged, this, &TSoundDlg::LoopBoxChange);
    A::Connect(FadeBox, &QSpinBox::valueChanged, this, &TSoundDlg::FadeBoxChange);
    A::Connect(EvenLoudnessBox, &QCheckBox::toggled, this, &TSoundDlg::EvenLoudnessBoxClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Each step of a spin box would write the store's file (with its sync): the value is
    // stored once the steps pause.
    m_loopsPause = new QTimer(this);
    m_loopsPause->setSingleShot(true);
    m_loopsPause->setInterval(kLoopsPauseMs);
    connect(m_loopsPause, &QTimer::timeout, this,
            [this] { Application::Guard(this, [this] { StoreLoops(); }); });
    // A program that ends stores what is waiting.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { Application::Guard(this, [this] { StoreLoops(); }); });
    // The desktop's media controls may change the volume while the dialog is open.
    connect(&SynthEngine::instance(), &SynthEngine::volumeChanged, this,
            [this](double volume) { showVolume(volume); });
    // A hidden dialog needs no refresh, because Open() refills the list before showing it.
    connect(&SynthEngine::instance(), &SynthEngine::soundFontGone, this, [this] {
        if (isVisible())
            fillSoundFonts();
    });
}

TSoundDlg::~TSoundDlg()
{
    // Matches an acquire() still open, so that the store's hold does not outlive the dialog.
    if (m_holdingStore)
        RegistryStore::currentUser().release();
}

void TSoundDlg::Open(const QWidget* keepInSight)
{
    // Refreshed on each call, even when the dialog is already visible, since the engine's state
    // can change without it.
    fillSoundFonts();
    fillOutputs();
    showVolume(SynthEngine::instance().volume());
    showLoops();
    if (!isVisible()) {
        if (Application* app = Application::instance())
            app->PrepareDialog(this);
        // The first time clear of the player's buttons, so that they stay in sight and in
        // reach; afterwards where it was left.
        if (!testAttribute(Qt::WA_Moved))
            placeClearOf(this, parentWidget(), keepInSight);
        show();
    }
    raise();
    activateWindow();
}

void TSoundDlg::fillSoundFonts()
{
    const QByteArray current = SynthEngine::instance().soundFont();
    QSignalBlocker block(SoundFontBox);
    SoundFontBox->clear();
    const QByteArray fallback = SynthSettings::defaultSoundFont();
    // The canonical path follows links, so the entry names the real file behind the default. It is
    // empty when the file does not exist, and the entry then says there is none.
    const QString target = QFileInfo(decodePath(fallback)).canonicalFilePath();
    // The default entry carries an empty path, which is what the engine's soundFont() holds when
    // no file has been chosen.
    SoundFontBox->addItem(QCoreApplication::translate("TSoundDlg", "システムの既定 (%1)")
                              .arg(target.isEmpty()
                                       ? QCoreApplication::translate("TSoundDlg", "なし")
                                       : QFileInfo(target).fileName()),
                          QByteArray());
    // A chosen file outside the installed ones is added, or findData() below would miss it and the
    // box would fall back to the default entry.
    QList<QByteArray> files = SynthSettings::installedSoundFonts();
    if (!current.isEmpty() && !files.contains(current))
        files << current;
    for (const QByteArray& file : files) {
        SoundFontBox->addItem(shownName(file), file);
        // The box shows bare file names; the full path in the tooltip tells apart two files of the
        // same name.
        SoundFontBox->setItemData(SoundFontBox->count() - 1, decodePath(file), Qt::ToolTipRole);
    }
    SoundFontBox->setCurrentIndex(std::max(0, SoundFontBox->findData(current)));
    // The chosen one is gone: the list still offers it, the state says what plays.
    const QByteArray standIn = SynthEngine::instance().standIn();
    StateLabel->setText(standIn.isEmpty() ? decodePath(current.isEmpty() ? fallback : current)
                                          : QCoreApplication::translate(
                                                "TSoundDlg", "見つかりません。%1 を使っています")
                                                .arg(decodePath(standIn)));
}

void TSoundDlg::fillOutputs()
{
    SynthEngine& engine = SynthEngine::instance();
    QSignalBlocker block(OutputBox);
    OutputBox->clear();
    OutputBox->addItem(QCoreApplication::translate("TSoundDlg", "自動"), QString());
    QStringList drivers = AudioOutput::availableDrivers();
    // A configured driver that is not available now stays in the list, so the box does not show
    // automatic in its place.
    if (!engine.audioDriver().isEmpty() && !drivers.contains(engine.audioDriver()))
        drivers << engine.audioDriver();
    for (const QString& driver : drivers)
        OutputBox->addItem(driver, driver);
    OutputBox->setCurrentIndex(std::max(0, OutputBox->findData(engine.audioDriver())));
    // The driver in use can differ from the chosen entry, as with automatic, so it has a label of
    // its own. The label is blank while no output runs.
    const QString running = engine.outputRunning() ? engine.runningDriver() : QString();
    DriverLabel->setText(running.isEmpty()
                             ? QString()
                             : QCoreApplication::translate("TSoundDlg", "使用中: %1").arg(running));
}

void TSoundDlg::showVolume(double volume)
{
    // Rounded, not truncated: 0.29 * 100 comes out just below 29 in floating point and would show
    // as 28.
    const int value = int(std::lround(volume * 100));
    // Unblocked, the slider would send its rounded value back: a volume of 0.555 would show as 56
    // and be set to 0.56.
    QSignalBlocker block(VolumeBar);
    VolumeBar->setValue(value);
    VolumeLabel->setText(QString::number(value));
}

void TSoundDlg::SoundFontBoxChange(QObject*)
{
    chooseSoundFont(SoundFontBox->currentData().toByteArray());
}

void TSoundDlg::BrowseBtnClick(QObject*)
{
    TOpenDialog dialog(this);
    dialog.Filter =
        QCoreApplication::translate("TSoundDlg", "サウンドフォント(*.sf2;*.sf3)|*.sf2;*.sf3");
    const QByteArray current = SynthEngine::instance().soundFont();
    dialog.FileName = decodePath(current.isEmpty() ? SynthSettings::defaultSoundFont() : current);
    if (dialog.Execute())
        chooseSoundFont(encodePath(dialog.FileName));
}

void TSoundDlg::chooseSoundFont(const QByteArray& path)
{
    SynthEngine& engine = SynthEngine::instance();
    // Nothing to load, but the list is refilled so that box and label agree with the engine again.
    if (path == engine.soundFont()) {
        fillSoundFonts();
        return;
    }
    // Box and button stay disabled until the callback, so no second choice can be made in the
    // dialog while one is loading.
    setLoading(true);
    // The load may outlast the dialog, so the callback holds a weak pointer and tests it before
    // touching any control.
    QPointer<TSoundDlg> self(this);
    engine.setSoundFont(path, [self](const QString& error) {
        // A failure is told even when the dialog was closed meanwhile.
        if (!error.isEmpty())
            showError(error);
        if (self) {
            self->setLoading(false);
            // Replaces the loading text, which setLoading(false) leaves in place, and selects what
            // the engine now holds, after a failure too.
            self->fillSoundFonts();
            self->fillOutputs();
        }
    });
}

void TSoundDlg::setLoading(bool loading)
{
    SoundFontBox->setEnabled(!loading);
    BrowseBtn->setEnabled(!loading);
    if (loading)
        StateLabel->setText(QCoreApplication::translate("TSoundDlg", "読み込んでいます..."));
}

void TSoundDlg::OutputBoxChange(QObject*)
{
    const QString error =
        SynthEngine::instance().setAudioDriver(OutputBox->currentData().toString());
    if (!error.isEmpty())
        showError(error);
    // Run after success and failure alike, so the box returns to the engine's driver when the new
    // one was refused.
    fillOutputs();
}

void TSoundDlg::showLoops()
{
    SynthEngine& engine = SynthEngine::instance();
    // Without the blockers, merely opening the dialog would run the change handlers, hold the
    // store and start the timer.
    QSignalBlocker loops(LoopBox), fade(FadeBox), even(EvenLoudnessBox);
    LoopBox->setValue(engine.loopPasses());
    FadeBox->setValue(engine.fadeSeconds());
    EvenLoudnessBox->setChecked(engine.evenLoudness());
}

void TSoundDlg::LoopBoxChange(QObject*)
{
    // The hold comes before the setter, so that the change it makes to the store already waits in
    // memory.
    holdStore();
    SynthEngine::instance().setLoopPasses(LoopBox->value()); // heard at once, stored later
}

void TSoundDlg::FadeBoxChange(QObject*)
{
    holdStore();
    SynthEngine::instance().setFadeSeconds(FadeBox->value());
}

void TSoundDlg::holdStore()
{
    // While a key of the store is held open, its changes wait in memory; the last release
    // writes them in one go.
    if (!m_holdingStore) {
        // Acquired once for a whole run of steps; the flag keeps it paired with the single release
        // in StoreLoops().
        RegistryStore::currentUser().acquire();
        m_holdingStore = true;
    }
    // Starting a running timer restarts it, so each step puts the write off again.
    m_loopsPause->start();
}

void TSoundDlg::StoreLoops()
{
    m_loopsPause->stop();
    // The flag is cleared before the release, so a second call, from hiding or quitting while the
    // error box is open, finds nothing to release. With no hold open the call does nothing.
    if (std::exchange(m_holdingStore, false) && !RegistryStore::currentUser().release())
        showError(SynthSettings::kNotSaved);
}

void TSoundDlg::hideEvent(QHideEvent* event)
{
    Application::Guard(this, [this] { StoreLoops(); });
    QDialog::hideEvent(event);
}

void TSoundDlg::EvenLoudnessBoxClick(QObject*)
{
    // Stored at once, without the pause: a check box has no run of steps to wait out.
    if (!SynthEngine::instance().setEvenLoudness(EvenLoudnessBox->isChecked()))
        showError(SynthSettings::kNotSaved);
}

void TSoundDlg::VolumeBarChange(QObject*)
{
    VolumeLabel->setText(QString::number(VolumeBar->value()));
    SynthEngine::instance().setVolume(VolumeBar->value() / 100.0);
}
