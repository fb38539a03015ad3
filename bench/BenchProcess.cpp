/*
 * Sizes and switch counts both come from one scan of a /proc status file, run once for the
 * resident size and once per thread directory for the switches; CPU time comes from the process
 * clock. Callers take two snapshots and subtract them.
 */
#include "BenchProcess.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zotp::bench {

namespace {

long long StatusField(const std::string& path, const char* field) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    char line[256];
    long long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        // The colon must follow at once, so a name that merely begins a longer field does not
        // match. For "VmRSS:  5120 kB" atoll skips the blanks, stops at the unit and gives 5120.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::atoll(line + length + 1);
            break;
        }
    }
    std::fclose(file);
    return value;
}

}  // namespace

long ResidentKb(pid_t pid) {
    return static_cast<long>(StatusField("/proc/" + std::to_string(pid) + "/status", "VmRSS"));
}

ProcessCounters ProcessCounters::OfSelf() {
    ProcessCounters counters;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const long long switches =
                StatusField(std::string("/proc/self/task/") + entry->d_name + "/status",
                            "voluntary_ctxt_switches");
            // A thread can end before its file is opened; the -1 must not lower the sum.
            if (switches > 0) {
                counters.wakeups += switches;
            }
        }
        ::closedir(tasks);
    }
    timespec cpu{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    // 2 s and 500000000 ns give 2000.0 + 500.0 = 2500.0 ms.
    counters.cpuMs = static_cast<double>(cpu.tv_sec) * 1000.0 + cpu.tv_nsec / 1e6;
    return counters;
}

}  // namespace zotp::bench
