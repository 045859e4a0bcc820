#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Audio output to a WAV file, paced in real time like a sound card: a thread renders one
// period (as a driver's: FluidSynth's audio.period-size, 64 frames unless set), appends it,
// and sleeps until the period's end. The file is created by the first
// start in the process; later starts append, so the file holds every sample the program
// sent out, in order. The header's sizes are brought up to date at every stop.
class WavFileOutput
{
public:
    using Render = std::function<void(int frames, float* left, float* right)>;

    WavFileOutput(QByteArray path, int sampleRate, int periodFrames, Render render);
    ~WavFileOutput();
    WavFileOutput(const WavFileOutput&) = delete;
    WavFileOutput& operator=(const WavFileOutput&) = delete;

    bool start(); // false when the file cannot be written
    void stop();

private:
    void run();
    void writeSizes();

    QByteArray m_path;
    int m_rate;
    int m_period;
    Render m_render;
    int m_fd = -1;
    uint64_t m_dataBytes = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
};
