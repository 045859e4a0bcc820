// Song selection: repeat, the random pick, the folder scan.
#include "CONF.h"

#include "Exception.h"
#include "FolderSearch.h"
#include "PathCodec.h"
#include "Random.h"
#include "SongFile.h"

#include <sys/stat.h>

namespace {

QString candidate(const QStringList& list, int i)
{
    if (i < 0 || i >= list.size())
        throw EStringListError::IndexOutOfBounds(i);
    return list.at(i);
}

bool isFolder(const QString& name)
{
    struct stat st;
    return stat(encodePath(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Nothing to pick from: what is wrong and what to do, rather than an index out of bounds.
EStringListError TZUVOLAMAIN::NoCandidate() const
{
    if (!IsDir->isChecked())
        return EStringListError(tr("演奏するファイルのリストが空です。「追加」で mid "
                                   "ファイルをリストに加えてください"));
    const QString folder = DirName->text();
    if (folder.isEmpty())
        return EStringListError(tr("ディレクトリが指定されていません。mid "
                                   "ファイルのあるディレクトリを指定してください"));
    if (!isFolder(folder))
        return EStringListError(tr("ディレクトリ %1 がありません。mid "
                                   "ファイルのあるディレクトリを指定してください")
                                    .arg(folder));
    QString text = tr("ディレクトリ %1 には mid ファイルがありません").arg(folder);
    if (!SubDIR->isChecked())
        text += tr("。その中のディレクトリも探すときは、「サブディレクトリの中も検索する」を"
                   "チェックしてください");
    return EStringListError(text);
}

namespace {

// The drop-down list opens on the entry that stands in the box, when there is one. The text
// stays as it is, and no change event is raised.
void markCurrentItem(QComboBox* box)
{
    const QString text = box->currentText();
    const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0 && i != box->currentIndex())
        box->setCurrentIndex(i);
    box->setEditText(text);
}

// The combo box keeps its text when its items are replaced.
void replaceItems(QComboBox* box, const QStringList& items)
{
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    box->setEditText(text);
}

} // namespace

void TZUVOLAMAIN::TakeFileName()
{
    if (RPCHK->isChecked() && !BGM->currentText().isEmpty())
        return;
    QStringList list;
    if (IsDir->isChecked()) {
        CollectMidiFiles(DirName->text(), list);
        if (list.isEmpty())
            throw NoCandidate();
        const QStringList pool = PickPool(list);
        const int i = Random(int(pool.size()));
        BGM->setEditText(candidate(pool, i));
        replaceItems(BGM, list);
    } else {
        for (int r = 0; r < ListBox->count(); ++r)
            list << ListBox->item(r)->text();
        replaceItems(BGM, list);
        if (list.isEmpty())
            throw NoCandidate();
        const QStringList pool = PickPool(list);
        const int i = Random(int(pool.size()));
        BGM->setEditText(candidate(pool, i));
    }
    markCurrentItem(BGM);
}

bool TZUVOLAMAIN::HasSongToPlay() const
{
    if (!FPendingSong.isEmpty() || (RPCHK->isChecked() && !BGM->currentText().isEmpty()))
        return true;
    // A folder is not searched here: that it is there has to do.
    return IsDir->isChecked() ? isFolder(DirName->text()) : ListBox->count() > 0;
}

QStringList TZUVOLAMAIN::PickPool(const QStringList& candidates) const
{
    if (FFailedSongs.isEmpty())
        return candidates;
    QStringList pool;
    for (const QString& c : candidates)
        if (!FFailedSongs.contains(c))
            pool << c;
    return pool.isEmpty() ? candidates : pool;
}

bool TZUVOLAMAIN::EveryCandidateFailed() const
{
    for (int i = 0; i < BGM->count(); ++i)
        if (!FFailedSongs.contains(BGM->itemText(i)))
            return false;
    return true;
}

void TZUVOLAMAIN::ReadAheadNextSong()
{
    // The pick at the end of the song draws from the list, or from the folder's songs, which
    // the drop-down list holds since this one was drawn: unless they change meanwhile, the next
    // song is known now, and it can be made ready to follow this one without a gap.
    QString next;
    QStringList candidates;
    if (IsDir->isChecked()) {
        for (int i = 0; i < BGM->count(); ++i)
            candidates << BGM->itemText(i);
    } else {
        for (int r = 0; r < ListBox->count(); ++r)
            candidates << ListBox->item(r)->text();
    }
    const QStringList pool = PickPool(candidates);
    if (RPCHK->isChecked())
        next = BGM->currentText();
    else if (!pool.isEmpty())
        next = pool.at(PeekRandom(int(pool.size())));
    if (!next.isEmpty())
        TMediaPlayer::ReadAhead(next);
}

void TZUVOLAMAIN::ShowSong(const QString& song)
{
    BGM->setEditText(song);
    markCurrentItem(BGM);
}

QString TZUVOLAMAIN::WithTrailingBackslash(const QString& Name)
{
    if (!Name.isEmpty() && Name.back() == QLatin1Char('/'))
        return Name;
    return Name + QLatin1Char('/');
}

void TZUVOLAMAIN::CollectMidiFiles(const QString& Folder, QStringList& List)
{
    // An empty name would scan from the root of the file system.
    if (Folder.isEmpty())
        return;
    const QString base = WithTrailingBackslash(Folder);
    FolderSearch search;
    TSearchRec rec;
    if (!search.FindFirst(encodePath(base) + "*.*", faAnyFile, rec))
        return;
    do {
        const QString name = decodePath(rec.Name);
        if (isSongFileName(name))
            List << base + name;
        // Only a plain folder is entered: no link, nothing hidden by name or by attribute.
        if (rec.Attr == faDirectory && SubDIR->isChecked() && !name.startsWith(QLatin1Char('.')))
            CollectMidiFiles(base + name, List);
    } while (search.FindNext(rec));
}
