/*
 * Judges typed PINs by length and equality and names the field that needs attention. The checks go
 * through the fields in order and stop at the first fault, so a mismatch is reported only when
 * each entry is long enough. No state is kept between calls, and the focus helpers use the same
 * length test as the checks.
 */
#include "pin/PinEntryRules.h"

namespace zotp {

namespace {

PinEntryDecision TooShort(int field, bool emptyField) {
    return PinEntryDecision{PinVerdict::TooShort, field, emptyField};
}

PinEntryDecision Mismatch() {
    return PinEntryDecision{PinVerdict::Mismatch, 0, false};
}

}  // namespace

// size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
// twice: three of them already reach the minimum of 6.
bool IsPinLongEnough(const std::u16string& pin) {
    return pin.size() >= kMinPinLength;
}

PinEntryDecision CheckSetPinEntries(const std::u16string& first, const std::u16string& confirm) {
    if (!IsPinLongEnough(first)) {
        return TooShort(0, true);
    }
    if (!IsPinLongEnough(confirm)) {
        return TooShort(1, false);
    }
    if (first != confirm) {
        return Mismatch();
    }
    return PinEntryDecision{};
}

PinEntryDecision CheckUnlockEntry(const std::u16string& pin) {
    if (!IsPinLongEnough(pin)) {
        return TooShort(0, true);
    }
    return PinEntryDecision{};
}

PinEntryDecision CheckChangePinEntries(const std::u16string& oldPin, const std::u16string& newPin,
                                       const std::u16string& confirm) {
    if (!IsPinLongEnough(oldPin)) {
        return TooShort(0, true);
    }
    if (!IsPinLongEnough(newPin)) {
        return TooShort(1, true);
    }
    if (!IsPinLongEnough(confirm)) {
        return TooShort(2, true);
    }
    if (newPin != confirm) {
        return Mismatch();
    }
    return PinEntryDecision{};
}

std::string StatusKeyOf(PinVerdict verdict) {
    switch (verdict) {
        case PinVerdict::TooShort:
            return "err_pinCheck";
        case PinVerdict::Mismatch:
            return "err_pinEqual";
        case PinVerdict::Accept:
            break;
    }
    return std::string();
}

int SetPinFocusAfterMove(const std::u16string& first, const std::u16string& confirm) {
    if (!IsPinLongEnough(first)) {
        return 0;
    }
    if (!IsPinLongEnough(confirm)) {
        return 1;
    }
    return -1;
}

// A short old PIN wins over everything, then a short new PIN, even if the confirmation had the
// focus last. With both long enough the last focused field gets it back; another id, such as the
// initial 0, leads to the old PIN.
int ChangePinFocusAfterMove(const std::u16string& oldPin, const std::u16string& newPin,
                            int lastFocusedControl) {
    // These repeat kOldPinId, kNewPinId and kConfirmId of CModifyPinDlg and must stay equal to
    // them.
    constexpr int kOldPin = 1021;
    constexpr int kNewPin = 1022;
    constexpr int kConfirm = 1050;
    if (!IsPinLongEnough(oldPin)) {
        return kOldPin;
    }
    if (!IsPinLongEnough(newPin) || lastFocusedControl == kNewPin) {
        return kNewPin;
    }
    if (lastFocusedControl == kConfirm) {
        return kConfirm;
    }
    return kOldPin;
}

}  // namespace zotp
