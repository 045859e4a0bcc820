/*
 * Writes one piece, given as notes and controller marks in milliseconds, as the bytes of a song
 * file in any of six formats. writePiece picks the writer; the piece is first spread into a single
 * list of events sorted by time, which the writer turns into ticks, delays and messages of its
 * format before adding the headers. Delays are differences between neighbouring events, so
 * everything rests on that order and on an end that is never before the last event. XMI and HMI
 * store a note's length with its start and leave out the note-offs; the others write them.
 */
#include "GameSongWriter.h"

#include "SmfWriter.h"

#include <algorithm>

namespace {

// One event of the piece, before a format gives it its form.
struct Event
{
    int ms;
    enum Kind
    {
        Program,
        On,
        Off,
        Controller
    } kind;
    int channel;
    // The program, key or controller number, depending on kind; the field below is the velocity or
    // controller value and stays 0 for the other kinds.
    int a;
    int b = 0;
    int durationMs = 0; // a note-on's
};

std::vector<Event> events(const Piece& piece)
{
    std::vector<Event> out;
    for (const PieceMark& m : piece.marks)
        out.push_back({m.ms, Event::Controller, m.channel, m.controller, m.value});
    for (const PieceNote& n : piece.notes) {
        out.push_back({n.startMs, Event::Program, n.channel, n.program});
        out.push_back({n.startMs, Event::On, n.channel, n.key, n.velocity, n.lengthMs});
        out.push_back({n.startMs + n.lengthMs, Event::Off, n.channel, n.key});
    }
    // Stability matters at equal times: marks stay before notes, and a program change before its
    // note. For two notes on one key listed in order, 0 to 100 ms and from 100 ms, the first one's
    // off stays before the second one's on and does not cut it.
    std::stable_sort(out.begin(), out.end(),
                     [](const Event& x, const Event& y) { return x.ms < y.ms; });
    return out;
}

// Needs the sorted list, whose last event is the latest. As the result is never earlier than that
// event, the closing delay cannot be negative.
int endMs(const Piece& piece, const std::vector<Event>& all)
{
    return std::max(piece.endMs, all.empty() ? 0 : all.back().ms);
}

// Milliseconds as ticks of a clock of perSecond ticks, without overflowing on long songs.
int ticksAt(int ms, int perSecond)
{
    // The product passes 32 bits after about five hours at 120 ticks. Fractions are dropped, 155
    // ms giving 18 ticks, but callers convert absolute times and subtract afterwards, so the error
    // does not add up.
    return int(qint64(ms) * perSecond / 1000);
}

// Writes the low n bytes, least significant first; higher bits are lost without notice, so the
// value must fit.
void le(QByteArray& out, quint32 v, int n)
{
    for (int i = 0; i < n; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// HMP's delta: groups of seven bits, least significant first, the last with its top bit set.
void hmpVarLen(QByteArray& out, quint32 v)
{
    // 200 becomes 0x48 0x81: the low seven bits first, then the remaining 1 with the end mark.
    // Zero is the single byte 0x80.
    while (v >= 0x80) {
        out.append(char(v & 0x7F));
        v >>= 7;
    }
    out.append(char(v | 0x80));
}

// The channel is merged into the status byte and must be 0 to 15. A program change has two bytes
// and the other kinds three, which asMids has to allow for.
QByteArray channelBytes(const Event& e)
{
    switch (e.kind) {
    case Event::Program:
        return smfEvent({0xC0 | e.channel, e.a});
    case Event::On:
        return smfEvent({0x90 | e.channel, e.a, e.b});
    case Event::Off:
        return smfEvent({0x80 | e.channel, e.a, 0});
    case Event::Controller:
        return smfEvent({0xB0 | e.channel, e.a, e.b});
    }
    return {};
}

QByteArray asSmf(const Piece& piece)
{
    const auto all = events(piece);
    SmfEvents out;
    // The title's length is written as a single byte, so a title may have at most 127 bytes.
    if (!piece.title.isEmpty())
        out.emplace_back(0, smfEvent({0xFF, 0x03, int(piece.title.size())}) + piece.title);
    // 24 ticks for every 25 ms are 960 a second. The list takes absolute ticks, not delays.
    for (const Event& e : all)
        out.emplace_back(e.ms * 24 / 25, channelBytes(e));
    const QByteArray track = smfTrack(out);
    // smfTrack ends the track at its last event: the end moved to the piece's end.
    QByteArray body = track.left(track.size() - 4);
    const int last = out.empty() ? 0 : out.back().first;
    varLen(body, quint32(endMs(piece, all) * 24 / 25 - last));
    body.append("\xFF\x2F\x00", 3);
    return makeSmfOfTrack(body);
}

QByteArray asXmi(const Piece& piece)
{
    const auto all = events(piece);
    QByteArray evnt;
    int now = 0;
    auto wait = [&](int tick) {
        // A delay is a run of bytes to be added up, each at most 0x7F: 300 ticks become 127, 127
        // and 46. No delay writes no byte.
        for (int d = tick - now; d > 0; d -= 0x7F)
            evnt.append(char(std::min(d, 0x7F)));
        now = tick;
    };
    if (!piece.title.isEmpty())
        evnt.append(smfEvent({0xFF, 0x03, int(piece.title.size())}) + piece.title);
    for (const Event& e : all) {
        // The note-on below carries its duration, so a separate off would be redundant.
        if (e.kind == Event::Off)
            continue;
        wait(ticksAt(e.ms, 120));
        evnt.append(channelBytes(e));
        if (e.kind == Event::On)
            varLen(evnt, quint32(ticksAt(e.durationMs, 120)));
    }
    wait(ticksAt(endMs(piece, all), 120));
    evnt.append("\xFF\x2F\x00", 3);
    // Padded before the chunk is built, so the extra byte counts in its size and the enclosing
    // chunks come out even as well.
    if (evnt.size() & 1)
        evnt.append('\0'); // IFF chunks are of even lengths
    auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray c = id;
        be(c, quint32(body.size()), 4);
        return c + body;
    };
    // The explicit length keeps the zero byte, at which a plain string literal would end.
    const QByteArray info = chunk("INFO", QByteArray("\x01\x00", 2));
    const QByteArray dir = chunk("FORM", "XDIR" + info);
    const QByteArray form = chunk("FORM", "XMID" + chunk("EVNT", evnt));
    return dir + chunk("CAT ", "XMID" + form);
}

// Percussion moves from 9 to 15 and channels 10 to 15 close the gap as 9 to 14, so no two channels
// share a number.
int musChannel(int midi)
{
    return midi == 9 ? 15 : midi < 9 ? midi : midi - 1;
}

QByteArray asMus(const Piece& piece)
{
    const auto all = events(piece);
    // Each event with the delay to the next; a first "end of measure" carries the delay
    // before the first note.
    struct Mus
    {
        int tick;
        QByteArray bytes;
    };
    std::vector<Mus> mus{{0, QByteArray(1, char(0x50))}};
    for (const Event& e : all) {
        const int ch = musChannel(e.channel);
        QByteArray b;
        switch (e.kind) {
        case Event::Program:
            // A program change is written as controller 0 with the program as its value.
            b = smfEvent({0x40 | ch, 0, e.a});
            break;
        case Event::On:
            // The top bit of the key announces that a volume byte follows.
            b = smfEvent({0x10 | ch, 0x80 | e.a, e.b});
            break;
        case Event::Off:
            b = smfEvent({0x00 | ch, e.a});
            break;
        case Event::Controller: {
            // Only controllers 7, 10 and 11 are translated. Skipping another loses no time, since
            // delays are worked out later from the entries that were kept.
            const int number = e.a == 7 ? 3 : e.a == 10 ? 4 : e.a == 11 ? 5 : -1;
            if (number < 0)
                continue;
            b = smfEvent({0x40 | ch, number, e.b});
            break;
        }
        }
        mus.push_back({ticksAt(e.ms, 140), b});
    }
    // Placed at the piece's end, so the entry before it carries the closing silence.
    mus.push_back({ticksAt(endMs(piece, all), 140), QByteArray(1, char(0x60))});
    QByteArray score;
    for (size_t i = 0; i < mus.size(); ++i) {
        QByteArray b = mus[i].bytes;
        const int delay = i + 1 < mus.size() ? mus[i + 1].tick - mus[i].tick : 0;
        // The top bit of the first byte says that a delay follows the event. With the first event
        // at 500 ms, or 70 ticks, the opening 0x50 becomes 0xD0 and 0x46 follows.
        if (delay > 0)
            b[0] = char(b[0] | 0x80);
        score.append(b);
        if (delay > 0)
            varLen(score, quint32(delay));
    }
    QByteArray out("MUS\x1A", 4);
    le(out, quint32(score.size()), 2);
    // The score starts right after this header: four bytes of signature and six fields of two
    // bytes.
    le(out, 16, 2);
    le(out, 16, 2); // channels used
    le(out, 0, 2);
    le(out, 0, 2); // instruments listed
    le(out, 0, 2);
    return out + score;
}

// The events of an HMP (deltas of its own) or an HMI track (Standard deltas, notes with their
// durations).
QByteArray hmTrack(const Piece& piece, bool hmi)
{
    const auto all = events(piece);
    QByteArray data;
    int now = 0;
    auto delta = [&](int tick) {
        hmi ? varLen(data, quint32(tick - now)) : hmpVarLen(data, quint32(tick - now));
        now = tick;
    };
    for (const Event& e : all) {
        if (hmi && e.kind == Event::Off)
            continue;
        delta(ticksAt(e.ms, 120));
        data.append(channelBytes(e));
        if (hmi && e.kind == Event::On)
            varLen(data, quint32(ticksAt(e.durationMs, 120)));
    }
    delta(ticksAt(endMs(piece, all), 120));
    data.append("\xFF\x2F\x00", 3);
    return data;
}

QByteArray asHmp(const Piece& piece)
{
    QByteArray out("HMIMIDIP", 8);
    // The zeroed header must have its full size first: put overwrites bytes in place, while the
    // track header is appended behind it.
    out.resize(0x308, '\0');
    const QByteArray data = hmTrack(piece, false);
    auto put = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0x20, quint32(0x308 + 12 + data.size()));
    put(0x30, 1);   // tracks
    put(0x38, 120); // ticks a second
    le(out, 0, 4);  // track number
    // The track's length includes its own 12-byte header.
    le(out, quint32(12 + data.size()), 4);
    le(out, 0, 4); // channel
    return out + data;
}

QByteArray asHmi(const Piece& piece)
{
    // The directory and track positions count from the start of the file, kData from the start of
    // the track, so the events begin at 0x110 + 0xC0 = 0x1D0.
    constexpr int kDirectory = 0x100, kTrack = 0x110, kData = 0xC0;
    QByteArray out("HMI-MIDISONG061595", 18);
    out.resize(kTrack, '\0');
    auto put = [&](qsizetype at, quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0xD4, 120, 2); // ticks a second
    put(0xE4, 1, 2);   // tracks
    put(0xE8, kDirectory, 4);
    put(kDirectory, kTrack, 4);
    QByteArray track("HMI-MIDITRACK", 13);
    track.resize(kData, '\0');
    for (int i = 0; i < 4; ++i)
        track[0x57 + i] = char((kData >> (8 * i)) & 0xFF);
    return out + track + hmTrack(piece, true);
}

QByteArray asMids(const Piece& piece)
{
    const auto all = events(piece);
    auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray c = id;
        le(c, quint32(body.size()), 4);
        // The padding byte follows an odd body but is not counted in the size.
        return body.size() & 1 ? c + body + '\0' : c + body;
    };
    // Two blocks, split half way, as a stream is cut into buffers.
    std::vector<QByteArray> blocks(2);
    int now = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Event& e = all[i];
        const QByteArray b = channelBytes(e);
        // Of five events two go into the first block and three into the second; a single event
        // goes into the second. The running time is not reset between the blocks.
        QByteArray& block = blocks[i < all.size() / 2 ? 0 : 1];
        le(block, quint32(e.ms * 24 / 25 - now), 4);
        // Status, first and second data byte are packed from the lowest byte up: 90 3C 5A becomes
        // 0x5A3C90. Without the uchar casts a signed char of 0x80 or more would fill the upper
        // bits with ones.
        le(block,
           quint32(uchar(b[0])) | quint32(uchar(b[1])) << 8 |
               quint32(b.size() > 2 ? uchar(b[2]) : 0) << 16,
           4);
        now = e.ms * 24 / 25;
    }
    // A no-op event carries the silence at the end.
    le(blocks[1], quint32(endMs(piece, all) * 24 / 25 - now), 4);
    le(blocks[1], 2u << 24, 4);
    QByteArray fmt;
    le(fmt, 480, 4);
    le(fmt, 4096, 4);
    le(fmt, 1, 4); // no stream ids
    QByteArray data;
    le(data, 2, 4);
    for (const QByteArray& block : blocks) {
        le(data, 0, 4);
        le(data, quint32(block.size()), 4);
        data += block;
    }
    QByteArray body = "MIDS" + chunk("fmt ", fmt) + chunk("data", data);
    if (!piece.title.isEmpty())
        body += chunk("LIST", "INFO" + chunk("INAM", piece.title + '\0'));
    return chunk("RIFF", body);
}

} // namespace

QByteArray writePiece(const Piece& piece, SongFormat format)
{
    switch (format) {
    case SongFormat::Smf:
        return asSmf(piece);
    case SongFormat::Xmi:
        return asXmi(piece);
    case SongFormat::Mus:
        return asMus(piece);
    case SongFormat::Hmp:
        return asHmp(piece);
    case SongFormat::Hmi:
        return asHmi(piece);
    case SongFormat::Mids:
        return asMids(piece);
    }
    // Reached only by a value outside the enumeration, which gives an empty array.
    return {};
}

const char* songExtension(SongFormat format)
{
    const char* const names[] = {".mid", ".xmi", ".mus", ".hmp", ".hmi", ".mds"};
    // Indexed by the enumeration's value, so this list and the one in songFormatName must keep its
    // order and grow with it.
    return names[int(format)];
}

const char* songFormatName(SongFormat format)
{
    const char* const names[] = {"SMF", "XMI", "MUS", "HMP", "HMI", "MIDS"};
    return names[int(format)];
}

Piece longPiece(int count)
{
    Piece piece;
    // 7 and 36 share no factor, so the keys run through all 36 values from 48 to 83 before one
    // repeats. The last two values stay within 0 to 7, which keeps the notes off percussion
    // channel 9.
    for (int i = 0; i < count; ++i)
        piece.notes.push_back({i * 150, 100, 48 + (i * 7) % 36, 90, (i / 16) % 8, i % 8});
    return piece;
}
