/*
 * Recognises a song by its content and turns it into Standard MIDI File bytes. loadSongFile reads
 * the file and passes it to checkSongFile, which picks a converter by songKindOf. Native and
 * converted songs alike end in checkStandardMidiFile. The file name functions share one extension
 * table and have no say in which converter runs.
 */
#include "SongFile.h"

#include "DeviceErrors.h"
#include "HmpFile.h"
#include "MidsFile.h"
#include "MusFile.h"
#include "SmfFile.h"
#include "XmiFile.h"

#include <QStringDecoder>

namespace {

const char* const kExtensions[] = {"mid", "midi", "rmi", "xmi", "xmid",
                                   "mus", "hmi",  "hmp", "mds", "mids"};

} // namespace

SongKind songKindOf(const QByteArray& file)
{
    // RIFF is a container used by MIDS as well, so the form type at byte 8 must also match; other
    // RIFF files go on to the later tests.
    if (file.startsWith("MThd") ||
        (file.size() >= 12 && file.startsWith("RIFF") && file.mid(8, 4) == "RMID"))
        return SongKind::Smf;
    if (looksLikeXmi(file))
        return SongKind::Xmi;
    if (looksLikeMus(file))
        return SongKind::Mus;
    if (looksLikeHmp(file))
        return SongKind::Hmp;
    if (looksLikeHmi(file))
        return SongKind::Hmi;
    if (looksLikeMids(file))
        return SongKind::Mids;
    return SongKind::Unknown;
}

QByteArray loadSongFile(const QByteArray& path, QString* error)
{
    const QByteArray file = readSongBytes(path, error);
    // Failure is told by the error text, not by empty bytes, so pass in an empty string.
    if (!error->isEmpty())
        return {};
    return checkSongFile(file, error);
}

QByteArray checkSongFile(const QByteArray& file, QString* error)
{
    QByteArray smf;
    switch (songKindOf(file)) {
    case SongKind::Smf:
    case SongKind::Unknown:
        return checkStandardMidiFile(file, error);
    case SongKind::Xmi:
        smf = xmiToSmf(file, error);
        break;
    case SongKind::Mus:
        smf = musToSmf(file, error);
        break;
    case SongKind::Hmp:
        smf = hmpToSmf(file, error);
        break;
    case SongKind::Hmi:
        smf = hmiToSmf(file, error);
        break;
    case SongKind::Mids:
        smf = midsToSmf(file, error);
        break;
    }
    if (smf.isEmpty()) {
        // A converter's own message is kept; the general one fills in where it left none.
        if (error->isEmpty())
            *error = MciText::Damaged;
        return {};
    }
    // What was made passes the checks every song passes.
    return checkStandardMidiFile(smf, error);
}

bool isSongFileName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A slash after the last dot means the dot belongs to a folder: "songs.mid/readme" has no
    // extension.
    if (dot < 0 || name.indexOf(QLatin1Char('/'), dot) >= 0)
        return false;
    const QStringView ext = QStringView(name).mid(dot + 1);
    for (const char* known : kExtensions)
        if (ext.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList songFilePatterns()
{
    QStringList patterns;
    for (const char* known : kExtensions)
        patterns << QStringLiteral("*.") + QLatin1String(known);
    return patterns;
}

QString songTitle(const QByteArray& smf)
{
    const QByteArray name = standardMidiFileTrackName(smf);
    if (name.isEmpty())
        return {};
    // The order matters: UTF-8 rejects most text in other encodings, while Latin-1 accepts any
    // bytes and so must come last. Stateless makes a sequence cut short at the end count as an
    // error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(name);
    if (!utf8.hasError())
        return text.trimmed();
    QStringDecoder shiftJis("Shift_JIS", QStringDecoder::Flag::Stateless);
    // Whether Qt offers Shift_JIS depends on how it was built, so the decoder may be invalid.
    if (shiftJis.isValid()) {
        text = shiftJis.decode(name);
        if (!shiftJis.hasError())
            return text.trimmed();
    }
    return QString::fromLatin1(name).trimmed();
}
