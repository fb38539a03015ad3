/*
 * Checks how the result of opening the sealed key becomes what the user is shown, with no dialog,
 * TPM or file involved. A table feeds seal results to OutcomeOfUnlock and compares the status text
 * key, its detail, the message key and the offer to register. The second test covers
 * FillPlaceholder, which puts such a detail into a text.
 */
#include <gtest/gtest.h>

#include "pin/UnlockOutcome.h"

namespace zotp {
namespace {

TEST(UnlockOutcome, EachFailureHasItsOwnText) {
    struct Case {
        SealResult result;
        const char* statusKey;
        const char* detail;
        const char* messageKey;
        bool offerRegister;
    };
    // The second number of a lockout is its wait in seconds, shown in minutes rounded up: 60 gives
    // 1, 61 gives 2 and 7200 gives 120. A wait of 0 selects a different text without a number.
    const Case cases[] = {
        {{SealStatus::Ok}, "", "", "", false},
        {{SealStatus::WrongPin}, "err_pinVerify", "", "", false},
        {{SealStatus::NoRecord}, "err_pinVerify", "", "", false},
        {{SealStatus::Failed}, "err_pinVerify", "", "", false},
        {{SealStatus::BadSlot}, "err_keyUnknown", "", "", false},
        {{SealStatus::TpmKeyGone}, "err_tpmGone", "", "alert_tpmGone", true},
        {{SealStatus::TpmLockedOut, 60}, "err_tpmLockout", "1", "", false},
        {{SealStatus::TpmLockedOut, 61}, "err_tpmLockout", "2", "", false},
        {{SealStatus::TpmLockedOut, 7200}, "err_tpmLockout", "120", "", false},
        {{SealStatus::TpmLockedOut, 0}, "err_tpmLockoutReset", "", "", false},
        {{SealStatus::TpmNotPermitted}, "err_tpmDenied", "", "alert_tpmDenied", false},
        {{SealStatus::TpmUnavailable}, "err_tpmNone", "", "", false},
    };
    for (const Case& c : cases) {
        const UnlockOutcome outcome = OutcomeOfUnlock(c.result);
        // The trace names the status only, so the four lockout rows share one number when they
        // fail.
        SCOPED_TRACE(static_cast<int>(c.result.status));
        EXPECT_EQ(outcome.statusKey, c.statusKey);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(outcome.messageKey, c.messageKey);
        EXPECT_EQ(outcome.offerRegister, c.offerRegister);
    }
}

// A second %1 stays as it is, and a text without a placeholder comes back unchanged.
TEST(UnlockOutcome, FillsTheFirstPlaceholderOnly) {
    EXPECT_EQ(FillPlaceholder(u"Try again in %1 min", "2"), u"Try again in 2 min");
    EXPECT_EQ(FillPlaceholder(u"\u8bf7%1\u5206\u949f", "15"), u"\u8bf715\u5206\u949f");
    EXPECT_EQ(FillPlaceholder(u"%1 and %1", "3"), u"3 and %1");
    EXPECT_EQ(FillPlaceholder(u"no place", "3"), u"no place");
}

}  // namespace
}  // namespace zotp
