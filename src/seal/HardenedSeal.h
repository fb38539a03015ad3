// The hardened kind of slot: the token key is sealed (XChaCha20-Poly1305) under a key
// derived with Argon2id from the device identifier and the PIN, with a random salt and the
// derivation's parameters kept in the slot. A wrong PIN fails the seal's authentication;
// each guess costs a full derivation. The tpm kind uses the same derivation for the
// authorisation value it hands the TPM.
#pragma once

#include <string>
#include <string_view>

#include "seal/KdfParams.h"
#include "seal/SealStatus.h"
#include "seal/SecretBytes.h"
#include "storage/ParamEx.h"

namespace zotp {

inline constexpr char kKindHardened[] = "hardened";
inline constexpr std::size_t kKdfSaltBytes = 16;
inline constexpr std::size_t kDerivedKeyBytes = 32;

// Argon2id of the device identifier and the PIN joined (ASCII letters upper-cased, as the
// compatible derivation does, so that the PINs that opened a compatible slot open this
// one), 32 bytes. Empty when the parameters are out of bounds or memory runs out.
SecretBytes DeriveHardenedKey(std::string_view deviceId, std::string_view pin,
                              const unsigned char salt[kKdfSaltBytes], const KdfParams& params);

// A new salt and the derivation's parameters written into the slot; the derived key.
SecretBytes NewDerivation(std::string_view deviceId, std::string_view pin, ProtectedSlot& slot);
// The derived key of the slot's salt and parameters; BadSlot when they are malformed or
// out of bounds (nothing is derived then).
SealResult SlotDerivation(std::string_view deviceId, std::string_view pin,
                          const ProtectedSlot& slot, SecretBytes& key);

// Seals the key text under key into slot.nonce and slot.sealedKey; the context (the kind
// and the device identifier) is bound to the seal.
bool SealUnder(const SecretBytes& key, std::string_view keyText, std::string_view context,
               ProtectedSlot& slot);
// Opens slot.nonce / slot.sealedKey under key: WrongPin when the seal does not
// authenticate, BadSlot when the values are malformed.
SealResult OpenUnder(const SecretBytes& key, const ProtectedSlot& slot, std::string_view context,
                     SecretBytes& keyText);

// True when slot.nonce and slot.sealedKey have the shapes SealUnder writes.
bool SealValuesWellFormed(const ProtectedSlot& slot);

// A hardened slot holding the key text, for the device identifier and PIN; false when it
// cannot be made.
bool SealHardened(std::string_view keyText, std::string_view deviceId, std::string_view pin,
                  ProtectedSlot& slot);
// Opens a hardened slot into keyText.
SealResult OpenHardened(const ProtectedSlot& slot, std::string_view deviceId, std::string_view pin,
                        SecretBytes& keyText);

// Upper-case hex of bytes, and its strict inverse for exactly size bytes.
std::string ToHexUpper(const unsigned char* data, std::size_t size);
bool FromHexExact(const std::string& hex, unsigned char* out, std::size_t size);

}  // namespace zotp
