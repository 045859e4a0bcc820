// Song files of every kind: each format read into the Standard MIDI File the player plays, told
// apart by content, refused when bad, its loop marks and its title found.
#include "DeviceErrors.h"
#include "GameSongWriter.h"
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SongFile.h"
#include "TestApp.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// A song's channel messages with their times in milliseconds; a note-on of velocity 0 is
// written as the note-off it is.
struct Heard
{
    // Rounded to the nearest millisecond, so that formats with different clocks can be compared
    // for equality.
    qint64 ms;
    QByteArray bytes;
    // Both fields count, so comparing two lists checks what was sent, when and in which order.
    bool operator==(const Heard& o) const { return ms == o.ms && bytes == o.bytes; }
};

// Walks the file's single track, gathering channel messages and tempo changes by tick, then turns
// ticks into milliseconds and puts the messages in a fixed order. The bytes are indexed without
// bounds checks, so smf must be a whole file with the usual 14-byte header.
std::vector<Heard> channelMessages(const QByteArray& smf)
{
    const auto* p = reinterpret_cast<const uchar*>(smf.constData());
    // The header's last two bytes, high byte first, taken as ticks per quarter note; a division in
    // SMPTE frames would give wrong times here.
    const int division = p[12] << 8 | p[13];
    std::vector<Heard> out;
    // Keyed by tick, so the changes are in time order for the sums below, and a later change at
    // the same tick replaces the earlier one.
    std::map<qint64, quint32> tempos;
    struct Raw
    {
        qint64 tick;
        QByteArray bytes;
    };
    std::vector<Raw> raw;
    // One track: the readers write format 0, as the fixtures do.
    qsizetype at = 22;
    // The 14-byte header is followed by the track's 4-byte tag and 4-byte length, so the length is
    // at 18 and the events begin at 22. The top byte is widened before its shift, as shifting it
    // 24 places could overflow an int.
    const qsizetype end = at + (qsizetype(p[18]) << 24 | p[19] << 16 | p[20] << 8 | p[21]);
    qint64 tick = 0;
    uchar running = 0;
    // Reads a variable-length number and moves at past it: seven bits a byte, high ones first, a
    // set top bit meaning that more follow. 0x81 0x00 gives 1 << 7 | 0 = 128.
    auto varLen = [&] {
        quint32 v = 0;
        uchar b;
        do {
            b = p[at++];
            v = v << 7 | (b & 0x7F);
        } while (b & 0x80);
        return v;
    };
    while (at < end) {
        tick += varLen();
        uchar status = p[at];
        // A byte without its top bit is already the first data byte of a message under running
        // status: the last status holds, and at stays where it is.
        if (status & 0x80)
            ++at;
        else
            status = running;
        if (status == 0xFF) {
            const uchar type = p[at++];
            const quint32 n = varLen();
            // A tempo is three bytes, microseconds per quarter note, high byte first. It is only
            // noted here; n then skips its data as it does that of other meta events.
            if (type == 0x51)
                tempos[tick] = quint32(p[at]) << 16 | quint32(p[at + 1]) << 8 | p[at + 2];
            at += n;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            // varLen itself moves at past the length bytes. The right side of a compound
            // assignment is evaluated first in C++17, so the length is added to the position after
            // them.
            at += varLen();
            continue;
        }
        // Reached by channel messages alone: meta and SysEx events have gone on to the next event
        // and leave the running status as it was.
        running = status;
        // Program change (0xC0) and channel pressure (0xD0) have one data byte, the other channel
        // messages two.
        const int n = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
        // Copies from the byte before the data. That is the status if one was written, but the
        // last byte of the delta time under running status, which is why the first byte is then
        // overwritten.
        QByteArray bytes(reinterpret_cast<const char*>(p + at - 1), n + 1);
        bytes[0] = char(status);
        if ((status & 0xF0) == 0x90 && bytes[2] == 0)
            bytes = smfEvent({0x80 | (status & 0x0F), bytes[1], 0});
        // The release velocity is dropped, so two formats do not differ by a value that only one
        // of them may keep.
        if ((status & 0xF0) == 0x80)
            bytes[2] = 0;
        raw.push_back({tick, bytes});
        at += n;
    }
    for (const Raw& r : raw) {
        double us = 0;
        qint64 from = 0;
        // The tempo until the first change: the MIDI default of 500000 microseconds per quarter
        // note, 120 beats a minute.
        quint32 tempo = 500000;
        for (const auto& [t, next] : tempos) {
            // A change at the message's own tick can be left out, as no time passes between the
            // two.
            if (t >= r.tick)
                break;
            us += double(t - from) * tempo / division;
            from = t;
            tempo = next;
        }
        // The stretch from the last change to the message. With a division of 96 and no change,
        // tick 192 is 192 * 500000 / 96 = 1000000 microseconds, or 1000 ms.
        us += double(r.tick - from) * tempo / division;
        out.push_back({qint64(us / 1000 + 0.5), r.bytes});
    }
    // Of one moment, the channels' messages in their order, the channels one after another:
    // formats that give notes durations order the ends of notes of different channels by
    // their starts.
    std::stable_sort(out.begin(), out.end(), [](const Heard& a, const Heard& b) {
        // The low four bits of the status are the channel. Messages equal in time and channel keep
        // the file's order because the sort is stable, so a wrong order within a channel still
        // shows.
        return a.ms != b.ms ? a.ms < b.ms : (a.bytes[0] & 0x0F) < (b.bytes[0] & 0x0F);
    });
    return out;
}

// A piece over several channels: the drums, the last channel, programs, a volume, notes that
// end where the next begins.
Piece sampler()
{
    Piece piece;
    // Each row is start, length, key, velocity, program and channel. At 500 ms a drum note ends
    // (100 + 400), key 64 ends (250 + 250) and key 67 starts; at 900 ms notes on channels 9 and 15
    // end together.
    piece.notes = {
        {0, 250, 60, 100, 19, 0},   {250, 250, 64, 90, 19, 0}, {500, 500, 67, 80, 19, 0},
        {100, 400, 36, 110, 0, 9},  {600, 300, 38, 100, 0, 9}, {200, 700, 48, 70, 33, 15},
        {1000, 50, 72, 127, 56, 3},
    };
    // Time, controller, value and channel: a volume on the first channel and a pan on the last.
    piece.marks = {{0, 7, 110, 0}, {450, 10, 20, 15}};
    // The last note ends at 1050 ms, so a reader that ended the song with its last event would
    // give too short a length.
    piece.endMs = 1500;
    return piece;
}

TEST(SongFile, EveryFormatGivesTheEventsOfTheStandardMidiFileAtTheirTimes)
{
    const Piece piece = sampler();
    QString error;
    const QByteArray reference = checkSongFile(writePiece(piece, SongFormat::Smf), &error);
    ASSERT_FALSE(reference.isEmpty()) << error.toStdString();
    const std::vector<Heard> expected = channelMessages(reference);
    // Fourteen messages for the on and off of seven notes, seven for programs and two for the
    // marks: 23. It keeps the test from passing on a reference that has itself lost events.
    ASSERT_EQ(expected.size(), 2 * 7 + 7 + 2u);
    for (SongFormat format : kSongFormats) {
        SCOPED_TRACE(songFormatName(format));
        const QByteArray smf = checkSongFile(writePiece(piece, format), &error);
        ASSERT_FALSE(smf.isEmpty()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        const std::vector<Heard> heard = channelMessages(smf);
        // Stops the test if the counts differ, as the loop below indexes both lists by the same i.
        ASSERT_EQ(heard.size(), expected.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(heard[i].ms, expected[i].ms);
            // Compared as hex text, so that a failure prints readable bytes.
            EXPECT_EQ(heard[i].bytes.toHex().toStdString(),
                      expected[i].bytes.toHex().toStdString());
        }
        EXPECT_EQ(standardMidiFileLengthUs(smf) / 1000, 1500) << "the song's end kept";
    }
}

TEST(SongFile, KnownByContentWhateverItsName)
{
    const Piece piece = sampler();
    const QString dir = TestApp::get().dir();
    const std::pair<SongFormat, const char*> files[] = {
        {SongFormat::Xmi, "xmi-in-disguise.mid"}, {SongFormat::Smf, "smf-in-disguise.xmi"},
        {SongFormat::Mids, "stream.mid"},         {SongFormat::Mus, "d_e1m1.MUS"},
        {SongFormat::Hmp, "descent.HMP"},         {SongFormat::Hmi, "song.hmi"},
    };
    // Indexed by the value of SongFormat, so the kinds must stand in the order of that enum's
    // members.
    const SongKind kinds[] = {SongKind::Smf, SongKind::Xmi, SongKind::Mus,
                              SongKind::Hmp, SongKind::Hmi, SongKind::Mids};
    for (const auto& [format, name] : files) {
        SCOPED_TRACE(name);
        const QByteArray bytes = writePiece(piece, format);
        EXPECT_EQ(songKindOf(bytes), kinds[int(format)]);
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(writeFile(path, bytes));
        EXPECT_TRUE(isSongFileName(path));
        QString error;
        // The loaded file must give the same messages as the piece written as a Standard MIDI
        // File, whatever extension it was saved under.
        EXPECT_EQ(channelMessages(loadSongFile(QFile::encodeName(path), &error)),
                  channelMessages(checkSongFile(writePiece(piece, SongFormat::Smf), &error)));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Case does not matter, and only the last part of the path counts: a dot in a directory's name
    // is no extension.
    for (const char* name : {"a.mid", "a.MIDI", "a.rmi", "a.Xmi", "a.xmid", "a.mus", "a.hmi",
                             "a.hmp", "a.mds", "a.mids", "/x/y.z/a.MID"})
        EXPECT_TRUE(isSongFileName(QLatin1String(name))) << name;
    for (const char* name : {"a.wav", "mid", "a.mid.txt", "a.mid/b", "a.", "/x.mid/readme"})
        EXPECT_FALSE(isSongFileName(QLatin1String(name))) << name;
    QString error;
    EXPECT_TRUE(checkSongFile("FORM\0\0\0\4AIFF", &error).isEmpty());
    EXPECT_EQ(error, QString(MciText::NotMidi));
}

// Overwrites n bytes at a place in the file, low byte first; 128 in two bytes is 80 00. The bytes
// must already exist, as the array is not meant to grow.
void putLe(QByteArray& d, qsizetype at, quint32 v, int n = 4)
{
    for (int i = 0; i < n; ++i)
        d[at + i] = char((v >> (8 * i)) & 0xFF);
}
// The same with the high byte first, as the chunk lengths of XMI are stored.
void putBe(QByteArray& d, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (8 * (3 - i))) & 0xFF);
}

// Every cut of a file is refused as damaged, or (where a format lets a track run to the
// file's end: HMI's last track, SMF's) read as the shorter song it is; never read past.
TEST(SongFile, CutFilesAreRefusedOrReadAsFarAsTheyGo)
{
    const Piece piece = sampler();
    for (SongFormat format : kSongFormats) {
        SCOPED_TRACE(songFormatName(format));
        const QByteArray whole = writePiece(piece, format);
        // Runs from the empty file to one byte short of the whole, so the undamaged file itself is
        // not among the cuts.
        for (qsizetype n = 0; n < whole.size(); ++n) {
            QString error;
            const QByteArray smf = checkSongFile(whole.left(n), &error);
            if (smf.isEmpty()) {
                // Either error will do: a very short cut may have lost what tells the format, a
                // longer one is known but incomplete.
                EXPECT_TRUE(error == QString(MciText::Damaged) ||
                            error == QString(MciText::NotMidi))
                    << n << ": " << error.toStdString();
            } else {
                // Only HMI may give a song from a cut file; for every other format, the Standard
                // MIDI File included, a result here fails the test.
                EXPECT_EQ(format, SongFormat::Hmi) << n << " bytes taken as whole";
                EXPECT_TRUE(error.isEmpty());
            }
        }
    }
}

TEST(SongFile, BadFilesAreRefusedAsDamaged)
{
    const Piece piece = sampler();
    // Writes the piece anew for each row and lets change spoil it in place, so no row sees
    // another's damage.
    auto file = [&](SongFormat format, auto&& change) {
        QByteArray d = writePiece(piece, format);
        change(d);
        return d;
    };
    // Offsets taken from an unchanged file. They hold for the rows because the same piece is
    // written each time and most changes overwrite bytes without moving any.
    const qsizetype xmiEvnt = file(SongFormat::Xmi, [](QByteArray&) {}).indexOf("EVNT");
    const qsizetype midsData = file(SongFormat::Mids, [](QByteArray&) {}).indexOf("data");
    struct Row
    {
        const char* name;
        QByteArray file;
    };
    const Row rows[] = {
        {"XMI: an EVNT of 2 GB",
         file(SongFormat::Xmi, [&](QByteArray& d) { putBe(d, xmiEvnt + 4, 0x80000000); })},
        {"XMI: a CAT longer than the file",
         file(SongFormat::Xmi,
              [](QByteArray& d) { putBe(d, d.indexOf("CAT ") + 4, quint32(d.size())); })},
        {"XMI: no EVNT",
         file(SongFormat::Xmi, [&](QByteArray& d) { d.replace(xmiEvnt, 4, "TIMB"); })},
        {"XMI: a data byte with its top bit",
         file(SongFormat::Xmi,
              [&](QByteArray& d) { d[d.indexOf("\xC0\x13", xmiEvnt) + 1] = char(0x93); })},
        {"XMI: a system message",
         file(SongFormat::Xmi,
              [&](QByteArray& d) { d[d.indexOf("\xC0\x13", xmiEvnt)] = char(0xF1); })},
        {"MUS: a score past the end",
         file(SongFormat::Mus, [](QByteArray& d) { putLe(d, 4, quint32(d.size()), 2); })},
        {"MUS: a score starting past the end",
         file(SongFormat::Mus, [](QByteArray& d) { putLe(d, 6, 0xFFFF, 2); })},
        {"MUS: event 7", file(SongFormat::Mus, [](QByteArray& d) { d[16] = char(0x70); })},
        {"MUS: no score end", file(SongFormat::Mus,
                                   [](QByteArray& d) {
                                       // Takes off the last byte, the event that ends the score.
                                       d.chop(1);
                                       // The stated score length is shortened to match, less the
                                       // 16 bytes of header; otherwise the row would be refused
                                       // for a score past the end, which another row covers.
                                       putLe(d, 4, quint32(d.size() - 16), 2);
                                   })},
        {"HMP: a track of 2 GB",
         file(SongFormat::Hmp, [](QByteArray& d) { putLe(d, 0x308 + 4, 0x80000000); })},
        {"HMP: a track shorter than its header",
         file(SongFormat::Hmp, [](QByteArray& d) { putLe(d, 0x308 + 4, 4); })},
        {"HMP: more tracks than there are",
         file(SongFormat::Hmp, [](QByteArray& d) { putLe(d, 0x30, 2); })},
        {"HMP: no clock", file(SongFormat::Hmp, [](QByteArray& d) { putLe(d, 0x38, 0); })},
        {"HMP: an unknown version", file(SongFormat::Hmp, [](QByteArray& d) { d[8] = '9'; })},
        {"HMP: data with no status",
         file(SongFormat::Hmp, [](QByteArray& d) { d[0x308 + 13] = 0x13; })},
        {"HMI: a directory at 2 GB",
         file(SongFormat::Hmi, [](QByteArray& d) { putLe(d, 0xE8, 0x80000000); })},
        {"HMI: a track at 2 GB",
         file(SongFormat::Hmi, [](QByteArray& d) { putLe(d, 0x100, 0x80000000); })},
        {"HMI: a track's data past the end",
         file(SongFormat::Hmi, [](QByteArray& d) { putLe(d, 0x110 + 0x57, 0x7FFFFFFF); })},
        {"HMI: no track mark", file(SongFormat::Hmi, [](QByteArray& d) { d[0x110] = 'X'; })},
        {"HMI: a directory of 128 tracks in a shorter file", file(SongFormat::Hmi,
                                                                  [](QByteArray& d) {
                                                                      putLe(d, 0xE4, 128, 2);
                                                                      // The directory's entries are written as four bytes,
                                                                      // so 128 of them need 512 bytes, more than the whole
                                                                      // file now has.
                                                                      d.truncate(500);
                                                                  })},
        {"HMI: 65535 tracks",
         file(SongFormat::Hmi, [](QByteArray& d) { putLe(d, 0xE4, 0xFFFF, 2); })},
        {"MIDS: a block of 2 GB",
         file(SongFormat::Mids, [&](QByteArray& d) { putLe(d, midsData + 16, 0x80000000); })},
        {"MIDS: more blocks than there are",
         file(SongFormat::Mids, [&](QByteArray& d) { putLe(d, midsData + 8, 3); })},
        {"MIDS: a data chunk of 2 GB",
         file(SongFormat::Mids, [&](QByteArray& d) { putLe(d, midsData + 4, 0x7FFFFFFF); })},
        {"MIDS: no time format",
         file(SongFormat::Mids, [](QByteArray& d) { putLe(d, d.indexOf("fmt ") + 8, 0); })},
        {"MIDS: running status before any status",
         file(SongFormat::Mids, [&](QByteArray& d) { d[midsData + 24] = 0x13; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_TRUE(checkSongFile(row.file, &error).isEmpty());
        // The message must be Damaged, not NotMidi: each of these files is still recognised as its
        // format and fails in the reading.
        EXPECT_EQ(error.toStdString(), QString(MciText::Damaged).toStdString());
    }
}

// MUS's own numbers: channel 15 is the drums and the channels from 9 up move one up; its
// controllers and system events are MIDI's.
TEST(SongFile, MusSpeaksMidisNumbers)
{
    // In an event's first byte the low four bits are the channel, the next three the kind of
    // event, and the top bit says that a delay follows.
    QByteArray score;
    score += smfEvent({0x4F, 0, 5});          // channel 15: program 5
    // The key's top bit says that a velocity byte follows; without it, as in the next event, the
    // channel's last velocity is used.
    score += smfEvent({0x1F, 0x80 | 35, 90}); // drums: key 35 at velocity 90
    score += smfEvent({0x19, 60});     // channel 9: key 60, at full velocity as none was given
    score += smfEvent({0x2E, 0});      // channel 14: pitch wheel all the way down
    score += smfEvent({0x43, 3, 200}); // volume, over 127
    // System event 11 becomes controller 123, 7b in the expected bytes.
    score += smfEvent({0x33, 11});     // all notes off
    // 0xC3 is 0x43 with the top bit set, so after controller 8 and its value comes the delay, 0x81
    // 0x00.
    score += smfEvent({0xC3, 8, 1, 0x81, 0x00}); // sustain, then 128 ticks
    score += smfEvent({0x60});
    QByteArray mus("MUS\x1A", 4);
    // Six 16-bit numbers, low byte first: the score's length, its start, then counts left at zero
    // or 16 as given. With the 4-byte tag they make 16 bytes, the start that the second number
    // names.
    for (int v : {int(score.size()), 16, 16, 0, 0, 0})
        mus += smfEvent({v & 0xFF, v >> 8});
    QString error;
    const QByteArray smf = checkSongFile(mus + score, &error);
    ASSERT_FALSE(smf.isEmpty()) << error.toStdString();
    std::vector<std::string> heard;
    for (const Heard& h : channelMessages(smf))
        heard.push_back(h.bytes.toHex(' ').toStdString());
    // In the order of their channels, as channelMessages gives them.
    const std::vector<std::string> expected = {"b3 07 7f", "b3 7b 00", "b3 40 01", "c9 05",
                                               "99 23 5a", "9a 3c 7f", "ef 00 00"};
    EXPECT_EQ(heard, expected);
    // MUS runs at 140 ticks a second, so 128 ticks last 914285 microseconds, the fraction dropped.
    EXPECT_EQ(standardMidiFileLengthUs(smf), qint64(128 * 1'000'000 / 140));
}

// The marks of each format come out as marks findSongLoop knows, nested ones counted.
TEST(SongFile, LoopMarksOfEachFormat)
{
    // Eight notes, one every 250 ms and 200 ms long, in a song of 2000 ms; a loop that is never
    // closed is therefore expected to end at 2000.
    auto piece = [](std::vector<PieceMark> marks) {
        Piece p;
        for (int i = 0; i < 8; ++i)
            p.notes.push_back({i * 250, 200, 60 + i});
        p.marks = std::move(marks);
        p.endMs = 2000;
        return p;
    };
    struct Row
    {
        const char* name;
        SongFormat format;
        Piece piece;
        int startMs, endMs; // -1: no loop
    };
    // Controllers 116 and 117, or 110 and 111, open and close a loop, and of nested ones the
    // outermost counts. 113 and 114 in HMP, 108 and 109 in HMI, are a branch's target and the jump
    // to it, matched by value; it loops only if the target lies earlier.
    const Row rows[] = {
        {"XMI FOR and NEXT", SongFormat::Xmi, piece({{500, 116, 0}, {1500, 117}}), 500, 1500},
        {"XMI nested", SongFormat::Xmi,
         piece({{250, 116, 2}, {500, 116, 3}, {1000, 117}, {1500, 117}}), 250, 1500},
        {"XMI a FOR on every channel", SongFormat::Xmi,
         piece({{500, 116, 0, 0}, {500, 116, 0, 1}, {1250, 117, 0, 1}, {1500, 117, 0, 0}}), 500,
         1500},
        {"XMI a FOR with no NEXT", SongFormat::Xmi, piece({{750, 116, 0}}), 750, 2000},
        {"XMI a NEXT with no FOR", SongFormat::Xmi, piece({{750, 117, 0}}), -1, -1},
        {"Standard MIDI FOR and NEXT", SongFormat::Smf, piece({{500, 116, 0}, {1500, 117}}), 500,
         1500},
        {"HMP the song's loop", SongFormat::Hmp, piece({{500, 110, 0}, {1500, 111}}), 500, 1500},
        {"HMI the song's loop", SongFormat::Hmi, piece({{250, 110, 0}, {1250, 111}}), 250, 1250},
        {"HMP a branch back", SongFormat::Hmp, piece({{500, 113, 1}, {1750, 114, 1}}), 500, 1750},
        {"HMI a branch back in the track", SongFormat::Hmi, piece({{500, 108, 2}, {1500, 109, 2}}),
         500, 1500},
        {"HMP a branch to itself", SongFormat::Hmp, piece({{1000, 113, 1}, {1000, 114, 1}}), -1,
         -1},
        {"HMP a branch forward", SongFormat::Hmp, piece({{500, 114, 1}, {1500, 113, 1}}), -1, -1},
        {"HMP a branch to nowhere", SongFormat::Hmp, piece({{500, 114, 4}}), -1, -1},
        {"HMP loops nested and never ended", SongFormat::Hmp,
         piece({{250, 110, 0}, {500, 110, 0}, {750, 111}}), 250, 2000},
        {"HMP 111 alone ends nothing", SongFormat::Hmp, piece({{750, 111}}), -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const QByteArray smf = checkSongFile(writePiece(row.piece, row.format), &error);
        ASSERT_FALSE(smf.isEmpty()) << error.toStdString();
        const std::optional<SongLoop> loop = findSongLoop(smf);
        if (row.startMs < 0) {
            EXPECT_FALSE(loop.has_value());
            continue;
        }
        ASSERT_TRUE(loop.has_value());
        // Whole milliseconds are compared, so a start or end that a format's clock places a
        // fraction late still matches.
        EXPECT_EQ(loop->startUs / 1000, row.startMs);
        EXPECT_EQ(loop->endUs / 1000, row.endMs);
    }
}

TEST(SongFile, TheTitleIsTheFirstTracksNameInItsEncoding)
{
    struct Row
    {
        const char* name;
        SongFormat format;
        QByteArray title;
        QString expected;
    };
    // The encodings are told apart by their bytes. 0x83 cannot begin a UTF-8 character, which
    // rules that out for the Japanese title; in the Latin-1 one 0xE9 is followed by a blank, which
    // neither UTF-8 nor Shift-JIS allows.
    const Row rows[] = {
        {"UTF-8", SongFormat::Smf, "Überfahrt ♪", QStringLiteral("Überfahrt ♪")},
        {"Shift-JIS", SongFormat::Smf, "\x83\x5E\x83\x43\x83\x67\x83\x8B",
         QStringLiteral("タイトル")},
        {"Latin-1", SongFormat::Smf, "Caf\xE9 \xAB\xBB", QStringLiteral("Café «»")},
        {"none", SongFormat::Smf, "", QString()},
        {"XMI's track name", SongFormat::Xmi, "Lake Tahoe", QStringLiteral("Lake Tahoe")},
        {"MIDS's INAM", SongFormat::Mids, "\x8C\xB4\x96\xEC", QStringLiteral("原野")},
        {"blanks around", SongFormat::Smf, "  Intro  ", QStringLiteral("Intro")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Piece piece = sampler();
        piece.title = row.title;
        QString error;
        const QByteArray smf = checkSongFile(writePiece(piece, row.format), &error);
        ASSERT_FALSE(smf.isEmpty()) << error.toStdString();
        // The title is read from the converted song, so for XMI and MIDS this also checks that the
        // reader carries it over.
        EXPECT_EQ(songTitle(smf).toStdString(), row.expected.toStdString());
    }
}

} // namespace
