// Shared state of the message loop and the message windows (inside the platform layer only).
#pragma once

#include <condition_variable>
#include <mutex>

namespace zotp::detail {

// Guards the window registry, the pending sent messages and the quitting flag.
std::mutex& LoopMutex();
// Wakes senders waiting for a result or for the quit.
std::condition_variable& LoopWakeup();
// The quitting flag, read with LoopMutex held.
bool QuittingUnlocked();
// Connects once to the running application so its end releases every waiting sender.
void WatchApplication();

}  // namespace zotp::detail
