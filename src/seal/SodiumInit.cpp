/*
 * Keeps sodium_init's first answer; 1, already initialised, also counts as success.
 */
#include "seal/SodiumInit.h"

#include <sodium.h>

namespace zotp {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace zotp
