#pragma once

#include <sys/types.h>
#include <vector>

// Real-time scheduling for the threads that carry the sound, from the desktop's RealtimeKit
// (rtkit, on the system bus): a desktop user's program may not take it itself, and without it
// a busy machine keeps an ordinary thread off the processor for 100 to 300 ms now and then,
// longer than any buffer that still lets a stop be heard at once (docs/BENCHMARKS.md).
//
// Nothing is asked when there is no system bus or no RealtimeKit on it, and a thread that is
// real-time already (a program run with the right to) is left as it is. The request is sent
// without waiting for its answer; a refusal leaves the thread as it was.
namespace RealtimeKit {

// The threads of this process, by their kernel ids, made real-time at a priority RealtimeKit
// allows (at most kPriority). RLIMIT_RTTIME is first set as RealtimeKit requires it; a thread
// that runs past half of it without waiting (a render that never ends) is put back to ordinary
// scheduling by SIGXCPU rather than killed. User-interface thread.
void lift(const std::vector<pid_t>& threads);

// The kernel ids of this process's threads with the given name (/proc/self/task/*/comm).
std::vector<pid_t> threadsNamed(const char* name);

// Whether a thread runs under a real-time policy.
bool isRealtime(pid_t thread);

// Below the sound servers' own threads (PulseAudio asks for 5, PipeWire for up to 20 within
// RealtimeKit's limit), above every ordinary thread.
constexpr int kPriority = 4;

} // namespace RealtimeKit
