// A SoundFont that disappears while in use (deleted, or on a drive taken away): songs can no
// longer read their samples from it, which is no fault of theirs. The system's General MIDI
// SoundFont stands in for it, and the user is told once.
#include "SynthEngine.h"

#include "DeviceErrors.h"
#include "Exception.h"
#include "PathCodec.h"
#include "SoundFontLoader.h"
#include "SynthSettings.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

bool isThere(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file behind a name, links followed: the default's name is often a link to the chosen one.
QByteArray realFile(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    const QByteArray file = real ? QByteArray(real) : path;
    std::free(real);
    return file;
}

} // namespace

QByteArray SynthEngine::soundFontToLoad()
{
    const QByteArray chosen =
        m_soundFont.isEmpty() ? SynthSettings::defaultSoundFont() : m_soundFont;
    // One that went away in this run goes on standing in until the chosen one is back; one
    // never had says why it cannot be loaded.
    if (!m_standIn.isEmpty() && m_goneTold.contains(chosen) && !isThere(chosen) &&
        isThere(m_standIn))
        return m_standIn;
    m_standIn.clear();
    return chosen;
}

bool SynthEngine::replaceGoneSoundFont()
{
    const QByteArray gone = m_soundFontInUse;
    if (gone.isEmpty() || isThere(gone))
        return false;
    if (m_loadPending)
        return true; // a synthesizer is coming
    const QByteArray fallback = SynthSettings::defaultSoundFont();
    if (!isThere(fallback) || realFile(fallback) == realFile(gone) ||
        !SoundFontLoader::check(fallback).isEmpty()) {
        letGoOfSynth();
        throw EMCIDeviceError(MciText::SoundFontMissing.arg(decodePath(gone)));
    }
    tellGone(gone);
    m_standIn = fallback;
    letGoOfSynth();
    startLoad(fallback);
    return true;
}

void SynthEngine::tellGone(const QByteArray& path)
{
    if (m_goneTold.contains(path))
        return;
    m_goneTold.insert(path);
    // From the event loop: found at start-up, before the window listens.
    QMetaObject::invokeMethod(
        this,
        [this, text = QString(MciText::SoundFontGone.arg(decodePath(path)))] {
            emit soundFontGone(text);
        },
        Qt::QueuedConnection);
}
