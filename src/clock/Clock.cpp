/*
 * Reads whole seconds from the system and hands out one process-wide clock through an atomic
 * pointer, in which null stands for the built-in system clock.
 */
#include "clock/Clock.h"

#include <atomic>
#include <ctime>

namespace zotp {
namespace {

std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

std::int64_t SystemClock::UtcSeconds() const {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t SystemClock::LocalSeconds() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of UTC, so a zone at UTC+8 adds 28800.
    return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

const Clock& GetClock() {
    static const SystemClock system;
    const Clock* clock = g_clock.load();
    return clock != nullptr ? *clock : system;
}

void SetClock(const Clock* clock) {
    g_clock.store(clock);
}

}  // namespace zotp
