/*
 * Checks the rules that pick a key kind, without sealing anything or needing a TPM. A policy word
 * is parsed into a policy, which gives the ordered kinds for a new PIN; together with the kind of
 * an existing record it also gives the kinds worth sealing again into. The last test covers the
 * limits on the derivation cost a file may ask for.
 */
#include <gtest/gtest.h>

#include "seal/KdfParams.h"
#include "seal/KeyPolicy.h"

namespace zotp {
namespace {

using K = KeyKind;
using P = KeyProtectionPolicy;

TEST(KeyPolicy, ParsesThePolicyWords) {
    EXPECT_EQ(ParseKeyProtection("compatible"), P::Compatible);
    EXPECT_EQ(ParseKeyProtection("hardened"), P::Hardened);
    EXPECT_EQ(ParseKeyProtection("tpm"), P::Tpm);
    EXPECT_EQ(ParseKeyProtection("best"), P::Best);
    // Matching is exact: other case, a trailing space or a newline gives no policy, not a default
    // one.
    for (const char* text : {"", "Best", "tpm ", "strong", "compatible\n"}) {
        EXPECT_FALSE(ParseKeyProtection(text)) << text;
    }
}

TEST(KeyPolicy, NewPinsGoIntoThePolicysKinds) {
    EXPECT_EQ(SealingChoices(P::Compatible), std::vector<K>{K::Compatible});
    EXPECT_EQ(SealingChoices(P::Hardened), std::vector<K>{K::Hardened});
    EXPECT_EQ(SealingChoices(P::Tpm), std::vector<K>{K::Tpm});
    // Order counts in this comparison: the TPM comes before hardened. The extra parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(SealingChoices(P::Best), (std::vector<K>{K::Tpm, K::Hardened}));
}

TEST(KeyPolicy, OnlyAStrongerKindIsWorthSealingAgain) {
    struct Case {
        K file;
        bool weak;
        P policy;
        std::vector<K> expected;
    };
    // An empty list means leave the record alone. In these cases the weak flag matters for
    // hardened records only: it adds their own kind, so Best gives {Tpm} without it and {Tpm,
    // Hardened} with it. A TPM record is not moved down to hardened, and an unknown kind is not
    // touched.
    const Case cases[] = {
        {K::Compatible, false, P::Compatible, {}},
        {K::Compatible, false, P::Hardened, {K::Hardened}},
        {K::Compatible, false, P::Tpm, {K::Tpm}},
        {K::Compatible, false, P::Best, {K::Tpm, K::Hardened}},
        {K::Hardened, false, P::Compatible, {}},
        {K::Hardened, false, P::Hardened, {}},
        {K::Hardened, true, P::Hardened, {K::Hardened}},
        {K::Hardened, false, P::Best, {K::Tpm}},
        {K::Hardened, true, P::Best, {K::Tpm, K::Hardened}},
        {K::Hardened, false, P::Tpm, {K::Tpm}},
        {K::Tpm, false, P::Compatible, {}},
        {K::Tpm, false, P::Hardened, {}},
        {K::Tpm, true, P::Hardened, {}},
        {K::Tpm, false, P::Best, {}},
        {K::Unknown, false, P::Best, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MigrationChoices(c.file, c.weak, c.policy), c.expected)
            << static_cast<int>(c.file) << " " << c.weak << " " << static_cast<int>(c.policy);
    }
}

// Having no protected slot is what makes a record compatible. Once there is a slot, its exact,
// case-sensitive word decides.
TEST(KeyPolicy, KindOfARecordComesFromItsKeyKind) {
    CParamEx record;
    EXPECT_EQ(KindOfRecord(record), K::Compatible);
    record.protectedSlot = ProtectedSlot{};
    EXPECT_EQ(KindOfRecord(record), K::Unknown);  // a kind that is not a known word
    record.protectedSlot->kind = "hardened";
    EXPECT_EQ(KindOfRecord(record), K::Hardened);
    record.protectedSlot->kind = "tpm";
    EXPECT_EQ(KindOfRecord(record), K::Tpm);
    record.protectedSlot->kind = "TPM";
    EXPECT_EQ(KindOfRecord(record), K::Unknown);
}

TEST(KdfParams, AFileCannotAskForTooMuchOrTooLittle) {
    struct Case {
        const char* ops;
        const char* mem;
        bool ok;
    };
    // Passes are 1 to 8, memory is 8192 to 262144 KiB, and their product is limited too: 4 x
    // 262144 = 1048576 KiB is 1 GiB and passes, 5 x 262144 does not. The text must be plain
    // decimal, without sign, leading zero, space or prefix, and the twenty nines must not wrap
    // into range.
    const Case cases[] = {
        {"3", "32768", true},    {"1", "8192", true},
        {"8", "131072", true},                            // 1 GiB of work: the most allowed
        {"4", "262144", true},                            // 256 MiB
        {"8", "262144", false},                           // 2 GiB of work
        {"5", "262144", false},  {"1", "262145", false},  // above 256 MiB
        {"1", "4194304", false},                          // 4 GiB
        {"0", "32768", false},   {"9", "8192", false},
        {"1", "8191", false},    {"3", "", false},
        {"", "32768", false},    {"03", "32768", false},
        {"3", "32768 ", false},  {"-3", "32768", false},
        {"3", "0x8000", false},  {"3", "99999999999999999999", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseKdfParams(c.ops, c.mem).has_value(), c.ok) << c.ops << "/" << c.mem;
    }
    // New hardened slots carry the defaults, so these must lie within the bounds.
    EXPECT_TRUE(KdfParamsInBounds(DefaultKdfParams()));
}

}  // namespace
}  // namespace zotp
