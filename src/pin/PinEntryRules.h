// The checks the three PIN dialogs make on the typed entries before any PIN operation
// runs, as plain functions of the texts. The dialogs only carry out the outcome.
#pragma once

#include <cstddef>
#include <string>

namespace zotp {

// A PIN of 5 UTF-16 code units or fewer is refused.
inline constexpr std::size_t kMinPinLength = 6;

bool IsPinLongEnough(const std::u16string& pin);

enum class PinVerdict {
    Accept,    // go on to the PIN operation
    TooShort,  // "err_pinCheck"
    Mismatch,  // "err_pinEqual"; every field is emptied and the first one focused
};

// What a dialog does with its entries. Fields are numbered in the dialog's order, from 0.
struct PinEntryDecision {
    PinVerdict verdict = PinVerdict::Accept;
    int field = -1;           // the field that gets the focus; -1 when accepted
    bool emptyField = false;  // whether that field alone is emptied (TooShort)
};

// Set-PIN: first entry, confirmation. A short confirmation keeps its text; only the
// focus moves there.
PinEntryDecision CheckSetPinEntries(const std::u16string& first, const std::u16string& confirm);

// Unlock: the one PIN field.
PinEntryDecision CheckUnlockEntry(const std::u16string& pin);

// Change-PIN: old PIN, new PIN, confirmation. The old PIN is never compared with the new.
PinEntryDecision CheckChangePinEntries(const std::u16string& oldPin, const std::u16string& newPin,
                                       const std::u16string& confirm);

// The status-line language key of a refusal; empty for Accept.
std::string StatusKeyOf(PinVerdict verdict);

// Set-PIN after the caption was released: the first field that is too short, or -1.
int SetPinFocusAfterMove(const std::u16string& first, const std::u16string& confirm);

// Change-PIN after the caption was released: the control id to focus (1021, 1022, 1050),
// from the entries and the control that last had the focus at a key press.
int ChangePinFocusAfterMove(const std::u16string& oldPin, const std::u16string& newPin,
                            int lastFocusedControl);

}  // namespace zotp
