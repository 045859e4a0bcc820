#pragma once

#include "PlayerClock.h"

#include <algorithm>
#include <array>
#include <fluidsynth.h>

// The sound module a song was written for, as the song's own messages set it up: GS, GM, GM2
// and XG resets, the GS "use for rhythm part" and XG part mode, and what a bank select means
// after each system's reset. One of these goes with each run of a song (played, searched for
// its presets, measured), between the file player and the synthesizer.
//
// FluidSynth 2.3 takes some of these messages itself, but its reset switches a bank meaning
// that only another reset (which cuts every voice, the song before's releases too) switches
// back, and its file player sends a reset again at each seek to a loop. So FluidSynth is left
// in its own GS bank meaning for good, and what these messages do is done here through its
// channel calls: nothing of one song's system carries over to the next.
//
// Until a song resets its module, bank selects keep FluidSynth's GS meaning (as they always
// have). After a GM System On they are ignored; after a GM2 System On, MSB 120 chooses a drum
// kit and 121 a melodic bank (the LSB); after an XG System On, MSB 126 and 127 a drum kit on
// any channel and the LSB a variation. A variation the SoundFont lacks plays the variation 0
// instrument (FluidSynth's own fallback). Messages go to device 16 (0x10, the modules' own) or
// to all (0x7F); a GS message with a wrong checksum, and one of another length or value than
// the module takes, is ignored.
class ModuleMessages
{
public:
    enum class System
    {
        Gs, // no reset yet: FluidSynth's GS bank meaning
        Gm,
        Gm2,
        Xg,
    };
    // A MIDI port (FF 21) is a block of 16 channels of the synthesizer, port 1 on channels 17
    // to 32, and so on for its kPorts ports. What a song sends to a port beyond them is not
    // played, as a sequencer with a module on its first four outputs would send it nowhere.
    static constexpr int kPorts = 4;
    static constexpr int kChannels = 16 * kPorts;
    static constexpr int kDeviceId = 0x10;

    // The song starts: every channel as resetSongChannels puts them, FluidSynth's bank meaning.
    void start(fluid_synth_t* synth);
    // One event of the song on its way to synth: what FluidSynth's own handling gives, or
    // FLUID_OK for a message taken here. A song that uses ports marks each event's port in a
    // text event before it (markSongPorts): the mark is taken here, and the event plays on its
    // port's block. An unmarked channel message in such a song is the player's own (the notes
    // off it sends at a stop or a seek): it goes to that channel of every port.
    int pass(fluid_synth_t* synth, fluid_midi_event_t* event);
    // The port of the last event passed (0 in a song without ports).
    int port() const { return m_port; }
    // The message's bytes (F0 and F7 left out): true when it is one taken here (done, or
    // ignored as the module would), false for one to hand to FluidSynth.
    bool takeSysEx(fluid_synth_t* synth, const unsigned char* data, int size, int port = 0);

    // The file player seeks back to a loop's start: each track that has gone past it sends its
    // events from its start again, notes left out, track after track, in the block after the
    // seek was asked for; a track that has not (a first track of set-up messages) sends nothing.
    // Resets among them choose their system only: played again, they would clear what earlier
    // tracks just set, and what the tracks sent no more.
    void replayFromStart() { m_replaying = true; }
    void replayDone() { m_replaying = false; }

    System system() const { return m_system; }

private:
    void reset(fluid_synth_t* synth, System system);
    void setBanksFor(System system);
    void programChange(fluid_synth_t* synth, int channel, int program);
    void setDrums(fluid_synth_t* synth, int channel, bool drums);
    int passOn(fluid_synth_t* synth, fluid_midi_event_t* event, int type, int port);

    System m_system = System::Gs;
    std::array<unsigned char, kChannels> m_msb{};
    std::array<unsigned char, kChannels> m_lsb{};
    bool m_sounded = false; // a note of the song has started
    bool m_replaying = false;
    bool m_ported = false; // a port mark has come
    int m_mark = -1;       // the last mark's port and status (port << 8 | status), if unused
    int m_port = 0;
};

// A run of a song that nothing else listens to (its presets searched, its loudness measured):
// its player keeps time on a clock of its own, and every event of it goes through module to
// synth. Started as the song starts; lives as long as the player plays.
class ModuleRun
{
public:
    ModuleRun(fluid_synth_t* sounding, double sampleRate)
        : synth(sounding), m_rate(sampleRate), m_clock(sampleRate)
    {}

    fluid_synth_t* synth;
    ModuleMessages module;

    // A player for the run's clock, none when it could not be made.
    fluid_player_t* newPlayer() { return new_fluid_player(m_clock.synth()); }
    // The song starts on player (one of newPlayer).
    void startWith(fluid_player_t* player);
    // Renders frames of the song: block by block, render(offset, count) for synth, then the
    // clock (the player's events, which synth takes from its next block on).
    template <typename Render> void advance(int frames, Render&& render)
    {
        for (int at = 0; at < frames; at += kBlock) {
            const int count = std::min(kBlock, frames - at);
            render(at, count);
            m_clock.advance(count);
            afterBlock(count);
        }
    }
    // Over as the player on synth itself would have it: its last tick reached and, once no
    // voice sounds, FluidSynth's two seconds of grace; or the player stopped.
    bool over(fluid_player_t* player) const;

private:
    static constexpr int kBlock = 64;
    void afterBlock(int frames);

    double m_rate;
    PlayerClock m_clock;
    fluid_player_t* m_player = nullptr;
    int m_totalTicks = -1;
    bool m_ranOut = false;
    long long m_frames = 0;
    long long m_quietAt = -1;
};

// A song's player has reached its last tick (not stopped): what FluidSynth's player does then
// to the synthesizer it runs on, done to synth, which sounds the song. While voices sound,
// every hold pedal is let go of.
void releaseEndPedals(fluid_synth_t* synth);

// The settings a synthesizer that plays songs is made with: device ID 16, so that what FluidSynth
// is handed (tuning messages) reaches it as the modules' own messages do; a channel block for
// each port.
void moduleSettings(fluid_settings_t* settings);
