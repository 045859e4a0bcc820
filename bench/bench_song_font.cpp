// What a song's own SoundFont costs and saves, with FluidR3_GM.sf2 (148 MB), song after song
// through Debian's game songs:
//   1. the time to find the presets and notes a song plays (its silent run by FluidSynth's
//      player), and to make the SoundFont of them;
//   2. the samples it holds, against those of its presets whole (what FluidSynth holds when
//      the song's programs are chosen in the whole file);
//   3. the time to load it and read its samples on a synthesizer, and again when another
//      synthesizer has read them first (FluidSynth's shared sample cache, as the read-ahead
//      leaves it): what a song change costs once the song was read ahead.
//
//   bench_song_font [SoundFont]
#include "SmfFile.h"
#include "SongReach.h"
#include "SoundFontFiles.h"
#include "SoundFontIndex.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QStringList kSongFolders = {QStringLiteral("/usr/share/games/openttd/baseset/openmsx"),
                                  QStringLiteral("/usr/share/planetblupi/music")};

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

struct Synth
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    Synth()
    {
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
        SoundFontFiles::installLoader(synth, settings);
    }
    ~Synth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // Loads the SoundFont named and holds every preset played; the time it took.
    double hold(const QByteArray& name, const std::vector<PresetNotes>& played)
    {
        QElapsedTimer t;
        t.start();
        const int id = fluid_synth_sfload(synth, name.constData(), 0);
        for (const PresetNotes& p : played)
            fluid_synth_pin_preset(synth, id, p.bank, p.program);
        return msSince(t);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const QByteArray soundFont = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    QStringList songs;
    for (const QString& folder : kSongFolders)
        for (QDirIterator it(folder, {QStringLiteral("*.mid")}, QDir::Files); it.hasNext();)
            songs << it.next();
    songs.sort();
    QElapsedTimer t;
    t.start();
    const auto index = SoundFontIndex::read(soundFont);
    if (!index) {
        std::printf("%s: not a SoundFont this can take apart\n", soundFont.constData());
        return 0;
    }
    std::printf("%s: its preset data read in %.1f ms; %lld songs\n", soundFont.constData(),
                msSince(t), static_cast<long long>(songs.size()));
    std::vector<double> reachMs, subsetMs, coldMs, warmMs, share;
    double ownMB = 0, wholeMB = 0;
    for (const QString& song : songs) {
        QString error;
        const QByteArray smf = loadStandardMidiFile(QFile::encodeName(song), &error);
        t.restart();
        const auto played = songReach(index->presets(), smf, 44100);
        reachMs.push_back(msSince(t));
        if (!played)
            continue;
        t.restart();
        const QByteArray own = index->subset(*played);
        subsetMs.push_back(msSince(t));
        std::vector<PresetNotes> all = *played;
        for (PresetNotes& p : all) {
            p.notes.clear();
            for (int key = 0; key < 128; ++key)
                for (int vel = 1; vel < 128; ++vel)
                    p.notes.push_back({key, vel});
        }
        const QByteArray whole = index->subset(all);
        const double o = double(SoundFontFiles::sampleBytes(own)) / 1e6;
        const double w = double(SoundFontFiles::sampleBytes(whole)) / 1e6;
        ownMB += o;
        wholeMB += w;
        share.push_back(w > 0 ? o / w : 1);
        {
            Synth first, second;
            coldMs.push_back(first.hold(own, *played));
            warmMs.push_back(second.hold(own, *played));
        }
        SoundFontFiles::forget(own);
        SoundFontFiles::forget(whole);
        std::printf("  %-28s %3zu presets: %6.1f MB of samples against %6.1f MB whole; found in "
                    "%.0f ms\n",
                    qPrintable(QFileInfo(song).fileName()), played->size(), o, w, reachMs.back());
    }
    std::printf("samples held: %.0f MB of the presets' %.0f MB (%.0f %%; median song %.0f %%)\n",
                ownMB, wholeMB, 100 * ownMB / std::max(wholeMB, 1e-9), 100 * median(share));
    std::printf("finding a song's presets and notes: median %.0f ms, worst %.0f ms; making its "
                "SoundFont: median %.2f ms\n",
                median(reachMs), worst(reachMs), median(subsetMs));
    std::printf("loading it with its samples: median %.1f ms, worst %.1f ms read anew; median "
                "%.2f ms, worst %.2f ms read ahead by another synthesizer\n",
                median(coldMs), worst(coldMs), median(warmMs), worst(warmMs));
    return 0;
}
