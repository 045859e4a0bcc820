// The store's text: whatever parses is written again and parses to the same values.
#include "RegFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Refused input ends the run quietly. For accepted input a failed step of the round trip aborts,
// which libFuzzer reports as a crash together with the input that caused it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<RegHive> hive = RegHive::parse(text);
    if (!hive)
        return 0;
    const QByteArray written = hive->serialize();
    QByteArray error;
    const std::optional<RegHive> again = RegHive::parse(written, &error);
    if (!again) {
        std::fprintf(stderr, "written store does not parse: %s\n%s\n", error.constData(),
                     written.constData());
        std::abort();
    }
    if (!(*again == *hive)) {
        std::fprintf(stderr, "values changed on the way:\n%s\n", written.constData());
        std::abort();
    }
    // Compares bytes, not values: one write must already give the settled form, whatever spelling
    // the input used.
    if (again->serialize() != written)
        std::abort();
    return 0;
}
