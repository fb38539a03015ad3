// A fixed-size buffer for a secret (a sealing key, an open token key, a PIN) in memory that
// is locked against swapping, kept out of core dumps, fenced by guard pages, and wiped when
// freed. The memory comes from libsodium's guarded allocator.
#pragma once

#include <cstddef>
#include <string_view>

namespace zotp {

class SecretBytes {
public:
    // An empty buffer of no bytes.
    SecretBytes() = default;
    // size bytes, zero-filled; an allocation failure gives an empty buffer (check size()).
    explicit SecretBytes(std::size_t size);
    // A copy of the text.
    explicit SecretBytes(std::string_view text);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(m_data), m_size}; }
    // Shortens the content to size bytes (never grows); the cut tail is wiped.
    void Shrink(std::size_t size);
    // Wipes the bytes and frees the memory: the buffer is empty afterwards.
    void Free();

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// True when both hold the same bytes; the time taken does not depend on where they differ.
bool SameSecret(const SecretBytes& a, std::string_view b);

}  // namespace zotp
