#pragma once

#include <QString>

// What the sequencer tells the user when a song cannot be played, one text for each kind of
// failure. The media player shows them as they are.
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
// A SoundFont the user chose that cannot be had: the one before plays on.
inline const QString SoundFontKept = QStringLiteral(
    "サウンドフォント「%1」を読み込めないため、これまでのサウンドフォントを使い続けます");
inline const QString NoAudioOutput =
    QStringLiteral("オーディオ出力「%1」を開始できません。サウンドの設定を確認してください");
} // namespace MciText
