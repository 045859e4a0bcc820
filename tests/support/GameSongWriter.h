#pragma once

#include <QByteArray>
#include <vector>

// Writes one short piece in each song format the player reads, for tests and benchmarks: the
// same notes, programs and controllers at the same times, so that every form of it must sound
// alike. Times are milliseconds on a 50 ms grid, which every format's clock counts exactly
// (Standard MIDI and MIDS 960 ticks a second, XMI 120, MUS 140, HMP and HMI 120).
struct PieceNote
{
    int startMs;
    int lengthMs;
    int key = 60;
    int velocity = 100;
    int program = 0;
    int channel = 0;
};
// A controller at a time: a loop mark, a volume.
struct PieceMark
{
    int ms;
    int controller;
    int value = 0;
    int channel = 0;
};
struct Piece
{
    std::vector<PieceNote> notes;
    std::vector<PieceMark> marks;
    int endMs = 0;    // the song lasts at least this long
    QByteArray title; // the first track's name (Standard MIDI, XMI, HMP) or INAM (MIDS)
};
enum class SongFormat
{
    Smf,
    Xmi,
    Mus,
    Hmp,
    Hmi,
    Mids
};
inline constexpr SongFormat kSongFormats[] = {SongFormat::Smf, SongFormat::Xmi, SongFormat::Mus,
                                              SongFormat::Hmp, SongFormat::Hmi, SongFormat::Mids};
QByteArray writePiece(const Piece& piece, SongFormat format);
// The format's usual extension, with its dot: ".mid", ".xmi", ...
const char* songExtension(SongFormat format);
const char* songFormatName(SongFormat format);
// A piece of count notes, each 100 ms, one every 150 ms, cycling through programs and keys: a
// large song to read.
Piece longPiece(int count);
