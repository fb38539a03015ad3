// The registration checks as plain functions: their order, the UTF-16 counting, the focus
// after a caption release and how a request's result is carried out.
#include "enrol/RegistrationRules.h"

#include <gtest/gtest.h>

namespace zotp {
namespace {

// One row of the order test: the entries, then the field that should get the focus and the key of
// the status text. RegField::None with an empty key marks entries that pass.
struct EntryCase {
    const char16_t* login;
    const char16_t* password;
    const char16_t* employeeNo;
    bool noEmployeeId;
    const char16_t* captcha;
    RegField focus;
    const char* statusKey;
};

// Most rows sit one unit either side of a limit. A login of one unit fails and two pass, a
// password of 5 fails and 6 pass, and the captcha must have exactly 4, since both 3 and 5 are
// refused. When several entries are bad, the earliest check wins: the row with all of them empty
// reports the login.
TEST(RegistrationRules, EntriesAreCheckedInOrder) {
    const EntryCase cases[] = {
        {u"a", u"whatever1", u"E1", false, u"1234", RegField::Login, "reg_itcodeTips"},
        {u"", u"", u"", false, u"", RegField::Login, "reg_itcodeTips"},
        {u"ab", u"12345", u"E1", false, u"1234", RegField::Password, "reg_passwordTips"},
        {u"ab", u"123456", u"", true, u"123", RegField::Captcha, "err_reg_input_captcha1"},
        {u"ab", u"123456", u"E1", false, u"12345", RegField::Captcha, "err_reg_input_captcha1"},
        // The employee number is asked for only when the switch is off, and then before
        // the captcha.
        {u"ab", u"123456", u"", false, u"1234", RegField::EmployeeNo, "reg_employidTips"},
        {u"ab", u"123456", u"", false, u"12", RegField::EmployeeNo, "reg_employidTips"},
        {u"ab", u"123456", u"", true, u"1234", RegField::None, ""},
        {u"ab", u"123456", u"E1", false, u"1234", RegField::None, ""},
        // Lengths count UTF-16 code units: one character outside the basic plane is two.
        {u"\U0001F600", u"123456", u"E1", false, u"1234", RegField::None, ""},
        {u"\u00e9", u"123456", u"E1", false, u"1234", RegField::Login, "reg_itcodeTips"},
        {u"ab", u"\U0001F600\U0001F600\U0001F600", u"E1", false, u"1234", RegField::None, ""},
        {u"ab", u"\U0001F600\U0001F600a", u"E1", false, u"1234", RegField::Password,
         "reg_passwordTips"},
    };
    for (const EntryCase& c : cases) {
        // RegEntries takes the captcha before the switch, while EntryCase holds them the other way
        // round, so the members are passed by name here and not in row order.
        RegEntries entries{c.login, c.password, c.employeeNo, c.captcha, c.noEmployeeId};
        const RegEntryDecision decision = CheckRegEntries(entries);
        EXPECT_EQ(decision.focus, c.focus) << std::string(c.statusKey);
        EXPECT_EQ(decision.statusKey, c.statusKey);
    }
}

// Each bad login has three units, enough for the length check, so only its broken surrogates can
// put the focus on Login.
TEST(RegistrationRules, LoginThatIsNotWellFormedIsRefused) {
    const std::u16string lone_high = {u'a', char16_t(0xD83D), u'b'};
    const std::u16string lone_low = {u'a', u'b', char16_t(0xDE00)};
    const std::u16string at_end = {u'a', u'b', char16_t(0xD83D)};
    const std::u16string reversed = {char16_t(0xDE00), char16_t(0xD83D), u'a'};
    for (const std::u16string& login : {lone_high, lone_low, at_end, reversed}) {
        EXPECT_FALSE(IsWellFormedUtf16(login));
        RegEntries entries{login, u"123456", u"E1", u"1234", false};
        EXPECT_EQ(CheckRegEntries(entries).focus, RegField::Login);
    }
    EXPECT_TRUE(IsWellFormedUtf16(u"ab\U0001F600"));
    // An empty text counts as well formed, so an empty login has to be refused by its length.
    EXPECT_TRUE(IsWellFormedUtf16(u""));
}

// The same limits as in the entry check, but only a field comes back, with no status key. An empty
// employee number is passed over when the last member, the switch, is true.
TEST(RegistrationRules, FocusAfterCaptionReleaseIsTheFirstShortField) {
    struct Case {
        RegEntries entries;
        RegField focus;
    };
    const Case cases[] = {
        {{u"a", u"123456", u"E1", u"1234", false}, RegField::Login},
        {{u"ab", u"12345", u"E1", u"1234", false}, RegField::Password},
        {{u"ab", u"123456", u"", u"1234", false}, RegField::EmployeeNo},
        {{u"ab", u"123456", u"", u"123", true}, RegField::Captcha},
        {{u"ab", u"123456", u"E1", u"12345", false}, RegField::Captcha},
        {{u"ab", u"123456", u"", u"1234", true}, RegField::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegFocusAfterMove(c.entries), c.focus);
    }
}

// The result is sorted by comparing texts: the two messages passed in mean Network, the exact "OK"
// means Enrolled, and other text, such as a server's reply, means Refused.
TEST(RegistrationRules, ResultsSortIntoEnrolledNetworkAndRefused) {
    const std::u16string connect = u"No connection";
    const std::u16string unreadable = u"Unreadable answer";
    EXPECT_EQ(ClassifyRegResult(u"OK", connect, unreadable), RegOutcome::Enrolled);
    EXPECT_EQ(ClassifyRegResult(connect, connect, unreadable), RegOutcome::Network);
    EXPECT_EQ(ClassifyRegResult(unreadable, connect, unreadable), RegOutcome::Network);
    EXPECT_EQ(ClassifyRegResult(u"Wrong captcha", connect, unreadable), RegOutcome::Refused);
    // "OK" is exact: case and length matter.
    EXPECT_EQ(ClassifyRegResult(u"ok", connect, unreadable), RegOutcome::Refused);
    EXPECT_EQ(ClassifyRegResult(u"OK ", connect, unreadable), RegOutcome::Refused);
}

}  // namespace
}  // namespace zotp
