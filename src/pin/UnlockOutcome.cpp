/*
 * Turns the result of a PIN operation into what the user is told: language keys, a detail for a
 * placeholder and whether to offer a new registration. OutcomeOfUnlock serves the unlock, and
 * OutcomeOfPinSeal reuses its answers for slot and TPM trouble while the caller supplies the other
 * keys. Once a dialog has looked up the text, FillPlaceholder inserts the detail.
 */
#include "pin/UnlockOutcome.h"

namespace zotp {

UnlockOutcome OutcomeOfUnlock(const SealResult& result) {
    switch (result.status) {
        case SealStatus::Ok:
            return {};
        case SealStatus::BadSlot:
            return {"err_keyUnknown", {}, {}, false};
        case SealStatus::TpmKeyGone:
            // The key is lost for good: only a new registration helps.
            return {"err_tpmGone", {}, "alert_tpmGone", true};
        case SealStatus::TpmLockedOut:
            // With no waiting time to show, a lockout gets a text without a number.
            if (result.retryAfterSeconds == 0) {
                return {"err_tpmLockoutReset", {}, {}, false};
            }
            // Rounds up to full minutes so that the stated wait is never too short: 60 seconds
            // give 119 / 60 = 1, and 61 give 120 / 60 = 2.
            return {
                "err_tpmLockout", std::to_string((result.retryAfterSeconds + 59) / 60), {}, false};
        case SealStatus::TpmNotPermitted:
            return {"err_tpmDenied", {}, "alert_tpmDenied", false};
        case SealStatus::TpmUnavailable:
            return {"err_tpmNone", {}, {}, false};
        default:
            break;
    }
    // A wrong PIN, no usable file, or any other failure: as always, "wrong PIN".
    return {"err_pinVerify", {}, {}, false};
}

UnlockOutcome OutcomeOfPinSeal(const SealResult& result, const char* writeFailedKey,
                               const char* otherwiseKey) {
    switch (result.status) {
        case SealStatus::Ok:
            return {};
        case SealStatus::BadSlot:
        case SealStatus::TpmKeyGone:
        case SealStatus::TpmLockedOut:
        case SealStatus::TpmNotPermitted:
        case SealStatus::TpmUnavailable: {
            UnlockOutcome outcome = OutcomeOfUnlock(result);
            outcome.messageKey.clear();  // the status line says it; the PIN dialogs ask nothing
            outcome.offerRegister = false;
            return outcome;
        }
        case SealStatus::WriteFailed:
            return {writeFailedKey, {}, {}, false};
        default:
            break;
    }
    // WrongPin, NoRecord and Failed end here, with the caller's own key.
    return {otherwiseKey, {}, {}, false};
}

// Replaces the first %1 only and returns a text without one unchanged. The detail is widened byte
// by byte, so it must be ASCII, like the digits of the minutes.
std::u16string FillPlaceholder(std::u16string text, const std::string& detail) {
    const std::size_t at = text.find(u"%1");
    if (at != std::u16string::npos) {
        text.replace(at, 2, std::u16string(detail.begin(), detail.end()));
    }
    return text;
}

}  // namespace zotp
