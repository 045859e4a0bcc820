#pragma once

#include <fluidsynth.h>
#include <vector>

// Each song at its own level, set on its own voices. The synthesizer renders kHeadroomDB
// louder than the volume's stage takes it back, and every voice a song starts is turned down
// (its attenuation, ahead of reverb and chorus) by that headroom less the song's level. So
// what rings on of the song before, its reverb and chorus too, keeps the level it was played
// at while the next song plays at its own. A level learnt after its song started glides in a
// straight line of decibels over kGlideSeconds, on that song's voices only.
//
// Voices are told apart by FluidSynth's voice ids, which grow with each note-on: those newer
// than the last one seen as a song started are that song's. Audio thread, or the engine's
// mutex held.
class VoiceLevels
{
public:
    static constexpr double kHeadroomDB = 12; // the most a song is raised (gainToTarget)
    static constexpr double kGlideSeconds = 1.5;
    // The synthesizer's gain against what the volume's stage expects.
    static float headroom();

    VoiceLevels() = default;
    VoiceLevels(fluid_synth_t* synth, double sampleRate);

    // A song starts: the voices started from now on are at gain; older ones keep theirs.
    void songStarts(float gain);
    // The song that plays glides to gain from the next block on.
    void glideTo(float gain);
    // After a note-on of the song (its player's callback): the voices it started take the
    // song's level before they sound.
    void voicesStarted();
    // Before each block of frames: a glide moves on.
    void beforeBlock(int frames);
    // The song's level now, and the one it glides to.
    float gain() const;
    float target() const;
    bool gliding() const { return m_dB != m_targetDB; }

private:
    // Adds cB to the attenuation of every voice newer than id; returns the newest id seen.
    long long attenuate(long long newerThan, double cB);

    fluid_synth_t* m_synth = nullptr;
    double m_rate = 44100;
    std::vector<fluid_voice_t*> m_voices; // room for every voice, made ahead of the audio thread
    long long m_newest = -1;              // the newest voice given a level
    long long m_songFrom = -1;            // the song's voices are newer than this
    double m_dB = 0, m_targetDB = 0, m_dBPerFrame = 0; // the song's level
    double m_appliedCb = 10 * kHeadroomDB;             // the attenuation its voices have
};
