// A small value naming a live message window; a handle is never reused, so a stale one names
// nothing rather than a newer window.
#pragma once

#include <cstdint>

namespace zotp {

struct WindowHandle {
    std::uint64_t value = 0;

    bool IsNull() const { return value == 0; }
    explicit operator bool() const { return value != 0; }
    friend bool operator==(WindowHandle a, WindowHandle b) { return a.value == b.value; }
};

}  // namespace zotp
