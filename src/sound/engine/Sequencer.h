#pragma once

#include "MidiDevice.h"

#include <QByteArray>
#include <functional>
#include <memory>

using MidiDeviceFactory = std::function<std::unique_ptr<MidiDevice>()>;
using ReadAheadHook = std::function<void(const QByteArray& path)>;

// The sequencer that song files of every kind (isSongFileName) go to. Tests put a scripted one in
// its place; an empty factory restores the synthesizer. readAhead, when given, hears of the songs
// read ahead instead of the synthesizer.
std::unique_ptr<MidiDevice> createSequencer();
// The sequencer the synthesizer cued for the song at path (read ahead as the one expected
// next), opened and perhaps playing already; none when another was cued, or none.
std::unique_ptr<MidiDevice> takeCuedSequencer(const QByteArray& path);
void setSequencerFactory(MidiDeviceFactory factory, ReadAheadHook readAhead = {});
// Gets the sequencer ready ahead of the first song (its SoundFont loads meanwhile).
void prepareSequencer();
// The song expected to play next: the sequencer gets its sounds ready while the one before
// plays.
void readAheadSequencer(const QByteArray& path);
