// What the benchmark reads of a process from /proc: resident memory, and the wake-ups
// (voluntary context switches of all its threads) and CPU time it has used.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace zotp::bench {

inline std::chrono::steady_clock::time_point Now() {
    return std::chrono::steady_clock::now();
}

// VmRSS of the process in KiB; -1 when it cannot be read.
long ResidentKb(pid_t pid);

struct ProcessCounters {
    long long wakeups = 0;  // voluntary context switches summed over every thread
    double cpuMs = 0;       // user plus system time

    static ProcessCounters OfSelf();
};

}  // namespace zotp::bench
