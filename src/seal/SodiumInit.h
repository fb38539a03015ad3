// libsodium's one-time initialisation.
#pragma once

namespace zotp {

// Initialises libsodium once per process (thread-safe); false when it cannot be used.
bool SodiumReady();

}  // namespace zotp
