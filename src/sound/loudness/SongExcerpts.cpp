#include "SongExcerpts.h"

#include "SmfTracks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kBinSeconds = 0.25;     // the song's sound summed over stretches this long
constexpr double kHeldSeconds = 1.5;     // a note counts this long at most: most sounds decay
constexpr double kLongestSeconds = 3600; // nothing looked for beyond

// Seconds and ticks of a song, its tempo changes read as they come.
class TempoMap
{
public:
    explicit TempoMap(double secondsPerTick) : m_segments{{0, 0.0, secondsPerTick}} {}

    double secondsAt(qint64 tick) const
    {
        const Segment& s = m_segments.back();
        return s.seconds + double(tick - s.tick) * s.perTick;
    }
    void change(qint64 tick, double secondsPerTick)
    {
        m_segments.push_back({tick, secondsAt(tick), secondsPerTick});
    }
    qint64 tickAt(double seconds) const
    {
        const auto s = std::find_if(m_segments.rbegin(), m_segments.rend(),
                                    [&](const Segment& x) { return x.seconds <= seconds; });
        return s->tick + qint64(std::llround((seconds - s->seconds) / s->perTick));
    }

private:
    struct Segment
    {
        qint64 tick;
        double seconds;
        double perTick;
    };
    std::vector<Segment> m_segments;
};

struct Event
{
    qint64 tick;
    uchar status;
    uchar a;
    uchar b;
    quint32 tempo; // microseconds a quarter note, for a tempo change
};

// The events that change how loud notes are, of every track, in the order they play.
std::vector<Event> loudnessEvents(const QByteArray& smf)
{
    std::vector<Event> events;
    smftrack::eachChunk(smf, [&](qsizetype at, qsizetype len, bool isTrack) {
        if (!isTrack)
            return;
        smftrack::walkTrack(reinterpret_cast<const uchar*>(smf.constData()) + at + 8, len,
                            [&](const smftrack::SmfEvent& e) {
                                if (e.status == 0xFF && e.metaType == 0x51 && e.size == 3)
                                    events.push_back({e.tick, e.status, 0, 0,
                                                      quint32(e.data[0]) << 16 |
                                                          quint32(e.data[1]) << 8 | e.data[2]});
                                else if ((e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90 ||
                                         (e.status & 0xF0) == 0xB0)
                                    events.push_back({e.tick, e.status, e.data[0], e.data[1], 0});
                            });
    });
    std::ranges::stable_sort(events, {}, &Event::tick);
    return events;
}

} // namespace

std::vector<qint64> loudestStretches(const QByteArray& smf, const SongExcerpts& excerpts,
                                     double after)
{
    if (excerpts.loudest <= 0 || smf.size() < 14 || !smf.startsWith("MThd"))
        return {};
    const int division = uchar(smf[12]) << 8 | uchar(smf[13]);
    const bool smpte = division & 0x8000;
    const double framesPerSecond = -double(qint8(division >> 8)) * (division & 0xFF);
    if (division == 0 || (smpte && framesPerSecond <= 0))
        return {};
    const auto perTick = [&](quint32 tempo) { return tempo / 1e6 / division; };
    TempoMap tempoMap(smpte ? 1 / framesPerSecond : perTick(500000));

    // The sound of every note, summed over the song in bins of kBinSeconds.
    std::vector<double> bins;
    const auto sound = [&](double from, double to, double energy) {
        to = std::min({std::max(to, from + kBinSeconds), from + kHeldSeconds, kLongestSeconds});
        if (from >= to)
            return;
        bins.resize(std::max(bins.size(), size_t(std::ceil(to / kBinSeconds))));
        for (auto bin = size_t(from / kBinSeconds); double(bin) * kBinSeconds < to; ++bin) {
            const double start = double(bin) * kBinSeconds;
            bins[bin] += energy * (std::min(to, start + kBinSeconds) - std::max(from, start));
        }
    };
    std::array<int, 16> volume, expression;
    volume.fill(100);
    expression.fill(127);
    struct Sounding
    {
        double since = -1;
        double energy = 0;
    };
    std::array<std::array<Sounding, 128>, 16> notes{};
    for (const Event& e : loudnessEvents(smf)) {
        const double at = tempoMap.secondsAt(e.tick);
        if (e.status == 0xFF) {
            if (!smpte && e.tempo > 0) // a tempo of 0 has no time to it
                tempoMap.change(e.tick, perTick(e.tempo));
            continue;
        }
        const int channel = e.status & 0x0F, kind = e.status & 0xF0;
        if (kind == 0xB0) {
            if (e.a == 7)
                volume[size_t(channel)] = e.b;
            else if (e.a == 11)
                expression[size_t(channel)] = e.b;
            continue;
        }
        Sounding& note = notes[size_t(channel)][e.a & 0x7F];
        if (note.since >= 0)
            sound(note.since, at, note.energy);
        note.since = -1;
        if (kind == 0x90 && e.b > 0) {
            // Amplitude falls 40 dB a decade of each; energy is its square.
            const double amplitude = std::pow(
                e.b * volume[size_t(channel)] * expression[size_t(channel)] / 2048383.0, 2);
            note = {at, amplitude * amplitude};
        }
    }
    for (const auto& channel : notes)
        for (const Sounding& note : channel)
            if (note.since >= 0)
                sound(note.since, note.since + kHeldSeconds, note.energy);

    // The loudest windows of excerpts.seconds after `after`, none overlapping another.
    const auto window = size_t(std::max(1L, std::lround(excerpts.seconds / kBinSeconds)));
    if (bins.size() < window)
        return {};
    std::vector<std::pair<double, size_t>> windows;
    double sum = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        sum += bins[i] - (i >= window ? bins[i - window] : 0);
        const size_t start = i + 1 - std::min(i + 1, window);
        if (i + 1 >= window && double(start) * kBinSeconds >= after && sum > 0)
            windows.emplace_back(sum, start);
    }
    // Loudest first; of two as loud, the earlier.
    std::ranges::sort(windows, [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<size_t> chosen;
    for (const auto& loud : windows) {
        if (int(chosen.size()) == excerpts.loudest)
            break;
        const size_t start = loud.second;
        if (std::ranges::none_of(
                chosen, [&](size_t c) { return start < c + window && c < start + window; }))
            chosen.push_back(start);
    }
    std::vector<qint64> ticks;
    for (const size_t start : chosen)
        ticks.push_back(
            tempoMap.tickAt(std::max(0.0, double(start) * kBinSeconds - excerpts.warmUp)));
    std::ranges::sort(ticks);
    return ticks;
}

std::vector<qint64> excerptTicks(const QByteArray& smf, const SongExcerpts& excerpts,
                                 qint64 totalTicks, double after)
{
    std::vector<qint64> ticks = loudestStretches(smf, excerpts, after);
    for (int i = 1; i <= excerpts.count; ++i)
        ticks.push_back(totalTicks * i / (excerpts.count + 1));
    std::ranges::sort(ticks);
    return ticks;
}
