// The OpenSSL libraries the tray program opens on first use (see LazyLibrary.h).
#pragma once

#include <openssl/opensslv.h>

#define ZOTP_LAZY_TEXT(x) ZOTP_LAZY_TEXT2(x)
#define ZOTP_LAZY_TEXT2(x) #x

namespace zotp {

inline constexpr const char* kSslLibrary = "libssl.so." ZOTP_LAZY_TEXT(OPENSSL_SHLIB_VERSION);
inline constexpr const char* kCryptoLibrary = "libcrypto.so." ZOTP_LAZY_TEXT(OPENSSL_SHLIB_VERSION);

}  // namespace zotp
