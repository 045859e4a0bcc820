#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The synthesizer's settings in the store's key Software\ZuvolaPlatform\Synth: SoundFont (a
// path), AudioDriver (a FluidSynth driver name, "file", or nothing for the automatic choice),
// AudioFile (the WAV of "file") and Volume (0 to 100). A value that is missing, of another
// type or out of range reads as its default.
struct SynthSettings
{
    QByteArray soundFont; // as stored; empty for the system's General MIDI SoundFont
    QString audioDriver;
    QByteArray audioFile;
    int volume;

    static constexpr int kDefaultVolume = 70;
    static SynthSettings read();

    // Each writes one value and the store's file; false when it could not be written.
    static bool writeSoundFont(const QByteArray& path);
    static bool writeAudioDriver(const QString& name);
    static bool writeVolume(int volume);

    // The system's General MIDI SoundFont: default-GM.sf2, then default-GM.sf3.
    static QByteArray defaultSoundFont();
    // The SoundFonts installed where Debian and the user keep them, sorted by name.
    static QList<QByteArray> installedSoundFonts();
};
