// The kinds of slot through the PIN operations: what each policy writes, the re-sealing
// after an unlock, and that a file naming a kind never opens through the compatible
// derivation.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "pin/PinOperations.h"
#include "seal/KeyPolicy.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "support/SoftwareTpm.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;

// Part of the compatible derivation, which hashes it together with the PIN, so the same PIN gives
// a different sealing key on another device identifier.
const char kDeviceId[] = "88881A2B3C4D8E5F684A7B98C0D18E2F3A4B5C6D";
// The plain key that gets sealed. One test searches the file for this exact string, to make sure
// it is not stored in the open.
const char kKeyHex[] = "00112233445566778899AABBCCDDEEFF";

// Fixture that gives each test its own data directory and a key policy of its choice.
// CurrentCredential and the policy override are global, so both are cleared again in TearDown.
class KeyProtectionTest : public ::testing::Test {
protected:
    // Must stay the first member: the environment variable, the file path and the absent TPM's
    // path below are built from it.
    test::TempDir dir;
    test::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
    fs::path file = dir.path() / "Zentrel" / "ZentrelOTP64" / "config.json";
    // Names a device inside the temporary directory that is not there, so opening a TPM through it
    // fails whatever hardware the machine has.
    std::string noTpm = "device:" + (dir.path() / "no-tpm").string();

    void SetUp() override { CurrentCredential.Clear(); }
    void TearDown() override {
        CurrentCredential.Clear();
        SetKeyProtectionForTests(std::nullopt);
    }
    // Without a tpm argument the absent device is used, so a test has to name a TPM on purpose to
    // reach one.
    void Policy(KeyProtectionPolicy policy, const std::string& tpm = {}) {
        SetKeyProtectionForTests(KeyProtectionSettings{policy, tpm.empty() ? noTpm : tpm});
    }
    // Fills in the credential only. Nothing is written until the test calls SetNewPin or SetPin,
    // which seal what they find here.
    void Enrol() {
        CurrentCredential.Clear();
        CurrentCredential.itCode = "zhangsan";
        CurrentCredential.deviceId = kDeviceId;
        CurrentCredential.keyHex = kKeyHex;
    }
    // Reads the record from disk again, so the checks see what was saved and not what is held in
    // memory.
    CParamEx Stored() {
        CParamEx record;
        record.LoadConfig();
        return record;
    }
    // A compatible file as earlier versions wrote it.
    void StoreCompatible(const std::string& pin) {
        // The compatible derivation: the hash of device identifier and PIN encrypts the key, and
        // Md5Hex8 of that hash is stored beside it as the check value. Written through CParamEx,
        // so the policy in force plays no part.
        const std::string sealing = Sha256Hex(kDeviceId, pin);
        CParamEx record;
        record.itCode = "lisi";
        record.deviceId = kDeviceId;
        record.keySlots.push_back({AesEncryptHex(kKeyHex, sealing), Md5Hex8(sealing)});
        ASSERT_TRUE(record.SaveConfig());
    }
    // Clears the credential first, so the key, its check value, the login and the device
    // identifier found afterwards must all have come from the file.
    void ExpectUnlockedWith(const std::string& pin, const std::string& itCode) {
        CurrentCredential.Clear();
        ASSERT_EQ(UnlockWithPin(pin).status, SealStatus::Ok) << pin;
        EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
        EXPECT_EQ(CurrentCredential.keyCheck, Md5Hex8(kKeyHex));
        EXPECT_EQ(CurrentCredential.itCode, itCode);
        EXPECT_EQ(CurrentCredential.deviceId, kDeviceId);
    }
};

TEST_F(KeyProtectionTest, HardenedPolicySealsNewPinsInAHardenedSlot) {
    Policy(KeyProtectionPolicy::Hardened);
    Enrol();
    ASSERT_EQ(SetNewPin("Secret-9").status, SealStatus::Ok);
    // Looks at the raw bytes, not the parsed record, so a leftover compatible member or the plain
    // key would be noticed wherever it stood in the file.
    const std::string bytes = test::ReadFileBytes(file);
    EXPECT_EQ(bytes.find("\"Mac\""), std::string::npos);
    EXPECT_EQ(bytes.find("\"OTPKey\""), std::string::npos);
    EXPECT_EQ(bytes.find(kKeyHex), std::string::npos);
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Hardened);

    ExpectUnlockedWith("Secret-9", "zhangsan");
    // The PIN was set as "Secret-9" and opens in capitals too: the letter case of a PIN does not
    // count.
    ExpectUnlockedWith("SECRET-9", "zhangsan");
    CurrentCredential.Clear();
    EXPECT_EQ(UnlockWithPin("Secret-8").status, SealStatus::WrongPin);
    EXPECT_EQ(CurrentCredential.keyHex, "");

    // A PIN change keeps the kind; the old PIN no longer opens.
    ASSERT_EQ(ChangePin("Secret-9", "Other-77").status, SealStatus::Ok);
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Hardened);
    EXPECT_EQ(UnlockWithPin("Secret-9").status, SealStatus::WrongPin);
    ExpectUnlockedWith("Other-77", "zhangsan");
}

TEST_F(KeyProtectionTest, CompatiblePolicyWritesAndOpensFilesExactlyAsBefore) {
    Policy(KeyProtectionPolicy::Compatible);
    StoreCompatible("246810");
    // The bytes are compared before and after the unlock. A record that was re-sealed or merely
    // rewritten differently would show up here.
    const std::string before = test::ReadFileBytes(file);
    ExpectUnlockedWith("246810", "lisi");
    EXPECT_EQ(test::ReadFileBytes(file), before);  // nothing re-sealed
    Enrol();
    ASSERT_TRUE(SetPin("246810"));
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Compatible);
}

TEST_F(KeyProtectionTest, AnUnlockSealsACompatibleFileAgainWhenThePolicyAsks) {
    // Stored before the policy is set, as a file already present when the policy changes. The
    // unlock below opens it by the old derivation and then seals it again.
    StoreCompatible("246810");
    Policy(KeyProtectionPolicy::Hardened);
    ExpectUnlockedWith("246810", "lisi");
    const CParamEx migrated = Stored();
    EXPECT_EQ(KindOfRecord(migrated), KeyKind::Hardened);
    // The old slot has to be gone, not just accompanied by the new one. While it remained, the key
    // could still be opened through the weaker derivation.
    EXPECT_TRUE(migrated.keySlots.empty());
    EXPECT_EQ(migrated.itCode, "lisi");
    EXPECT_EQ(migrated.deviceId, kDeviceId);
    // The same PIN opens it, ASCII case as before; the wrong one does not.
    ExpectUnlockedWith("246810", "lisi");
    EXPECT_EQ(UnlockWithPin("246811").status, SealStatus::WrongPin);
    // A failed unlock re-seals nothing.
    const std::string bytes = test::ReadFileBytes(file);
    EXPECT_EQ(UnlockWithPin("000000").status, SealStatus::WrongPin);
    EXPECT_EQ(test::ReadFileBytes(file), bytes);
}

TEST_F(KeyProtectionTest, NoPolicyWeakensAFile) {
    Policy(KeyProtectionPolicy::Hardened);
    Enrol();
    ASSERT_TRUE(SetPin("Secret-9"));
    const std::string hardened = test::ReadFileBytes(file);
    // Lowers the policy after the file was sealed. Neither the unlock nor the PIN change may take
    // the file back: the first leaves its bytes alone, the second keeps its kind.
    Policy(KeyProtectionPolicy::Compatible);
    ExpectUnlockedWith("Secret-9", "zhangsan");
    EXPECT_EQ(test::ReadFileBytes(file), hardened);
    ASSERT_EQ(ChangePin("Secret-9", "Next-123").status, SealStatus::Ok);
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Hardened);
}

TEST_F(KeyProtectionTest, BestWithoutATpmFallsBackToHardened) {
    Policy(KeyProtectionPolicy::Best);
    Enrol();
    ASSERT_EQ(SetNewPin("Secret-9").status, SealStatus::Ok);
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Hardened);
    // Kept for two comparisons: the unlock under Best must not rewrite the file, and the refused
    // PIN under Tpm must leave the earlier enrolment in place.
    const std::string bytes = test::ReadFileBytes(file);
    ExpectUnlockedWith("Secret-9", "zhangsan");
    EXPECT_EQ(test::ReadFileBytes(file), bytes);  // still no TPM: left as it is

    // The tpm policy itself needs the TPM: without one a new PIN is refused, not weakened.
    Policy(KeyProtectionPolicy::Tpm);
    Enrol();
    EXPECT_EQ(SetNewPin("Secret-9").status, SealStatus::TpmUnavailable);
    EXPECT_EQ(test::ReadFileBytes(file), bytes);
}

TEST_F(KeyProtectionTest, AFileNamingAKindNeverOpensThroughTheCompatibleDerivation) {
    // A compatible slot that the PIN opens, beside a kind: the kind alone counts.
    const std::string sealing = Sha256Hex(kDeviceId, "246810");
    const std::string compatible = "\"Mac\":\"" + Md5Hex8(sealing) + "\",\"OTPKey\":\"" +
                                   AesEncryptHex(kKeyHex, sealing) + "\",\"UUID\":\"" + kDeviceId +
                                   "\",\"ITCode\":\"lisi\"";
    // The members are placed in front of the compatible ones, so each text ends with a comma to
    // keep the file valid JSON.
    struct Case {
        const char* name;
        std::string members;
        SealStatus expected;
    };
    // BadSlot means the slot cannot be used at all, WrongPin that it is well formed but does not
    // open. The two cases with full values differ in their limits: 99999999 KiB, about 95 GiB, is
    // refused as a bad slot, while 8192 KiB, or 8 MiB, is accepted and the PIN fails.
    const Case cases[] = {
        {"unknown kind", "\"KeyKind\":\"quantum\",", SealStatus::BadSlot},
        {"kind not a string", "\"KeyKind\":3,", SealStatus::BadSlot},
        {"hardened without values", "\"KeyKind\":\"hardened\",", SealStatus::BadSlot},
        {"hardened out of bounds",
         "\"KeyKind\":\"hardened\",\"KdfOps\":\"3\",\"KdfMemKiB\":\"99999999\",\"KdfSalt\":\"" +
             std::string(32, '0') + "\",\"KeyNonce\":\"" + std::string(48, '0') +
             "\",\"KeySealed\":\"" + std::string(96, '0') + "\",",
         SealStatus::BadSlot},
        {"hardened in bounds but not this PIN's",
         "\"KeyKind\":\"hardened\",\"KdfOps\":\"1\",\"KdfMemKiB\":\"8192\",\"KdfSalt\":\"" +
             std::string(32, '0') + "\",\"KeyNonce\":\"" + std::string(48, '0') +
             "\",\"KeySealed\":\"" + std::string(96, '0') + "\",",
         SealStatus::WrongPin},
        {"tpm without blobs", "\"KeyKind\":\"tpm\",", SealStatus::BadSlot},
    };
    Policy(KeyProtectionPolicy::Hardened);
    for (const Case& c : cases) {
        // The file is written directly here, not through SaveConfig, so its directory has to be
        // made first.
        fs::create_directories(file.parent_path());
        test::WriteFileBytes(file, "{" + c.members + compatible + "}");
        const std::string before = test::ReadFileBytes(file);
        CurrentCredential.Clear();
        EXPECT_EQ(UnlockWithPin("246810").status, c.expected) << c.name;
        EXPECT_EQ(CurrentCredential.keyHex, "") << c.name;
        // Changing the PIN must be refused too, and the byte comparison below shows that neither
        // attempt repaired or replaced the slot.
        EXPECT_FALSE(ModifyPin("246810", "135790")) << c.name;
        EXPECT_EQ(test::ReadFileBytes(file), before) << c.name;
    }
}

TEST_F(KeyProtectionTest, NoFileOrNoDeviceIdentifierIsNoRecord) {
    EXPECT_EQ(UnlockWithPin("246810").status, SealStatus::NoRecord);
    fs::create_directories(file.parent_path());
    // Names a kind but has no UUID. With a device identifier a hardened slot without values gives
    // BadSlot, so NoRecord shows that the missing identifier decides first.
    test::WriteFileBytes(file, "{\"KeyKind\":\"hardened\",\"ITCode\":\"lisi\"}");
    EXPECT_EQ(UnlockWithPin("246810").status, SealStatus::NoRecord);
    EXPECT_EQ(ChangePin("246810", "135790").status, SealStatus::NoRecord);
}

// Through a software TPM: the tpm policy, and a compatible file moving to the TPM.
class TpmKeyProtectionTest : public KeyProtectionTest {
protected:
    // Keeps its state inside the fixture's temporary directory. That directory belongs to the base
    // class, so it exists before this member is built and outlives it.
    test::SoftwareTpm tpm{dir.path() / "tpm"};
    void SetUp() override {
        KeyProtectionTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a TPM that did not
        // start is reported once, with its own error text.
        ASSERT_TRUE(tpm.Start()) << tpm.error();
    }
};

TEST_F(TpmKeyProtectionTest, BestSealsInTheTpmAndAClearedTpmSaysSo) {
    Policy(KeyProtectionPolicy::Best, tpm.Tcti());
    Enrol();
    ASSERT_EQ(SetNewPin("Secret-9").status, SealStatus::Ok);
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Tpm);
    ExpectUnlockedWith("Secret-9", "zhangsan");
    EXPECT_EQ(UnlockWithPin("Secret-8").status, SealStatus::WrongPin);
    ASSERT_EQ(ChangePin("Secret-9", "Next-123").status, SealStatus::Ok);
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Tpm);
    ExpectUnlockedWith("Next-123", "zhangsan");

    // Clearing the TPM makes the sealed key unrecoverable although the file is intact. The PIN
    // used next is the right one, so the result must be TpmKeyGone and not WrongPin.
    ASSERT_TRUE(tpm.Tool("tpm2_clear"));
    CurrentCredential.Clear();
    EXPECT_EQ(UnlockWithPin("Next-123").status, SealStatus::TpmKeyGone);
    EXPECT_EQ(CurrentCredential.keyHex, "");
}

TEST_F(TpmKeyProtectionTest, AnUnlockMovesACompatibleFileIntoTheTpm) {
    StoreCompatible("246810");
    Policy(KeyProtectionPolicy::Tpm, tpm.Tcti());
    // This unlock opens the compatible slot and moves the key into the TPM. The second one below
    // then proves that the new slot opens with the same PIN.
    ExpectUnlockedWith("246810", "lisi");
    EXPECT_EQ(KindOfRecord(Stored()), KeyKind::Tpm);
    ExpectUnlockedWith("246810", "lisi");
    // The same file on another TPM is useless.
    test::SoftwareTpm other{dir.path() / "other"};
    ASSERT_TRUE(other.Start()) << other.error();
    // Only the TPM changes; the file and the PIN stay the same. The failure therefore comes from
    // the binding to the first TPM.
    Policy(KeyProtectionPolicy::Tpm, other.Tcti());
    EXPECT_EQ(UnlockWithPin("246810").status, SealStatus::TpmKeyGone);
}

}  // namespace
}  // namespace zotp
