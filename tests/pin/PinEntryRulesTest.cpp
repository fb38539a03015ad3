/*
 * Checks the rules that judge PIN entries, apart from any window: tables of texts go in, and a
 * verdict, a field index and an emptying flag come out. Length is checked before equality, field
 * by field from the first, so the first short field decides. Further tests map a verdict to its
 * status text key and choose the field that gets the focus after a window move. The functions are
 * called with plain values and the tests share no state.
 */
#include "pin/PinEntryRules.h"

#include <gtest/gtest.h>

namespace zotp {
namespace {

struct SetPinCase {
    const char16_t* first;
    const char16_t* confirm;
    PinVerdict verdict;
    // Index of the field to return to, counted from 0 in entry order; -1 when the entries are
    // accepted.
    int field;
    bool emptyField;
};

// Six UTF-16 code units are the minimum, whatever the characters are: six Chinese characters pass,
// five do not, and "1234" plus one emoji passes as 4 + 2 = 6.
TEST(PinEntryRulesTest, SetPinEntries) {
    const SetPinCase cases[] = {
        {u"123456", u"123456", PinVerdict::Accept, -1, false},
        {u"12345", u"12345", PinVerdict::TooShort, 0, true},
        {u"", u"", PinVerdict::TooShort, 0, true},
        {u"123456", u"12345", PinVerdict::TooShort, 1, false},   // confirmation text stays
        {u"abcdef", u"ABCDEF", PinVerdict::Mismatch, 0, false},  // case-sensitive
        {u"1234567", u"123456", PinVerdict::Mismatch, 0, false},
        {u"\u4f60\u597d\u4f60\u597d\u4f60\u597d", u"\u4f60\u597d\u4f60\u597d\u4f60\u597d",
         PinVerdict::Accept, -1, false},
        {u"\u4f60\u597d\u4f60\u597d\u4f60", u"\u4f60\u597d\u4f60\u597d\u4f60", PinVerdict::TooShort,
         0, true},
        // A character outside the BMP counts as two code units.
        {u"1234\U0001F600", u"1234\U0001F600", PinVerdict::Accept, -1, false},
    };
    for (const auto& c : cases) {
        const PinEntryDecision d = CheckSetPinEntries(c.first, c.confirm);
        EXPECT_EQ(d.verdict, c.verdict) << "first length " << std::u16string(c.first).size();
        EXPECT_EQ(d.field, c.field);
        EXPECT_EQ(d.emptyField, c.emptyField);
    }
}

// Both ends of the range: five is refused, six and the field's full 30 are accepted.
TEST(PinEntryRulesTest, UnlockEntry) {
    EXPECT_EQ(CheckUnlockEntry(u"12345").verdict, PinVerdict::TooShort);
    EXPECT_TRUE(CheckUnlockEntry(u"12345").emptyField);
    EXPECT_EQ(CheckUnlockEntry(u"12345").field, 0);
    EXPECT_EQ(CheckUnlockEntry(u"123456").verdict, PinVerdict::Accept);
    EXPECT_EQ(CheckUnlockEntry(std::u16string(30, u'x')).verdict, PinVerdict::Accept);
}

struct ChangePinCase {
    const char16_t* oldPin;
    const char16_t* newPin;
    const char16_t* confirm;
    PinVerdict verdict;
    int field;
};

// A mismatch reports field 0, the old PIN, although the differing texts are the new PIN and its
// confirmation.
TEST(PinEntryRulesTest, ChangePinEntries) {
    const ChangePinCase cases[] = {
        {u"111111", u"222222", u"222222", PinVerdict::Accept, -1},
        {u"111111", u"111111", u"111111", PinVerdict::Accept, -1},  // old equal to new is fine
        {u"11111", u"222222", u"222222", PinVerdict::TooShort, 0},
        {u"11111", u"2", u"3", PinVerdict::TooShort, 0},  // the first short field wins
        {u"111111", u"22222", u"222222", PinVerdict::TooShort, 1},
        {u"111111", u"222222", u"22222", PinVerdict::TooShort, 2},
        {u"111111", u"222222", u"222223", PinVerdict::Mismatch, 0},
        {u"111111", u"abcdef", u"abcdeF", PinVerdict::Mismatch, 0},
    };
    for (const auto& c : cases) {
        const PinEntryDecision d = CheckChangePinEntries(c.oldPin, c.newPin, c.confirm);
        EXPECT_EQ(d.verdict, c.verdict) << std::u16string(c.confirm).size();
        EXPECT_EQ(d.field, c.field);
        // Emptying a single field belongs to the short entry; a mismatch leaves the flag false
        // here.
        EXPECT_EQ(d.emptyField, c.verdict == PinVerdict::TooShort);
    }
}

TEST(PinEntryRulesTest, StatusKeys) {
    EXPECT_EQ(StatusKeyOf(PinVerdict::TooShort), "err_pinCheck");
    EXPECT_EQ(StatusKeyOf(PinVerdict::Mismatch), "err_pinEqual");
    EXPECT_EQ(StatusKeyOf(PinVerdict::Accept), "");
}

// The focus goes to the first field below six characters, or -1 when both are long enough.
TEST(PinEntryRulesTest, SetPinFocusAfterMove) {
    EXPECT_EQ(SetPinFocusAfterMove(u"", u""), 0);
    EXPECT_EQ(SetPinFocusAfterMove(u"12345", u"123456"), 0);
    EXPECT_EQ(SetPinFocusAfterMove(u"123456", u"12345"), 1);
    EXPECT_EQ(SetPinFocusAfterMove(u"123456", u"123456"), -1);
}

struct MoveFocusCase {
    const char16_t* oldPin;
    const char16_t* newPin;
    // Control number of the last field typed in: 1021 is the old PIN, 1022 the new one, 1050 the
    // confirmation, and 0 means none.
    int lastControl;
    int expected;
};

// Short old PIN, short new PIN, then the remembered control, in that order. With "111111" and
// "22222" the remembered 1050 loses to 1022. The confirmation's length is not an input.
TEST(PinEntryRulesTest, ChangePinFocusAfterMove) {
    const MoveFocusCase cases[] = {
        {u"11111", u"222222", 1050, 1021},   // short old PIN wins over the remembered field
        {u"111111", u"22222", 1050, 1022},   // short new PIN
        {u"111111", u"222222", 1022, 1022},  // remembered new-PIN field
        {u"111111", u"222222", 1050, 1050},  // remembered confirmation field
        {u"111111", u"222222", 1021, 1021}, {u"111111", u"222222", 0, 1021},  // nothing remembered
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangePinFocusAfterMove(c.oldPin, c.newPin, c.lastControl), c.expected)
            << "last " << c.lastControl;
    }
}

}  // namespace
}  // namespace zotp
