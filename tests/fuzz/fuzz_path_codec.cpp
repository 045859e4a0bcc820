// Any bytes a file name may hold come back unchanged through the text the program keeps.
#include "PathCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = decodePath(bytes);
    if (encodePath(text) != bytes)
        std::abort();
    // Stray bytes, and only they, become the escapes U+DC80..U+DCFF.
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const bool paired = i > 0 && text.at(i - 1).isHighSurrogate();
        escaped = escaped || (u >= 0xDC80 && u <= 0xDCFF && !paired);
    }
    if (escaped == isValidUtf8(bytes))
        std::abort();
    if (!escaped && text != QString::fromUtf8(bytes))
        std::abort();

    const qsizetype limit = size ? qsizetype(data[0] % 80) : 0;
    const QByteArray cut = cutUtf8(bytes, limit);
    if (cut.size() > limit)
        std::abort();
    if (!bytes.startsWith(cut) || (isValidUtf8(bytes) && !isValidUtf8(cut)))
        std::abort();

    const QString ext = ExtractFileExt(text);
    if (!ext.isEmpty() && (!text.endsWith(ext) || ext.front() != QLatin1Char('.')))
        std::abort();
    if (AsciiUpper(text).size() != text.size())
        std::abort();
    return 0;
}
