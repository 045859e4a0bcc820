/*
 * Carries state and commands between the main window and the desktop. Outward, signals of the
 * window and the synth engine become MPRIS state: the track, whether it plays, whether there is
 * anything to play, loop and volume. Inward, files from another start and most bus requests pass
 * through later(), which queues a call to the window's own handlers and drops it when the window
 * is gone or closing. The window must exist during construction; afterwards the weak pointer is
 * checked before use.
 */
#include "DesktopLink.h"

#include "Application.h"
#include "CONF.h"
#include "MprisService.h"
#include "SingleInstance.h"
#include "SynthEngine.h"

const QString TDesktopLink::DesktopId = QStringLiteral("io.github.zuvola.Zuvola");

TDesktopLink::TDesktopLink(TZUVOLAMAIN* window, SingleInstance* instance, QObject* parent)
    : QObject(parent), m_window(window)
{
    if (instance)
        connect(instance, &SingleInstance::filesReceived, this, [this](const QStringList& files) {
            if (files.isEmpty())
                ShowWindow();
            else
                OpenFiles(files);
        });
    connectMpris();
}

void TDesktopLink::connectMpris()
{
    TZUVOLAMAIN* window = m_window;
    m_mpris = new MprisService(this);
    m_mpris->SetLoop(window->RPCHK->isChecked());
    m_mpris->SetVolume(SynthEngine::instance().volume());
    // Loop, volume and player state are filled in before Register() runs at the end, so the
    // service starts out with current values.
    reportPlayer();
    connect(window, &TZUVOLAMAIN::PlayerChanged, this, &TDesktopLink::reportPlayer);
    // What there is to play changes with the list, the folder, the mode and repeat.
    const auto reportCanPlay = [this] {
        if (TZUVOLAMAIN* w = m_window)
            m_mpris->SetCanPlay(w->HasSongToPlay());
    };
    QAbstractItemModel* list = window->ListBox->model();
    connect(list, &QAbstractItemModel::rowsInserted, this, reportCanPlay);
    connect(list, &QAbstractItemModel::rowsRemoved, this, reportCanPlay);
    connect(list, &QAbstractItemModel::modelReset, this, reportCanPlay);
    connect(window->IsDir, &QCheckBox::toggled, this, reportCanPlay);
    connect(window->RPCHK, &QCheckBox::toggled, this, reportCanPlay);
    connect(window->DirName, &QLineEdit::textChanged, this, reportCanPlay);
    // The song box counts too: with repeat on, any text in it makes HasSongToPlay() true, even
    // with an empty list.
    connect(window->BGM, &QComboBox::editTextChanged, this, reportCanPlay);
    // A LoopRequested from the bus sets this same check box, so the new state returns to the
    // service here. toggled fires only on a real change, which ends the circle.
    connect(window->RPCHK, &QCheckBox::toggled, m_mpris, &MprisService::SetLoop);
    connect(&SynthEngine::instance(), &SynthEngine::volumeChanged, m_mpris,
            &MprisService::SetVolume);

    using M = MprisService;
    auto on = [this](void (M::*request)(), auto action) {
        connect(m_mpris, request, this, [this, action] { later(action); });
    };
    on(&M::RaiseRequested, [](TZUVOLAMAIN* w) { w->KP1Click(w->KP1); });
    on(&M::QuitRequested, [](TZUVOLAMAIN* w) { w->Exit1Click(w->Exit1); });
    on(&M::PlayRequested, [](TZUVOLAMAIN* w) {
        if (!w->Playing())
            w->Button2Click(w->Button2);
    });
    // There is no pause: play/pause is the tray icon's click, which plays or stops.
    on(&M::PlayPauseRequested, [](TZUVOLAMAIN* w) { w->TaskBarTrayClick(mbLeft); });
    on(&M::StopRequested, [](TZUVOLAMAIN* w) { w->Button1Click(w->Button1); });
    on(&M::NextRequested, [](TZUVOLAMAIN* w) { w->N8Click(w->N8); });
    connect(m_mpris, &M::OpenRequested, this, [this](const QString& file) { OpenFiles({file}); });
    connect(m_mpris, &M::LoopRequested, this,
            [this](bool loop) { later([loop](TZUVOLAMAIN* w) { w->RPCHK->setChecked(loop); }); });
    // Volume skips later(): it goes straight to the engine and touches no window.
    connect(m_mpris, &M::VolumeRequested, this,
            [](double volume) { SynthEngine::instance().setVolume(volume); });
    m_mpris->Register(QStringLiteral("zuvola"), Application::instance()->Title(), DesktopId);
}

void TDesktopLink::reportPlayer()
{
    TZUVOLAMAIN* w = m_window;
    if (!w)
        return;
    // The track goes out before the playing state. After a stop no new track is reported.
    if (w->Playing()) {
        qint64 length = 0;
        QString title;
        TMediaPlayer::Playable(w->Player->FileName, &length, &title);
        m_mpris->StartTrack(w->Player->FileName, length, title);
    }
    m_mpris->SetPlaying(w->Playing());
    m_mpris->SetCanPlay(w->HasSongToPlay());
}

TDesktopLink::~TDesktopLink() = default;

template <typename Fn> void TDesktopLink::later(Fn fn)
{
    // The window is tested when the call runs, not when it is queued, since it may close in
    // between. fn is captured by value, so its file list or flag outlives the caller.
    QMetaObject::invokeMethod(
        this,
        [this, fn] {
            if (TZUVOLAMAIN* w = m_window; w && !w->Closing())
                Application::Guard(w, [&] { fn(w); });
        },
        Qt::QueuedConnection);
}

void TDesktopLink::OpenFiles(const QStringList& files)
{
    // An empty list does nothing here; the filesReceived handler in the constructor turns that
    // case into ShowWindow().
    if (!files.isEmpty())
        later([files](TZUVOLAMAIN* w) { w->OpenFiles(files); });
}

void TDesktopLink::ShowWindow()
{
    later([](TZUVOLAMAIN* w) { w->KP1Click(w->KP1); });
}
