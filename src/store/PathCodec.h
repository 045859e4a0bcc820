#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes on this system, and old archives hold names that are not UTF-8.
// These two map any byte string to a QString and back without loss: valid UTF-8 decodes as
// usual, every byte of an invalid sequence becomes a lone surrogate U+DC80..U+DCFF.
QString decodePath(const QByteArray& bytes);
QByteArray encodePath(const QString& text);

// True when bytes are valid UTF-8 in the strict sense decodePath uses.
bool isValidUtf8(const QByteArray& bytes);

// A file name's extension: the text from the last dot after the last '/', dot included;
// empty when there is none.
QString ExtractFileExt(const QString& name);
// ASCII letters upper-cased, every other character as it is.
QString AsciiUpper(const QString& text);

// The first bytes of a UTF-8 text, at most maxBytes of them, never cut inside a character:
// the counted strings and the tray tip are limited in bytes.
QByteArray cutUtf8(const QByteArray& bytes, qsizetype maxBytes);
