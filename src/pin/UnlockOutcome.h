// What the unlock dialog does with the result of an unlock: a plain function of the
// result, so the dialog only carries it out.
#pragma once

#include <string>

#include "seal/SealStatus.h"

namespace zotp {

struct UnlockOutcome {
    std::string statusKey;       // language key of the status line text; empty on success
    std::string detail;          // replaces "%1" in that text (minutes until the next try)
    std::string messageKey;      // language key of a message box to show, or empty
    bool offerRegister = false;  // the message box asks whether to register again
};

UnlockOutcome OutcomeOfUnlock(const SealResult& result);

// What the set-PIN and change-PIN dialogs say when a new PIN could not seal the key: the
// TPM's troubles and a kind this version does not know as the unlock says them, a file that
// could not be written with writeFailedKey, anything else with otherwiseKey (empty: nothing).
UnlockOutcome OutcomeOfPinSeal(const SealResult& result, const char* writeFailedKey,
                               const char* otherwiseKey);

// Puts detail in place of the first "%1" of the text.
std::u16string FillPlaceholder(std::u16string text, const std::string& detail);

}  // namespace zotp
