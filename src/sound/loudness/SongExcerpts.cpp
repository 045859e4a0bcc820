#include "SongExcerpts.h"

#include "SmfTracks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>

namespace {

constexpr double kBinSeconds = 0.25;     // the song's sound summed over stretches this long
constexpr double kHeldSeconds = 1.5;     // a note counts this long at most: most sounds decay
constexpr double kLongestSeconds = 3600; // nothing looked for beyond

struct Event
{
    qint64 tick;
    uchar status;
    uchar a;
    uchar b;
};

// The notes and controllers of every track, in the order they play; those with a data byte
// FluidSynth would refuse are left out.
std::vector<Event> loudnessEvents(const QByteArray& smf)
{
    std::vector<Event> events;
    smftrack::walkTracks(smf, [&](const smftrack::SmfEvent& e) {
        const int kind = e.status & 0xF0;
        if ((kind == 0x80 || kind == 0x90 || kind == 0xB0) && !((e.data[0] | e.data[1]) & 0x80))
            events.push_back({e.tick, e.status, e.data[0], e.data[1]});
    });
    std::ranges::stable_sort(events, {}, &Event::tick);
    return events;
}

} // namespace

std::vector<qint64> loudestStretches(const QByteArray& smf, const SongExcerpts& excerpts,
                                     double after)
{
    // The loader takes no song timed in frames a second (a division with its top bit set).
    if (excerpts.loudest <= 0 || smf.size() < 14 || !smf.startsWith("MThd"))
        return {};
    const int division = uchar(smf[12]) << 8 | uchar(smf[13]);
    if (division == 0 || (division & 0x8000))
        return {};
    qint64 last = 0;
    std::map<qint64, quint32> tempos = smftrack::tempoChanges(smf, &last);
    // A tempo of 0 is passed over: time would stop there, and no tick be found for a second
    // after it.
    std::erase_if(tempos, [](const auto& change) { return change.second == 0; });
    const smftrack::TempoMap tempoMap(tempos, division);
    const auto secondsAt = [&](qint64 tick) { return tempoMap.usAt(tick) / 1e6; };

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
        const double at = secondsAt(e.tick);
        const int channel = e.status & 0x0F, kind = e.status & 0xF0;
        if (kind == 0xB0) {
            if (e.a == 7)
                volume[size_t(channel)] = e.b;
            else if (e.a == 11)
                expression[size_t(channel)] = e.b;
            continue;
        }
        Sounding& note = notes[size_t(channel)][e.a];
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

    // The loudest windows of excerpts.seconds whose warm-up begins after `after`, none
    // overlapping another: a stretch the song's start has played past is not skipped to.
    const auto window = size_t(std::max(1L, std::lround(excerpts.seconds / kBinSeconds)));
    std::vector<std::pair<double, size_t>> windows;
    for (size_t start = 0; start + window <= bins.size(); ++start) {
        const double sum = std::accumulate(bins.begin() + qsizetype(start),
                                           bins.begin() + qsizetype(start + window), 0.0);
        if (double(start) * kBinSeconds - excerpts.warmUp > after && sum > 0)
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
        ticks.push_back(tempoMap.tickAt(1e6 * (double(start) * kBinSeconds - excerpts.warmUp)));
    std::ranges::sort(ticks);
    return ticks;
}

std::vector<qint64> excerptTicks(const QByteArray& smf, const SongExcerpts& excerpts,
                                 qint64 totalTicks, double after)
{
    std::vector<qint64> ticks = loudestStretches(smf, excerpts, after);
    // A stretch of notes left on past the song's last tick is not skipped to.
    std::erase_if(ticks, [&](qint64 tick) { return tick >= totalTicks; });
    for (int i = 1; i <= excerpts.count; ++i)
        ticks.push_back(totalTicks * i / (excerpts.count + 1));
    std::ranges::sort(ticks);
    return ticks;
}
