/*
 * Renders stereo sound on a thread of its own and writes it as 16-bit samples behind a 44-byte WAV
 * header. start opens the file if needed and launches run, which renders, converts and writes one
 * period at a time; stop wakes and joins that thread, then writes the sizes. m_quit is shared
 * under m_mutex, while m_dataBytes has no lock: the thread alone changes it, and writeSizes reads
 * it only when no thread is running.
 */
#include "WavFileOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

int16_t toSample(float v)
{
    // Full scale is lopsided: -1.0 becomes -32768, but 1.0 would be 32768 and is clamped to 32767.
    // Clamping comes before the conversion so that loud input does not wrap round.
    const float scaled = v * 32768.0f;
    return int16_t(std::lrint(std::clamp(scaled, -32768.0f, 32767.0f)));
}

} // namespace

WavFileOutput::WavFileOutput(QByteArray path, int sampleRate, int periodFrames, Render render)
    : m_path(std::move(path)), m_rate(sampleRate), m_period(std::max(periodFrames, 1)),
      m_render(std::move(render))
{}

WavFileOutput::~WavFileOutput()
{
    // The thread writes to m_fd, so it must be joined before the descriptor is closed.
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WavFileOutput::start()
{
    if (m_thread.joinable())
        return true;
    // A descriptor kept from an earlier start skips the truncation and the header, and m_dataBytes
    // still points past the last sample.
    if (m_fd < 0) {
        m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return false;
        unsigned char header[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                    'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
        put32(header + 24, uint32_t(m_rate));
        // Bytes a second: two channels of two bytes, so 44100 frames make 176400.
        put32(header + 28, uint32_t(m_rate) * 4);
        header[32] = 4;
        header[34] = 16;
        header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
        if (::pwrite(m_fd, header, sizeof header, 0) != sizeof header)
            return false;
        writeSizes();
    }
    m_quit = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void WavFileOutput::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
    writeSizes();
}

void WavFileOutput::writeSizes()
{
    unsigned char riff[4], data[4];
    // The RIFF size counts 36 header bytes besides the data, so the cap leaves room for them in 32
    // bits.
    const uint64_t capped = std::min<uint64_t>(m_dataBytes, 0xFFFFFFFFu - 36);
    put32(riff, uint32_t(capped + 36));
    put32(data, uint32_t(capped));
    if (::pwrite(m_fd, riff, 4, 4) != 4 || ::pwrite(m_fd, data, 4, 40) != 4)
        return; // the samples are there; only the header lags
}

void WavFileOutput::run()
{
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> buffer(2 * size_t(m_period));
    const size_t frames = size_t(m_period);
    std::vector<float> left(frames), right(frames);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(m_period) / m_rate));
    auto deadline = Clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        // Rendering and writing happen unlocked, so stop can set m_quit meanwhile.
        lock.unlock();
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        m_render(m_period, left.data(), right.data());
        for (size_t i = 0; i < left.size(); ++i) {
            buffer[2 * i] = toSample(left[i]);
            buffer[2 * i + 1] = toSample(right[i]);
        }
        const auto bytes = ssize_t(buffer.size() * sizeof(int16_t));
        // The offset comes from m_dataBytes, which grows only after a full write; a period cut
        // short is overwritten by the next one.
        if (::pwrite(m_fd, buffer.data(), size_t(bytes), off_t(44 + m_dataBytes)) == bytes)
            m_dataBytes += uint64_t(bytes);
        // Counting from the last deadline rather than from now keeps small delays from adding up.
        // After a slow render the wait ends at once until the thread has caught up.
        deadline += period;
        lock.lock();
        m_wake.wait_until(lock, deadline, [this] { return m_quit; });
    }
}
