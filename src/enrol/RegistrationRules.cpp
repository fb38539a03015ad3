/*
 * Decides from the typed texts alone whether a registration may be sent, which field gets the
 * focus and how an answer is classed. CheckRegEntries and RegFocusAfterMove share the length
 * limits and the field order, so a change to one usually belongs in the other. Nothing here keeps
 * state.
 */
#include "enrol/RegistrationRules.h"

namespace zotp {

namespace {

constexpr std::size_t kMinLoginLength = 2;
constexpr std::size_t kMinPasswordLength = 6;
constexpr std::size_t kCaptchaLength = 4;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// A high surrogate must be followed by a low one, and the pair is stepped over together: D83D DE00
// passes, while D83D alone or DE00 first fails. Empty text passes.
bool IsWellFormedUtf16(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i])) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) {
                return false;
            }
            ++i;
        } else if (IsLowSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

// The first failing field wins: with a valid login and password, the switch off and no employee
// number, the answer is EmployeeNo even if the captcha is empty too.
RegEntryDecision CheckRegEntries(const RegEntries& entries) {
    if (entries.login.size() < kMinLoginLength || !IsWellFormedUtf16(entries.login)) {
        return {RegField::Login, "reg_itcodeTips"};
    }
    if (entries.password.size() < kMinPasswordLength) {
        return {RegField::Password, "reg_passwordTips"};
    }
    if (entries.noEmployeeId || !entries.employeeNo.empty()) {
        if (entries.captcha.size() == kCaptchaLength) {
            return {};
        }
        return {RegField::Captcha, "err_reg_input_captcha1"};
    }
    return {RegField::EmployeeNo, "reg_employidTips"};
}

RegField RegFocusAfterMove(const RegEntries& entries) {
    if (entries.login.size() < kMinLoginLength) {
        return RegField::Login;
    }
    if (entries.password.size() < kMinPasswordLength) {
        return RegField::Password;
    }
    if (!entries.noEmployeeId && entries.employeeNo.empty()) {
        return RegField::EmployeeNo;
    }
    if (entries.captcha.size() != kCaptchaLength) {
        return RegField::Captcha;
    }
    return RegField::None;
}

// The texts are compared exactly, so both must be in the language the result was written in;
// otherwise a failed connection counts as Refused.
RegOutcome ClassifyRegResult(const std::u16string& result, const std::u16string& netConnectText,
                             const std::u16string& netPraseText) {
    if (result == u"OK") {
        return RegOutcome::Enrolled;
    }
    if (result == netConnectText || result == netPraseText) {
        return RegOutcome::Network;
    }
    return RegOutcome::Refused;
}

}  // namespace zotp
