// The operations that bind a PIN to the stored token key. The key is sealed under a key
// derived from the device identifier and the PIN, in the kind of slot the installation's
// policy asks for (seal/KeyPolicy.h): compatible (AES-256 under SHA-256 of the two, with a
// check value of the sealing key beside it), hardened (Argon2id) or tpm (the PC's TPM).
// PINs are UTF-8. The program keeps no counter of wrong PINs; a tpm slot's TPM does. An
// empty PIN or one that is not UTF-8 (typed text that could not be converted) is refused
// by every operation, so nothing is ever sealed under, or opened with, an empty text.
// SetPin, ModifyPin and the re-sealing after an unlock write under the per-user config
// lock (storage/ConfigLock.h).
#pragma once

#include <string>

#include "seal/SealStatus.h"
#include "seal/SecretBytes.h"
#include "storage/ParamEx.h"

namespace zotp {

// Seals CurrentCredential's token key under a new PIN in the kind the policy asks for and
// writes config.json with that one slot, replacing any earlier content. Sets
// CurrentCredential.keyCheck. Fails when no key or login is in memory (nothing written),
// when no kind the policy allows can seal here, or when config.json could not be written.
SealResult SetNewPin(const std::string& pin);
bool SetPin(const std::string& pin);

// Opens config.json's key with the PIN into CurrentCredential: the first compatible slot
// whose check value matches, or the file's one slot of a stronger kind. CurrentCredential
// stays untouched on failure: NoRecord when config.json is missing, damaged or has no
// device identifier, WrongPin, BadSlot for a kind or values this build does not know, and
// the TPM's own failures. After a success, a file in a weaker kind than the policy asks
// for is sealed again under the same PIN (a failure there keeps the file as it was).
SealResult UnlockWithPin(const std::string& pin);
bool LoginWithPin(const std::string& pin);

// UnlockWithPin in two halves, so that the slow kinds can open on a worker: OpenStoredKey
// reads config.json, opens its key and re-seals it when the policy asks, touching no
// process-wide state; AdoptOpenedKey then fills CurrentCredential on the thread that owns
// it.
struct OpenedKey {
    CParamEx record;
    SecretBytes keyText;
};
SealResult OpenStoredKey(const std::string& pin, OpenedKey& opened);
void AdoptOpenedKey(const OpenedKey& opened);

// True when config.json holds a slot whose opening takes noticeable time (a memory-hard
// derivation, the TPM): the unlock dialog then opens it on a worker.
bool StoredKeyOpensSlowly();

// Opens the key with the old PIN and rewrites config.json with one slot sealed under the
// new PIN in the kind the policy asks for; fills CurrentCredential as LoginWithPin does.
// Fails as UnlockWithPin and SetNewPin do; nothing changes when the old PIN fails.
SealResult ChangePin(const std::string& oldPin, const std::string& newPin);
bool ModifyPin(const std::string& oldPin, const std::string& newPin);

// True for a PIN the operations accept: non-empty, well-formed UTF-8.
bool IsUsablePin(const std::string& pin);

// The sealing key (64 upper-case hex digits) of a device identifier and PIN in a
// compatible slot.
std::string DeriveSealingKey(const std::string& deviceId, const std::string& pin);

}  // namespace zotp
