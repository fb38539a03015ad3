#include "seal/SecretBytes.h"

#include <sodium.h>

#include <cstring>
#include <utility>

#include "seal/SodiumInit.h"

namespace zotp {

SecretBytes::SecretBytes(std::size_t size) {
    if (size == 0 || !SodiumReady()) {
        return;
    }
    // sodium_malloc locks the pages (a failed lock still gives usable memory), marks them
    // out of core dumps and puts guard pages around them; sodium_free wipes and unlocks.
    m_data = static_cast<unsigned char*>(sodium_malloc(size));
    if (m_data != nullptr) {
        m_size = size;
        std::memset(m_data, 0, size);
    }
}

SecretBytes::SecretBytes(std::string_view text) : SecretBytes(text.size()) {
    if (m_size == text.size() && m_size > 0) {
        std::memcpy(m_data, text.data(), text.size());
    }
}

SecretBytes::~SecretBytes() {
    Free();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretBytes::Shrink(std::size_t size) {
    if (size < m_size) {
        sodium_memzero(m_data + size, m_size - size);
        m_size = size;
    }
}

void SecretBytes::Free() {
    if (m_data != nullptr) {
        // sodium_free wipes too, but only what it allocated: wipe the bytes we know of
        // first so that a test (or a reader of this code) need not trust that.
        sodium_memzero(m_data, m_size);
        sodium_free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
}

bool SameSecret(const SecretBytes& a, std::string_view b) {
    return a.size() == b.size() &&
           (a.size() == 0 || sodium_memcmp(a.data(), b.data(), b.size()) == 0);
}

}  // namespace zotp
