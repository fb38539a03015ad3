// A start signal for the benchmark: when ZOTP_READY_FD names an open descriptor, one byte is
// written to it once the event loop runs, so a parent can time the start from outside.
#pragma once

#include <unistd.h>

#include <QTimer>
#include <cstdlib>

namespace zotp {

inline void SignalReadyWhenLoopRuns() {
    const char* fdText = std::getenv("ZOTP_READY_FD");
    if (fdText == nullptr) {
        return;
    }
    const int fd = std::atoi(fdText);
    QTimer::singleShot(0, [fd] {
        const char ready = 'r';
        if (::write(fd, &ready, 1) == 1) {
            ::close(fd);
        }
    });
}

}  // namespace zotp
