/*
 * Reads and writes the synthesizer's choices as text values under one registry key, and finds
 * SoundFonts on disk. Reading goes through helpers that turn a missing or unusable value into an
 * empty text or a default, so a damaged store still gives usable settings. The writers share one
 * helper that opens, changes and releases the store for a single value. They check no ranges, so
 * callers clamp first.
 */
#include "SynthSettings.h"

#include "RegistryStore.h"
#include "TextToInt.h"
#include "UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

namespace {

const QByteArray kKey = "Software\\ZuvolaPlatform\\Synth";

// A value of a type other than text reads as empty, the same as a missing one. Data is cut at its
// first NUL, so a stored terminator doesn't become part of a path or number.
QByteArray storedText(const char* name)
{
    const auto v = RegistryStore::currentUser().value(kKey, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ))
        return {};
    const qsizetype nul = v->data.indexOf('\0');
    return nul < 0 ? v->data : v->data.left(nul);
}

// A number out of range gives the default, not the nearest limit: a stored Volume of 150 reads as
// 70, not 100.
int storedInt(const char* name, int least, int most, int otherwise)
{
    int value = otherwise;
    if (!textToInt(QString::fromUtf8(storedText(name)), &value) || value < least || value > most)
        return otherwise;
    return value;
}

// The result is that of release(), which ends what acquire() began, so the two must stay paired.
bool write(const char* name, const QByteArray& text)
{
    RegistryStore& store = RegistryStore::currentUser();
    store.acquire();
    store.createKey(kKey);
    store.setValue(kKey, name, RegValue::text(text));
    return store.release();
}

// stat follows links, so a link to a regular file counts, while a dangling one or a folder
// doesn't.
bool isRegularFile(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

SynthSettings SynthSettings::read()
{
    SynthSettings s;
    s.soundFont = storedText("SoundFont");
    s.audioDriver = QString::fromUtf8(storedText("AudioDriver")).trimmed();
    s.audioFile = storedText("AudioFile");
    if (s.audioFile.isEmpty())
        s.audioFile = "zuvola.wav";
    s.volume = storedInt("Volume", 0, 100, kDefaultVolume);
    s.loopPasses = storedInt("LoopCount", 1, kMostLoopPasses, kDefaultLoopPasses);
    s.fadeSeconds = storedInt("FadeOut", 0, kLongestFadeSeconds, kDefaultFadeSeconds);
    s.evenLoudness = storedInt("EvenLoudness", 0, 1, 1) == 1;
    return s;
}

bool SynthSettings::writeSoundFont(const QByteArray& path)
{
    // An empty path is stored as it is and keeps meaning the system's SoundFont, looked up again
    // at each load.
    return write("SoundFont", path);
}

bool SynthSettings::writeAudioDriver(const QString& name)
{
    return write("AudioDriver", name.toUtf8());
}

bool SynthSettings::writeVolume(int volume)
{
    return write("Volume", QByteArray::number(volume));
}

bool SynthSettings::writeEvenLoudness(bool on)
{
    return write("EvenLoudness", on ? "1" : "0");
}

bool SynthSettings::writeLoopPasses(int passes)
{
    return write("LoopCount", QByteArray::number(passes));
}

bool SynthSettings::writeFadeSeconds(int seconds)
{
    return write("FadeOut", QByteArray::number(seconds));
}

QByteArray SynthSettings::defaultSoundFont()
{
    for (const char* path :
         {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3"})
        if (isRegularFile(path))
            return path;
    // With neither file there the result is still a path, never empty, so the caller's own check
    // fails on a named file.
    return "/usr/share/sounds/sf2/default-GM.sf2";
}

QList<QByteArray> SynthSettings::installedSoundFonts()
{
    QList<QByteArray> found;
    // Debian's places, then where other systems put them; /usr/share/soundfonts also when
    // XDG_DATA_DIRS leaves /usr/share out.
    QStringList folders;
    for (const QString& data : dataFolders())
        for (const char* sub : {"/sounds/sf2", "/sounds/sf3", "/soundfonts"})
            folders << data + QLatin1String(sub);
    if (!folders.contains(QStringLiteral("/usr/share/soundfonts")))
        folders << QStringLiteral("/usr/share/soundfonts");
    QStringList seen; // a folder may be reached twice, through a link
    for (const QString& folder : folders) {
        const QFileInfoList files =
            QDir(folder).entryInfoList({QStringLiteral("*.sf2"), QStringLiteral("*.sf3")},
                                       QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& file : files) {
            // The default's alternatives link is one of the others under another name.
            if (file.fileName().startsWith(QLatin1String("default-GM.")))
                continue;
            // Duplicates are told by their resolved path, but the path listed is the one found
            // first, links kept.
            if (const QString real = file.canonicalFilePath(); !seen.contains(real))
                seen << real;
            else
                continue;
            found << QFile::encodeName(file.absoluteFilePath());
        }
    }
    return found;
}
