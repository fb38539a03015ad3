// The clock behind the one-time password, the client time sent to the server and the
// OTP page's second hand. Tests replace it with a clock they set.
#pragma once

#include <cstdint>

namespace zotp {

class Clock {
public:
    virtual ~Clock() = default;
    // Whole seconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t UtcSeconds() const = 0;
    // Whole seconds of the local wall clock (UTC plus the zone's offset).
    virtual std::int64_t LocalSeconds() const = 0;
};

// The system clock.
class SystemClock final : public Clock {
public:
    std::int64_t UtcSeconds() const override;
    std::int64_t LocalSeconds() const override;
};

// A clock that stands where it is set; for tests.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::int64_t utcSeconds, std::int64_t localOffset = 0)
        : m_utc(utcSeconds), m_offset(localOffset) {}
    void Set(std::int64_t utcSeconds) { m_utc = utcSeconds; }
    std::int64_t UtcSeconds() const override { return m_utc; }
    std::int64_t LocalSeconds() const override { return m_utc + m_offset; }

private:
    std::int64_t m_utc;
    std::int64_t m_offset;
};

// The process-wide clock; the system clock unless a test installed another.
const Clock& GetClock();
// Installs a clock (nullptr restores the system clock). The caller keeps it alive.
void SetClock(const Clock* clock);

}  // namespace zotp
