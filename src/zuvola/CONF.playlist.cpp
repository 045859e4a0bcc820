// The two song sources and the editing of the list.
#include "CONF.h"

#include "Application.h"
#include "PathCodec.h"
#include "SongFile.h"
#include "TOpenDialog.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

namespace {

// A dropped local file's name, byte for byte, whatever its encoding.
QString localFileName(const QUrl& url)
{
    return decodePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString MusicFolder()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return QFileInfo(music).isDir() ? music : QDir::homePath();
}

QStringList droppedFiles(const QMimeData* data)
{
    QStringList names;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                names << localFileName(url);
    return names;
}

} // namespace

void TZUVOLAMAIN::IsDirClick(QObject*)
{
    const bool c = IsDir->isChecked();
    DirLabel->setEnabled(c);
    DirName->setEnabled(c);
    TakeDir->setEnabled(c);
    ListLabel->setEnabled(!c);
    ListBox->setEnabled(!c);
    ADDBTN->setEnabled(!c);
    SubDIR->setEnabled(c);
}

void TZUVOLAMAIN::ADDBTNClick(QObject*)
{
    // Not the folder the program happened to start in: where the songs were added last, else
    // the user's music.
    if (OpenDialog->FileName.isEmpty()) {
        OpenDialog->InitialDir =
            ListBox->count() > 0
                ? QFileInfo(ListBox->item(ListBox->count() - 1)->text()).absolutePath()
                : MusicFolder();
    }
    if (OpenDialog->Execute()) {
        const ProgramListChange change(this);
        ListBox->addItems(OpenDialog->Files);
    }
}

void TZUVOLAMAIN::TakeDirClick(QObject*)
{
    // The picker opens on the folder the songs come from, or on the home folder: opened on
    // nothing, its first entry took the focus and OK replaced the folder with it.
    struct stat st;
    const QString folder = DirName->text();
    const bool isFolder = !folder.isEmpty() && ::stat(encodePath(folder).constData(), &st) == 0 &&
                          S_ISDIR(st.st_mode);
    BrowseDialog->Directory = isFolder ? folder : QDir::homePath();
    if (BrowseDialog->Execute())
        DirName->setText(BrowseDialog->Directory);
}

void TZUVOLAMAIN::ListBoxClick(QObject*)
{
    DELBTN->setEnabled(!ListBox->selectedItems().isEmpty());
}

void TZUVOLAMAIN::DELBTNClick(QObject*)
{
    const ProgramListChange change(this);
    const QList<QListWidgetItem*> selected = ListBox->selectedItems();
    for (QListWidgetItem* item : selected)
        delete item;
}

void TZUVOLAMAIN::KS1Click(QObject*)
{
    const ProgramListChange change(this);
    QStringList entries;
    for (int i = 0; i < ListBox->count(); ++i)
        entries << ListBox->item(i)->text();
    if (entries.isEmpty())
        return;
    // One sort, as the user's locale orders text, without regard to case.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.emplace_back(collator.sortKey(entries[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& x, const auto& y) { return x.first.compare(y.first) < 0; });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted << entries[key.second];
    // The entries are placed anew: the first visible entry and the focused place stay, the
    // selection goes.
    const int caret = ListBox->currentRow();
    const int top = ListBox->verticalScrollBar()->value();
    ListBox->setUpdatesEnabled(false);
    ListBox->clear();
    ListBox->addItems(sorted);
    if (caret >= 0)
        ListBox->setCurrentRow(caret, QItemSelectionModel::NoUpdate);
    ListBox->clearSelection();
    ListBox->verticalScrollBar()->setValue(top);
    ListBox->setUpdatesEnabled(true);
}

void TZUVOLAMAIN::HandleDropFiles(const QStringList& Names)
{
    for (const QString& name : Names) {
        if (isSongFileName(name)) {
            ListBox->addItem(name);
        } else {
            RefuseFile(name);
        }
    }
}

void TZUVOLAMAIN::RefuseFile(const QString& Name)
{
    const QString bare = Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1);
    Application::instance()->MessageBox(
        QLatin1Char('"') + bare +
            QCoreApplication::translate("TZUVOLAMAIN", "\" は MIDファイルではありません。"),
        QCoreApplication::translate("TZUVOLAMAIN", "エラー"), MB_OK);
}

void TZUVOLAMAIN::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TZUVOLAMAIN::dragMoveEvent(QDragMoveEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TZUVOLAMAIN::dropEvent(QDropEvent* event)
{
    const QStringList names = droppedFiles(event->mimeData());
    if (names.isEmpty())
        return;
    event->acceptProposedAction();
    // Taken now, handled once the drop has ended: the drag source is not held up by the
    // messages for refused names.
    QMetaObject::invokeMethod(
        this, [this, names] { Application::Guard(this, [&] { HandleDropFiles(names); }); },
        Qt::QueuedConnection);
}
