#pragma once

#include "ConstantText.h"

// What the sequencer tells the user when a song cannot be played, one text for each kind of
// failure. The media player shows them as they are.
namespace MciText {
inline constexpr ConstantText NoDeviceOpen = {
    "MciText", QT_TRANSLATE_NOOP("MciText", "MCI デバイスがありません")};
inline constexpr ConstantText Unknown = {"MciText",
                                         QT_TRANSLATE_NOOP("MciText", "原因不明のエラー")};
inline constexpr ConstantText NoDeviceForType = {
    "MciText",
    QT_TRANSLATE_NOOP(
        "MciText",
        "このファイルの種類を再生できる MCI デバイスがありません。拡張子を確認してください")};
inline constexpr ConstantText FileNotFound = {
    "MciText",
    QT_TRANSLATE_NOOP("MciText",
                      "指定されたファイルが見つかりません。パスとファイル名を確認してください")};
inline constexpr ConstantText FileUnreadable = {
    "MciText", QT_TRANSLATE_NOOP(
                   "MciText", "ファイルを読み込めません。ファイルのアクセス権を確認してください")};
inline constexpr ConstantText NotMidi = {
    "MciText",
    QT_TRANSLATE_NOOP("MciText", "このファイルは標準 MIDI ファイルではないため、再生できません")};
inline constexpr ConstantText Damaged = {
    "MciText", QT_TRANSLATE_NOOP("MciText", "MIDI ファイルが壊れているため、再生できません")};
inline constexpr ConstantText TooManyTracks = {
    "MciText", QT_TRANSLATE_NOOP("MciText", "この MIDI ファイルはトラックが多すぎる (%1 個) "
                                            "ため、再生できません。再生できるのは %2 個までです")};
inline constexpr ConstantText Unsupported = {
    "MciText",
    QT_TRANSLATE_NOOP(
        "MciText", "この MIDI ファイルの時間形式 (SMPTE) には対応していないため、再生できません")};
inline constexpr ConstantText NoSoundFont = {
    "MciText", QT_TRANSLATE_NOOP(
                   "MciText", "サウンドフォント「%1」を読み込めないため、MIDI を再生できません")};
// A SoundFont the user chose that cannot be had: the one before plays on.
inline constexpr ConstantText SoundFontKept = {
    "MciText",
    QT_TRANSLATE_NOOP(
        "MciText",
        "サウンドフォント「%1」を読み込めないため、これまでのサウンドフォントを使い続けます")};
// The SoundFont in use is no longer there: the system's plays in its place, or nothing can.
inline constexpr ConstantText SoundFontGone = {
    "MciText", QT_TRANSLATE_NOOP("MciText", "サウンドフォント「%1」が見つからないため、"
                                            "代わりにシステムの既定のサウンドフォントを使います")};
inline constexpr ConstantText SoundFontMissing = {
    "MciText", QT_TRANSLATE_NOOP(
                   "MciText", "サウンドフォント「%1」が見つからないため、MIDI を再生できません")};
inline constexpr ConstantText NoAudioOutput = {
    "MciText",
    QT_TRANSLATE_NOOP("MciText",
                      "オーディオ出力「%1」を開始できません。サウンドの設定を確認してください")};
} // namespace MciText
