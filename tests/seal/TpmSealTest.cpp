// The tpm kind against software TPMs (swtpm) the test starts itself. CI installs swtpm and
// tpm2-tools (scripts/install-deps.sh): a missing one fails here, it is not skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "seal/TpmSeal.h"
#include "support/SoftwareTpm.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

const char kDeviceId[] = "88881A2B3C4D8E5F684A7B98C0D18E2F3A4B5C6D";
const char kKeyHex[] = "00112233445566778899AABBCCDDEEFF";
const char kPin[] = "Secret-9";

// Gives each test a fresh software TPM of its own, so lock-out counts and cleared keys cannot leak
// from one test into another.
class TpmSealTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay declared after dir: its state path is built from dir, and reverse destruction ends
    // the TPM before its directory goes.
    test::SoftwareTpm tpm{dir.path() / "tpm-a"};

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a TPM.
    void SetUp() override { ASSERT_TRUE(tpm.Start()) << tpm.error(); }

    // Uses EXPECT because ASSERT needs a function returning void; after a failure the slot is
    // still returned.
    ProtectedSlot Sealed() {
        ProtectedSlot slot;
        const SealResult sealed = SealTpm(kKeyHex, kDeviceId, kPin, tpm.Tcti(), slot);
        EXPECT_EQ(sealed.status, SealStatus::Ok);
        return slot;
    }
    // Every call also checks that key text comes out on Ok and stays empty otherwise. The TCTI is
    // a parameter so that a slot can be tried against another TPM or a missing one.
    SealStatus Open(const ProtectedSlot& slot, const char* pin, const std::string& tcti,
                    SealResult* result = nullptr) {
        SecretBytes keyText;
        const SealResult opened = OpenTpmSlot(slot, kDeviceId, pin, tcti, keyText);
        EXPECT_EQ(keyText.view(), opened.status == SealStatus::Ok ? kKeyHex : "");
        if (result != nullptr) {
            *result = opened;
        }
        return opened.status;
    }
};

TEST_F(TpmSealTest, SealsAndOpensWithThePinOnly) {
    const ProtectedSlot slot = Sealed();
    EXPECT_EQ(slot.kind, "tpm");
    EXPECT_FALSE(slot.tpmPublic.empty());
    EXPECT_FALSE(slot.tpmPrivate.empty());
    EXPECT_EQ(slot.sealedKey.find(kKeyHex), std::string::npos);
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::Ok);
    EXPECT_EQ(Open(slot, "sECRET-9", tpm.Tcti()), SealStatus::Ok);  // ASCII case, as always
    EXPECT_EQ(Open(slot, "Secret-8", tpm.Tcti()), SealStatus::WrongPin);
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::Ok);

    // The TPM keeps its state across a restart: the slot still opens.
    tpm.Stop();
    ASSERT_TRUE(tpm.Start()) << tpm.error();
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::Ok);
}

TEST_F(TpmSealTest, WrongPinsLeadToTheTpmsLockOut) {
    // Allows 3 failures, forgets one every 60 seconds, and sets 120 seconds for the lock-out
    // authority. It is set before the wrong PINs so that three are enough.
    ASSERT_TRUE(tpm.Tool("tpm2_dictionarylockout -s -n 3 -t 60 -l 120"));
    TpmLockoutInfo info;
    ASSERT_EQ(ReadTpmLockout(tpm.Tcti(), info).status, SealStatus::Ok);
    EXPECT_EQ(info.maxTries, 3u);
    EXPECT_EQ(info.intervalSeconds, 60u);
    EXPECT_EQ(info.failedTries, 0u);

    const ProtectedSlot slot = Sealed();
    // The third failure still reports a wrong PIN; the lock shows from the next attempt on.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Open(slot, "Wrong-1", tpm.Tcti()), SealStatus::WrongPin) << i;
    }
    ASSERT_EQ(ReadTpmLockout(tpm.Tcti(), info).status, SealStatus::Ok);
    EXPECT_EQ(info.failedTries, 3u);
    // Locked: even the right PIN is refused, and the TPM says when to try again.
    SealResult result;
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti(), &result), SealStatus::TpmLockedOut);
    // The wait is the 60-second interval after which one failure is forgotten, not the 120 seconds
    // of the lock-out authority.
    EXPECT_EQ(result.retryAfterSeconds, 60u);
    // Reset by the lock-out authority (an administrator): the right PIN opens again.
    ASSERT_TRUE(tpm.Tool("tpm2_dictionarylockout -c"));
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::Ok);
}

TEST_F(TpmSealTest, AClearedTpmHasLostTheKey) {
    const ProtectedSlot slot = Sealed();
    // Clearing replaces the seed behind the TPM's storage keys, so the blobs no longer load. That
    // must not look like a wrong PIN, since no PIN can help.
    ASSERT_TRUE(tpm.Tool("tpm2_clear"));
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::TpmKeyGone);
}

TEST_F(TpmSealTest, ASlotCarriedToAnotherTpmDoesNotOpen) {
    const ProtectedSlot slot = Sealed();
    test::SoftwareTpm other{dir.path() / "tpm-b"};
    ASSERT_TRUE(other.Start()) << other.error();
    EXPECT_EQ(Open(slot, kPin, other.Tcti()), SealStatus::TpmKeyGone);
    // The refusal by the other TPM leaves the slot usable on its own.
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::Ok);
}

TEST_F(TpmSealTest, NoTpmAndNoPermissionAreToldApart) {
    const ProtectedSlot slot = Sealed();
    EXPECT_EQ(Open(slot, kPin, "device:" + (dir.path() / "no-such-tpm").string()),
              SealStatus::TpmUnavailable);
    test::WriteFileBytes(dir.path() / "tpm-node", "");
    // Mode 0 makes the node exist but refuse to open, unlike the missing path above.
    chmod((dir.path() / "tpm-node").c_str(), 0);
    if (geteuid() != 0) {  // root opens anything: the check means nothing there
        EXPECT_EQ(Open(slot, kPin, "device:" + (dir.path() / "tpm-node").string()),
                  SealStatus::TpmNotPermitted);
    }
    tpm.Stop();
    EXPECT_EQ(Open(slot, kPin, tpm.Tcti()), SealStatus::TpmUnavailable);
}

TEST_F(TpmSealTest, DamagedBlobsAreABadSlotNotAWrongPin) {
    ProtectedSlot slot = Sealed();
    ProtectedSlot cut = slot;
    // Two hex digits are one whole byte, so the text stays valid hex and only the blob is too
    // short.
    cut.tpmPrivate.resize(cut.tpmPrivate.size() - 2);
    EXPECT_EQ(Open(cut, kPin, tpm.Tcti()), SealStatus::BadSlot);
    ProtectedSlot notHex = slot;
    notHex.tpmPublic[4] = 'Z';
    EXPECT_EQ(Open(notHex, kPin, tpm.Tcti()), SealStatus::BadSlot);
    ProtectedSlot tooLarge = slot;
    // A TPM slot carries derivation costs as well, and 4 GiB is refused here just as for the
    // hardened kind.
    tooLarge.kdfMemKiB = "4194304";
    EXPECT_EQ(Open(tooLarge, kPin, tpm.Tcti()), SealStatus::BadSlot);
}

TEST(TpmCodes, StatusOfResponseCodes) {
    struct Case {
        std::uint32_t code;
        bool loading;
        SealStatus expected;
    };
    // 0x98E is the format-one code 0x08E plus 0x900 for session 1. 0x921 also starts with 9 but
    // lacks the 0x080 format bit, so stripping that digit from every code would misread the
    // lock-out. The loading flag matters too: 0x19F means a lost key only while the blobs are
    // being loaded. In 0x0A000A the layer sits above the low 16 bits, and such a code says nothing
    // about the key.
    const Case cases[] = {
        {0x000, false, SealStatus::Ok},
        {0x98E, false, SealStatus::WrongPin},      // auth fail, session 1
        {0x9A2, false, SealStatus::WrongPin},      // bad auth, session 1
        {0x921, false, SealStatus::TpmLockedOut},  // lockout (a warning)
        {0x19F, true, SealStatus::TpmKeyGone},     // integrity, parameter 1
        {0x19F, false, SealStatus::TpmUnavailable},
        {0x0A000A, true, SealStatus::TpmUnavailable},  // a TCTI error, not the TPM
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOfTpmCode(c.code, c.loading), c.expected) << std::hex << c.code;
    }
}

}  // namespace
}  // namespace zotp
