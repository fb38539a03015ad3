/*
 * Checks how the locale variables choose between the language codes "chs" and "eng". A table
 * drives LanTypeFromLocale with plain values, and a second test sets the real environment and goes
 * through UserDefaultLanType.
 */
#include <gtest/gtest.h>

#include "i18n/DefaultLanguage.h"
#include "support/TestSupport.h"

namespace zotp::test {
namespace {

// LC_ALL comes before LC_MESSAGES, and that before LANG. The first one that is neither null nor
// empty settles it even when it is not Chinese: "C.UTF-8" in LC_ALL gives "eng" although both
// others say zh_CN.
TEST(LanTypeFromLocaleTest, FirstSetVariableDecides) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", "chs"},
        {nullptr, nullptr, "zh_SG", "chs"},
        {nullptr, nullptr, "zh", "chs"},
        {nullptr, nullptr, "en_US.UTF-8", "eng"},
        {nullptr, nullptr, "de_DE.UTF-8", "eng"},
        {nullptr, nullptr, "zu_ZA.UTF-8", "eng"},  // starts with z, not zh
        {nullptr, nullptr, "C", "eng"},
        {nullptr, nullptr, "POSIX", "eng"},
        {nullptr, nullptr, nullptr, "eng"},
        {"", "", "", "eng"},
        {nullptr, "zh_TW.UTF-8", "en_US.UTF-8", "chs"},
        {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", "eng"},
        {"zh_HK.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "chs"},
        {"C.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", "eng"},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", "chs"},  // empty counts as unset
        {"", "", "zh_CN.GB18030", "chs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanTypeFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lcMessages ? c.lcMessages : "(unset)")
            << " / " << (c.lang ? c.lang : "(unset)");
    }
}

TEST(LanTypeFromLocaleTest, ReadsThisProcessEnvironment) {
    ScopedEnv lcAll("LC_ALL", std::nullopt);
    ScopedEnv lcMessages("LC_MESSAGES", "zh_CN.UTF-8");
    ScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(UserDefaultLanType(), "chs");
    // Set over the earlier LC_ALL guard; the changed answer shows that the environment is read
    // again on each call. Guards are destroyed in reverse order, so this one goes first.
    ScopedEnv lcAllSet("LC_ALL", "en_GB.UTF-8");
    EXPECT_EQ(UserDefaultLanType(), "eng");
}

}  // namespace
}  // namespace zotp::test
