#pragma once

#include <QString>

// A number stored as text, read as the settings have always been read: leading blanks, a sign,
// decimal digits, or hexadecimal behind "$" or "0x" (all 32 bits: "$FFFFFFFF" is -1). False,
// and value untouched, when the whole text does not convert.
bool textToInt(const QString& text, int* value);
