// What a lock of the policy does in each state it can meet.
#include <gtest/gtest.h>

#include "app/LockRules.h"
#include "shell/WindowMessages.h"

namespace zotp {
namespace {

TEST(LockRulesTest, ALockWaitsForARegistrationAndAnOpenQuestion) {
    const struct {
        const char* what;
        LockScene scene;
        LockStep step;
    } cases[] = {
        {"code page, shown or closed to the tray",
         {true, DLG_OTPMAIN, false, false},
         LockStep::Now},
        {"unlock dialog: locked already", {false, DLG_LOGIN, false, false}, LockStep::Nothing},
        {"change-PIN dialog", {false, DLG_MODIFYPIN, false, false}, LockStep::Nothing},
        {"nothing shown yet", {false, DLG_NONE, false, false}, LockStep::Nothing},
        {"registration being typed", {false, DLG_REG, false, false}, LockStep::Nothing},
        {"registration request running", {false, DLG_REG, true, false}, LockStep::Wait},
        {"registration request, old key open", {true, DLG_REG, true, false}, LockStep::Wait},
        {"registration typed, old key open", {true, DLG_REG, false, false}, LockStep::Now},
        {"PIN of a new registration", {true, DLG_SETPIN, false, false}, LockStep::Wait},
        {"question over the code page", {true, DLG_OTPMAIN, false, true}, LockStep::Wait},
        {"question over the unlock dialog", {false, DLG_LOGIN, false, true}, LockStep::Nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideLock(c.scene), c.step) << c.what;
    }
}

}  // namespace
}  // namespace zotp
