#pragma once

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
    // A MIDI port (FF 21) is a block of 16 channels, as far as the synthesizer has them; what
    // is sent to a port beyond them is not played. The file player tells no event's track, and
    // the synthesizers have 16 channels (moduleSettings): every event comes as port 0 yet.
    static constexpr int kPorts = 4;
    static constexpr int kChannels = 16 * kPorts;
    static constexpr int kDeviceId = 0x10;

    // The song starts: every channel as resetSongChannels puts them, FluidSynth's bank meaning.
    void start(fluid_synth_t* synth);
    // One event of the song, from a track on port (0 the first; a channel message plays on
    // that port's block), on its way to synth: what FluidSynth's own handling gives, or
    // FLUID_OK for a message taken here.
    int pass(fluid_synth_t* synth, fluid_midi_event_t* event, int port = 0);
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

    System m_system = System::Gs;
    std::array<unsigned char, kChannels> m_msb{};
    std::array<unsigned char, kChannels> m_lsb{};
    bool m_sounded = false; // a note of the song has started
    bool m_replaying = false;
};

// A run of a song that nothing else listens to (its presets searched, its loudness measured):
// every event of player goes through module to synth. Started as the song starts; lives as
// long as the player plays.
struct ModuleRun
{
    fluid_synth_t* synth;
    ModuleMessages module;

    void startWith(fluid_player_t* player);
};

// The settings a synthesizer that plays songs is made with: device ID 16, so that what FluidSynth
// is handed (tuning messages) reaches it as the modules' own messages do.
void moduleSettings(fluid_settings_t* settings);
