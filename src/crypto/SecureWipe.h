// Clearing of key material in a way the optimiser cannot drop as a dead store.
#pragma once

#include <cstddef>

namespace zotp {

void SecureWipe(void* data, std::size_t length);

}  // namespace zotp
