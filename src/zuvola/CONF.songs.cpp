// Song selection: repeat, the random pick, the folder scan.
#include "CONF.h"

#include "Exception.h"
#include "FolderSearch.h"
#include "PathCodec.h"
#include "Random.h"

namespace {

QString candidate(const QStringList& list, int i)
{
    if (i < 0 || i >= list.size())
        throw EStringListError::IndexOutOfBounds(i);
    return list.at(i);
}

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
        const int i = Random(int(list.size()));
        BGM->setEditText(candidate(list, i));
        replaceItems(BGM, list);
    } else {
        for (int r = 0; r < ListBox->count(); ++r)
            list << ListBox->item(r)->text();
        replaceItems(BGM, list);
        const int i = Random(int(list.size()));
        BGM->setEditText(candidate(list, i));
    }
    markCurrentItem(BGM);
}

void TZUVOLAMAIN::ReadAheadNextSong()
{
    // The pick at the end of the song draws from the candidates this one was drawn from, which
    // the drop-down list holds: unless they change meanwhile, the next song is known now, and
    // its sounds can be made ready while this one plays.
    QString next;
    if (RPCHK->isChecked())
        next = BGM->currentText();
    else if (BGM->count() > 0)
        next = BGM->itemText(PeekRandom(BGM->count()));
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
        if (AsciiUpper(ExtractFileExt(name)) == QLatin1String(".MID"))
            List << base + name;
        // Only a plain folder is entered: no link, nothing hidden by name or by attribute.
        if (rec.Attr == faDirectory && SubDIR->isChecked() && !name.startsWith(QLatin1Char('.')))
            CollectMidiFiles(base + name, List);
    } while (search.FindNext(rec));
}
