// The operations that bind a PIN to the stored token key. The key is sealed (AES-256)
// under a sealing key derived from the device identifier and the PIN; only the sealed
// key and a check value of the sealing key reach config.json. PINs are UTF-8.
// No counter or lock-out: a wrong PIN may be retried without limit. An empty PIN or one
// that is not UTF-8 (typed text that could not be converted) is refused by every
// operation, so nothing is ever sealed under, or opened with, an empty text. SetPin and
// ModifyPin write under the per-user config lock (storage/ConfigLock.h).
#pragma once

#include <string>

namespace zotp {

// Seals CurrentCredential's token key under a new PIN and writes config.json with that
// one slot, replacing any earlier content. Sets CurrentCredential.keyCheck. False when
// no key or login is in memory (nothing written) or when config.json could not be
// written.
bool SetPin(const std::string& pin);

// Finds the first slot of config.json whose check value matches the PIN and opens its
// key into CurrentCredential. False (CurrentCredential untouched) when config.json is
// missing, damaged or has no device identifier, or when no slot matches.
bool LoginWithPin(const std::string& pin);

// Opens the key with the old PIN and rewrites config.json with one slot sealed under
// the new PIN; fills CurrentCredential as LoginWithPin does. False when config.json is
// missing or has no device identifier, when the old PIN matches no slot (nothing
// changes), or when the new file could not be written.
bool ModifyPin(const std::string& oldPin, const std::string& newPin);

// True for a PIN the operations accept: non-empty, well-formed UTF-8.
bool IsUsablePin(const std::string& pin);

// The sealing key (64 upper-case hex digits) of a device identifier and PIN.
std::string DeriveSealingKey(const std::string& deviceId, const std::string& pin);

}  // namespace zotp
