#pragma once

#include "ConstantText.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The synthesizer's settings in the store's key Software\ZuvolaPlatform\Synth: SoundFont (a
// path), AudioDriver (a FluidSynth driver name, "file", or nothing for the automatic choice),
// AudioFile (the WAV of "file"), Volume (0 to 100), LoopCount (the passes of a song's loop, 1
// to 9), FadeOut (seconds, 0 to 20) and EvenLoudness (1: every song brought to one loudness,
// 0: every song at the same gain). A value that is missing, of another type or out of
// range reads as its default.
struct SynthSettings
{
    QByteArray soundFont; // as stored; empty for the system's General MIDI SoundFont
    QString audioDriver;
    QByteArray audioFile;
    int volume;
    int loopPasses;
    int fadeSeconds;
    bool evenLoudness;

    static constexpr int kDefaultVolume = 70;
    static constexpr int kDefaultLoopPasses = 2, kMostLoopPasses = 9;
    static constexpr int kDefaultFadeSeconds = 5, kLongestFadeSeconds = 20;
    static SynthSettings read();

    // What the user is told when a choice could not be stored.
    static constexpr ConstantText kNotSaved = {
        "SynthSettings", QT_TRANSLATE_NOOP("SynthSettings", "設定を保存できませんでした")};
    // Each writes one value and the store's file; false when it could not be written.
    static bool writeSoundFont(const QByteArray& path);
    static bool writeAudioDriver(const QString& name);
    static bool writeVolume(int volume);
    static bool writeLoopPasses(int passes);
    static bool writeFadeSeconds(int seconds);
    static bool writeEvenLoudness(bool on);

    // The system's General MIDI SoundFont: default-GM.sf2, then default-GM.sf3.
    static QByteArray defaultSoundFont();
    // The SoundFonts installed where Debian, other systems and the user keep them (sounds/sf2,
    // sounds/sf3 and soundfonts of each XDG data folder), each folder's sorted by name.
    static QList<QByteArray> installedSoundFonts();
};
