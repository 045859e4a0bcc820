// A 32-part song (16 parts on each of two MIDI ports) against the same music on 16 channels
// (the second port's notes on the first's channels), rendered offline as the program renders a
// song: a 64-channel synthesizer with the system's General MIDI SoundFont, the player on its
// clock, every event through ModuleMessages. Each runs in a process of its own, which reports
// its processor time and peak memory.
//   bench_ports [seconds of music, 60 unless given]
#include "ModuleMessages.h"
#include "SmfFile.h"
#include "SmfWriter.h"
#include "SynthRender.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Two tracks of 16 parts, a note of 200 ms every 250 ms on each; on two ports or on one.
QByteArray song(int seconds, bool twoPorts)
{
    std::vector<SmfEvents> tracks(2);
    for (int port = 0; port < 2; ++port) {
        SmfEvents& t = tracks[size_t(port)];
        if (twoPorts && port == 1)
            t.push_back({0, smfEvent({0xFF, 0x21, 1, 1})});
        for (int ch = 0; ch < 16; ++ch) {
            if (ch != 9)
                t.push_back({0, smfEvent({0xC0 | ch, (port * 16 + ch) * 3 % 128})});
            t.push_back({0, smfEvent({0xB0 | ch, 7, 70})});
        }
        for (int tick = 0; tick < seconds * 960; tick += 240)
            for (int ch = 0; ch < 16; ++ch) {
                const int key = ch == 9 ? 35 + (tick / 240 + port) % 12 : 48 + port * 12 + ch;
                t.push_back({tick, smfEvent({0x90 | ch, key, 80})});
                t.push_back({tick + 192, smfEvent({0x80 | ch, key, 0})});
            }
        std::stable_sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.first < b.first; });
    }
    QString error;
    return checkStandardMidiFile(makeSmfOfTracks(tracks), &error);
}

void render(const QByteArray& smf)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "player.reset-synth", 0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1); // as the engine's
    moduleSettings(settings);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, "/usr/share/sounds/sf2/default-GM.sf2", 1) == FLUID_FAILED)
        std::exit(2);
    ModuleRun run(synth, 44100);
    fluid_player_t* player = run.newPlayer();
    run.startWith(player);
    fluid_player_add_mem(player, smf.constData(), size_t(smf.size()));
    fluid_player_play(player);
    std::vector<float> left(4096), right(4096);
    while (!run.over(player))
        run.advance(4096, [&](int at, int count) {
            float* out[2] = {left.data() + at, right.data() + at};
            synthesize(synth, count, 0, nullptr, 2, out);
        });
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    for (const bool twoPorts : {true, false}) {
        const QByteArray smf = song(seconds, twoPorts);
        const pid_t child = fork();
        if (child == 0) {
            render(smf);
            std::_Exit(0);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::printf("%s: %d s of music rendered in %.2f s of processor (%.2f %% of a core at "
                    "real time), peak memory %.1f MB%s\n",
                    twoPorts ? "32 parts on two ports" : "the same music on 16 channels", seconds,
                    cpu, 100 * cpu / seconds, double(usage.ru_maxrss) / 1024,
                    status == 0 ? "" : " (failed)");
    }
    return 0;
}
