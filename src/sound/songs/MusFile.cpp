#include "MusFile.h"

#include "DeviceErrors.h"
#include "SmfOut.h"

using namespace songbytes;

namespace {

// 140 ticks a second: 70 a quarter note at 500,000 us a quarter note.
constexpr int kDivision = 70;
constexpr quint32 kTempoUs = 500'000;

// MUS channel 15 is the drums, MIDI's channel 9 (counting from 0); the channels from 9 up
// move one up to make room.
int midiChannel(int mus)
{
    return mus == 15 ? 9 : mus < 9 ? mus : mus + 1;
}

// MUS controllers 1 to 9, as MIDI's: bank, modulation, volume, pan, expression, reverb,
// chorus, sustain, soft pedal. 0 is the program.
constexpr int kControllers[10] = {-1, 0, 1, 7, 10, 11, 91, 93, 64, 67};
// System events 10 to 14: all sounds off, all notes off, mono, poly, reset controllers.
constexpr int kSystem[5] = {120, 123, 126, 127, 121};

} // namespace

bool looksLikeMus(const QByteArray& file)
{
    return file.startsWith(QByteArray("MUS\x1A", 4));
}

QByteArray musToSmf(const QByteArray& file, QString* error)
{
    if (!looksLikeMus(file)) {
        *error = MciText::NotMidi;
        return {};
    }
    *error = MciText::Damaged;
    if (file.size() < 16)
        return {};
    const qsizetype length = le16(file, 4), start = le16(file, 6);
    if (start < 16 || start > file.size() || length > file.size() - start)
        return {};
    SmfOut out;
    Reader r(file, start, start + length);
    int velocity[16];
    std::fill(std::begin(velocity), std::end(velocity), 127);
    qint64 tick = 0;
    for (;;) {
        const uchar head = r.byte();
        if (!r.ok)
            return {};
        const int type = (head >> 4) & 7, ch = midiChannel(head & 0x0F);
        if (type == 6) {
            out.endAt(tick);
            break;
        }
        switch (type) {
        case 0: // release
            out.add(tick, {0x80 | ch, r.byte() & 0x7F, 0});
            break;
        case 1: { // play, with a new volume when the key's top bit says so
            const uchar key = r.byte();
            if (key & 0x80)
                velocity[ch] = std::min(r.byte() & 0x7F, 127);
            out.add(tick, {0x90 | ch, key & 0x7F, velocity[ch]});
            break;
        }
        case 2: { // pitch wheel, 128 the centre
            const int bend = r.byte();
            out.add(tick, {0xE0 | ch, (bend & 1) << 6, bend >> 1});
            break;
        }
        case 3: { // system event
            const int number = r.byte();
            if (number >= 10 && number <= 14)
                out.add(tick, {0xB0 | ch, kSystem[number - 10], 0});
            break;
        }
        case 4: { // controller
            const int number = r.byte();
            const int value = std::min<int>(r.byte(), 127);
            if (number == 0)
                out.add(tick, {0xC0 | ch, value});
            else if (number < 10)
                out.add(tick, {0xB0 | ch, kControllers[number], value});
            break;
        }
        case 5: // end of a measure
            break;
        default:
            return {};
        }
        if (head & 0x80)
            tick += r.varLen();
        if (!r.ok)
            return {};
    }
    const QByteArray smf = out.write(kDivision, kTempoUs);
    if (!smf.isEmpty())
        error->clear();
    return smf;
}
