/*
 * Converts in one pass over the text: blanks, sign, base prefix, then digits gathered in 64 bits
 * and range-checked as they come.
 */
#include "TextToInt.h"

bool textToInt(const QString& text, int* value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (text.mid(i, 1) == QLatin1String("$")) {
        base = 16, i += 1;
    } else if (text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16, i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "$", is refused.
    if (i >= text.size())
        return false;
    quint64 v = 0;
    for (; i < text.size(); ++i) {
        // isDigit() also accepts digits of other scripts, hence the limit to ASCII.
        const int digit = text[i].isDigit() && text[i].unicode() < 128
                              ? text[i].unicode() - '0'
                              : (base == 16 && text[i].toLower() >= QLatin1Char('a') &&
                                         text[i].toLower() <= QLatin1Char('f')
                                     ? text[i].toLower().unicode() - 'a' + 10
                                     : -1);
        if (digit < 0)
            return false;
        v = v * quint64(base) + quint64(digit);
        // Checking after each digit keeps v far from overflowing 64 bits. Decimal allows
        // 2147483648 here for the sake of "-2147483648"; without the minus it is refused below.
        if (v > (base == 16 ? 0xFFFFFFFFull : 0x80000000ull))
            return false;
    }
    if (base == 10 && !negative && v > 0x7FFFFFFFull)
        return false;
    // Hexadecimal texts cover all 32 bits: "$FFFFFFFF" is -1.
    const quint32 bits = negative ? 0u - quint32(v) : quint32(v);
    *value = int(bits);
    return true;
}
