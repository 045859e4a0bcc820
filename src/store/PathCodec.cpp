/*
 * Converts file names between raw bytes and QString and holds a few helpers for names and counted
 * text. validSequence alone decides what counts as UTF-8: decodePath and isValidUtf8 step through
 * their input by the length it returns, and a 0 means an escaped byte in the one and failure in
 * the other. encodePath reverses decodePath, so the escape range must stay the same in both. The
 * functions share no state and can be called in any order.
 */
#include "PathCodec.h"

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when it is not valid.
// Overlong forms, surrogates and values past U+10FFFF are invalid, so that every escaped
// byte string decodes back to itself.
int validSequence(const unsigned char* p, qsizetype n, char32_t& cp)
{
    const unsigned char b = p[0];
    int len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to p[len - 1]. A sequence cut off by the end of
    // the input counts as invalid.
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The bytes C0 AF give cp 0x2F, below min 0x80, and are refused; ED A0 80 gives 0xD800, a
    // surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString decodePath(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp;
        const int len = validSequence(p + i, n - i, cp);
        if (len == 0) {
            // Bytes below 0x80 are always valid, so p[i] is 0x80 or more here and FF becomes
            // U+DCFF. Only one byte is consumed, so a valid character right behind it still
            // decodes: E3 41 gives U+DCE3 and "A".
            out.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray encodePath(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t cp = u;
        // Pairs are tested before escapes, as the low half of a real pair can lie in the escape
        // range: U+1F480 is D83D DC80, and its second half must not turn into the byte 80.
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.append(char(u - 0xDC00));
            continue;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD; // a lone surrogate that no byte string produced
        }
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp;
        const int len = validSequence(p + i, n - i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

QString ExtractFileExt(const QString& name)
{
    // The dot must belong to the last path component: "a.b/c" has its dot at 1 and its slash at 3,
    // so the result is empty.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < name.lastIndexOf(QLatin1Char('/')))
        return {};
    return name.mid(dot);
}

QString AsciiUpper(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return out;
}

QByteArray cutUtf8(const QByteArray& bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return bytes;
    // bytes[cut] is the first byte left out, and it exists because the text is longer than
    // maxBytes. For E3 81 82 with a limit of 2, cut goes from 2 to 0 and the result is empty.
    qsizetype cut = maxBytes;
    // Step back over continuation bytes to the start of the character that does not fit.
    for (int back = 0; back < 3 && cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if ((uchar(bytes[cut]) & 0xC0) == 0x80)
        cut = maxBytes; // not UTF-8 here: cut at the limit
    return bytes.left(cut);
}
