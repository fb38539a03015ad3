/*
 * Seals a 32-character key text into the hex fields of a slot and opens it again. Sealing derives
 * a key from the device identifier and PIN, records the salt and cost beside it, and encrypts
 * under a fresh nonce. Opening checks the stored shapes, repeats the derivation from the slot's
 * own salt and cost, and decrypts. Both directions must build the same context text, or
 * authentication fails. A key that could not be made travels as an empty SecretBytes, so its size
 * is checked before use.
 */
#include "seal/HardenedSeal.h"

#include <sodium.h>

#include <string>

#include "seal/SodiumInit.h"

namespace zotp {
namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The token key text: 32 hex digits (a longer one is cut to these when opened).
constexpr std::size_t kKeyTextBytes = 32;

// Plain ASCII arithmetic keeps the derived key independent of the locale; bytes outside a to z
// pass unchanged.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// This text is authenticated, not stored: changing one character of it makes existing hardened
// slots fail to open, reported as WrongPin.
std::string HardenedContext(std::string_view deviceId) {
    std::string context = "zentrel-otp key seal 1 ";
    context += kKindHardened;
    context += ' ';
    context += deviceId;
    return context;
}

}  // namespace

std::string ToHexUpper(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0x0F];
    }
    return hex;
}

// A bad digit stops the loop after earlier bytes were written, so out is meaningful only when this
// returns true. "7F" becomes 7, then 7 * 16 + 15 = 127.
bool FromHexExact(const std::string& hex, unsigned char* out, std::size_t size) {
    if (hex.size() != size * 2) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        int value = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = hex[i * 2 + k];
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else {
                return false;
            }
            value = value * 16 + digit;
        }
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

SecretBytes DeriveHardenedKey(std::string_view deviceId, std::string_view pin,
                              const unsigned char salt[kKdfSaltBytes], const KdfParams& params) {
    if (!KdfParamsInBounds(params) || !SodiumReady()) {
        return {};
    }
    SecretBytes password(deviceId.size() + pin.size());
    if (password.size() != deviceId.size() + pin.size()) {
        return {};
    }
    // The position runs on across both parts, identifier first; that order is part of the
    // derivation and cannot change without losing existing slots.
    std::size_t at = 0;
    for (const std::string_view part : {deviceId, pin}) {
        for (const char c : part) {
            password.data()[at++] = static_cast<unsigned char>(UpperAscii(c));
        }
    }
    SecretBytes key(kDerivedKeyBytes);
    // crypto_pwhash takes its memory limit in bytes, so 65536 KiB is passed as 67108864. A
    // non-zero result, such as when that memory cannot be had, becomes an empty key.
    if (key.size() != kDerivedKeyBytes ||
        crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(password.data()),
                      password.size(), salt, params.opsLimit,
                      static_cast<std::size_t>(params.memKiB) * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return key;
}

SecretBytes NewDerivation(std::string_view deviceId, std::string_view pin, ProtectedSlot& slot) {
    if (!SodiumReady()) {
        return {};
    }
    unsigned char salt[kKdfSaltBytes];
    randombytes_buf(salt, sizeof(salt));
    const KdfParams params = DefaultKdfParams();
    // The slot keeps the cost actually used, so a later change of the defaults leaves older slots
    // openable. These fields are filled even if the derivation then fails; the caller must check
    // the key's size.
    slot.kdfSalt = ToHexUpper(salt, sizeof(salt));
    slot.kdfOps = std::to_string(params.opsLimit);
    slot.kdfMemKiB = std::to_string(params.memKiB);
    return DeriveHardenedKey(deviceId, pin, salt, params);
}

SealResult SlotDerivation(std::string_view deviceId, std::string_view pin,
                          const ProtectedSlot& slot, SecretBytes& key) {
    unsigned char salt[kKdfSaltBytes];
    const std::optional<KdfParams> params = ParseKdfParams(slot.kdfOps, slot.kdfMemKiB);
    if (!params || !FromHexExact(slot.kdfSalt, salt, sizeof(salt))) {
        return {SealStatus::BadSlot};
    }
    key = DeriveHardenedKey(deviceId, pin, salt, *params);
    // The stored values were already accepted here, so an empty key means the derivation itself
    // could not run: Failed, not BadSlot.
    return {key.size() == kDerivedKeyBytes ? SealStatus::Ok : SealStatus::Failed};
}

bool SealUnder(const SecretBytes& key, std::string_view keyText, std::string_view context,
               ProtectedSlot& slot) {
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES ||
        keyText.size() != kKeyTextBytes || !SodiumReady()) {
        return false;
    }
    unsigned char nonce[kNonceBytes];
    // A nonce must not repeat under one key; XChaCha20's 24 bytes are long enough to draw at
    // random without keeping a counter.
    randombytes_buf(nonce, sizeof(nonce));
    // The tag follows the ciphertext: 32 + 16 = 48 bytes, stored as 96 hex digits.
    unsigned char sealed[kKeyTextBytes + kTagBytes];
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed, &sealedLength, reinterpret_cast<const unsigned char*>(keyText.data()),
        keyText.size(), reinterpret_cast<const unsigned char*>(context.data()), context.size(),
        nullptr, nonce, key.data());
    slot.nonce = ToHexUpper(nonce, sizeof(nonce));
    slot.sealedKey = ToHexUpper(sealed, static_cast<std::size_t>(sealedLength));
    return true;
}

SealResult OpenUnder(const SecretBytes& key, const ProtectedSlot& slot, std::string_view context,
                     SecretBytes& keyText) {
    unsigned char nonce[kNonceBytes];
    unsigned char sealed[kKeyTextBytes + kTagBytes];
    if (!FromHexExact(slot.nonce, nonce, sizeof(nonce)) ||
        !FromHexExact(slot.sealedKey, sealed, sizeof(sealed))) {
        return {SealStatus::BadSlot};
    }
    // No SodiumReady call is needed here, since a SecretBytes with any bytes exists only after
    // libsodium was initialised.
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
        return {SealStatus::Failed};
    }
    // Decrypting into a separate buffer leaves the caller's keyText untouched unless the seal
    // authenticates.
    SecretBytes opened(kKeyTextBytes);
    if (opened.size() != kKeyTextBytes) {
        return {SealStatus::Failed};
    }
    unsigned long long openedLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            opened.data(), &openedLength, nullptr, sealed, sizeof(sealed),
            reinterpret_cast<const unsigned char*>(context.data()), context.size(), nonce,
            key.data()) != 0) {
        // Authentication cannot tell a wrong key from an altered nonce, ciphertext or context, so
        // all of these come back as WrongPin.
        return {SealStatus::WrongPin};
    }
    keyText = std::move(opened);
    return {SealStatus::Ok};
}

bool SealHardened(std::string_view keyText, std::string_view deviceId, std::string_view pin,
                  ProtectedSlot& slot) {
    // Starting from an empty slot keeps fields of another kind from surviving. When this returns
    // false the slot may be partly filled and must not be kept.
    slot = ProtectedSlot{};
    slot.kind = kKindHardened;
    const SecretBytes key = NewDerivation(deviceId, pin, slot);
    return key.size() == kDerivedKeyBytes &&
           SealUnder(key, keyText, HardenedContext(deviceId), slot);
}

// Decodes into scratch buffers and drops them: only length and digits are judged, not whether the
// seal opens.
bool SealValuesWellFormed(const ProtectedSlot& slot) {
    unsigned char nonce[kNonceBytes];
    unsigned char sealed[kKeyTextBytes + kTagBytes];
    return FromHexExact(slot.nonce, nonce, sizeof(nonce)) &&
           FromHexExact(slot.sealedKey, sealed, sizeof(sealed));
}

SealResult OpenHardened(const ProtectedSlot& slot, std::string_view deviceId, std::string_view pin,
                        SecretBytes& keyText) {
    if (!SealValuesWellFormed(slot)) {
        return {SealStatus::BadSlot};  // found before the derivation's work
    }
    SecretBytes key;
    const SealResult derived = SlotDerivation(deviceId, pin, slot, key);
    if (derived.status != SealStatus::Ok) {
        return derived;
    }
    return OpenUnder(key, slot, HardenedContext(deviceId), keyText);
}

}  // namespace zotp
