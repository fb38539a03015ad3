// The checks the registration dialog makes before it sends anything, the field that gets
// the focus after the caption is released, and how a finished registration request is
// carried out, as plain functions of the texts.
#pragma once

#include <string>

namespace zotp {

// The four input fields of the registration dialog, in their order.
enum class RegField { None, Login, Password, EmployeeNo, Captcha };

struct RegEntries {
    std::u16string login;
    std::u16string password;
    std::u16string employeeNo;
    std::u16string captcha;
    bool noEmployeeId = false;  // the switch: the user has no employee number
};

struct RegEntryDecision {
    RegField focus = RegField::None;  // None: the entries may be sent
    std::string statusKey;            // language key of the status text when refused
};

// Lengths count UTF-16 code units. In order: login of 2 or more that is well-formed UTF-16
// (it is sent as UTF-8), password of 6 or more; then, when the switch is on or an employee
// number was typed, a captcha of exactly 4; otherwise the missing employee number.
RegEntryDecision CheckRegEntries(const RegEntries& entries);

// After the caption was released: the first field that would stop a registration by length.
RegField RegFocusAfterMove(const RegEntries& entries);

// True when `text` has no unpaired surrogate, so it converts to UTF-8 without loss.
bool IsWellFormedUtf16(const std::u16string& text);

enum class RegOutcome {
    Enrolled,  // "OK": on to the set-PIN dialog
    Network,   // no connection or unreadable answer: only the captcha is emptied
    Refused,   // the server said no: all four fields are emptied
};

// The outcome of a registration request from its result text and the catalogue's texts
// for a failed connection and an unreadable answer.
RegOutcome ClassifyRegResult(const std::u16string& result, const std::u16string& netConnectText,
                             const std::u16string& netPraseText);

}  // namespace zotp
