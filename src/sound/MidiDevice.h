#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// One song on the sequencer. The media player drives it from the user-interface thread.
class MidiDevice
{
public:
    virtual ~MidiDevice() = default;
    // Throws EMCIDeviceError; after a throw the device holds no song.
    virtual void open(const QByteArray& path) = 0;
    // Starts or resumes the song and returns at once. ended is called once, on the
    // user-interface thread from its event loop: when the song reaches its musical end
    // (failed false), or when it turns out that it cannot be played (failed true); never after
    // stop() or close() has returned.
    virtual void play(std::function<void(bool failed)> ended) = 0;
    // Silences the song at once; the position stays.
    virtual void stop() = 0;
    virtual void close() = 0;
    // The position equals the length.
    virtual bool atEnd() const = 0;
    virtual void rewind() = 0;
};

using MidiDeviceFactory = std::function<std::unique_ptr<MidiDevice>()>;
using ReadAheadHook = std::function<void(const QByteArray& path)>;

// The sequencer that .mid, .midi and .rmi files go to. Tests put a scripted one in its place;
// an empty factory restores the synthesizer. readAhead, when given, hears of the songs read
// ahead instead of the synthesizer.
std::unique_ptr<MidiDevice> createSequencer();
void setSequencerFactory(MidiDeviceFactory factory, ReadAheadHook readAhead = {});
// Gets the sequencer ready ahead of the first song (its SoundFont loads meanwhile).
void prepareSequencer();
// The song expected to play next: the sequencer gets its sounds ready while the one before
// plays.
void readAheadSequencer(const QByteArray& path);

// The device errors' texts.
namespace MciText {
inline const QString NoDeviceOpen = QStringLiteral("MCI デバイスがありません");
inline const QString Unknown = QStringLiteral("原因不明のエラー");
inline const QString NoDeviceForType = QStringLiteral(
    "このファイルの種類を再生できる MCI デバイスがありません。拡張子を確認してください");
inline const QString FileNotFound =
    QStringLiteral("指定されたファイルが見つかりません。パスとファイル名を確認してください");
inline const QString FileUnreadable =
    QStringLiteral("ファイルを読み込めません。ファイルのアクセス権を確認してください");
inline const QString NotMidi =
    QStringLiteral("このファイルは標準 MIDI ファイルではないため、再生できません");
inline const QString Damaged = QStringLiteral("MIDI ファイルが壊れているため、再生できません");
inline const QString TooManyTracks =
    QStringLiteral("この MIDI ファイルはトラックが多すぎる (%1 個) "
                   "ため、再生できません。再生できるのは %2 個までです");
inline const QString Unsupported =
    QStringLiteral("この MIDI ファイルの時間形式 (SMPTE) には対応していないため、再生できません");
inline const QString NoSoundFont =
    QStringLiteral("サウンドフォント「%1」を読み込めないため、MIDI を再生できません");
inline const QString NoAudioOutput =
    QStringLiteral("オーディオ出力「%1」を開始できません。サウンドの設定を確認してください");
} // namespace MciText
