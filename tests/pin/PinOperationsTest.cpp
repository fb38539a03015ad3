/*
 * Runs setting, checking and changing a PIN against a real config.json in a temporary folder.
 * Expected file contents come from the oracle functions, which compute the sealing key, the sealed
 * key and the check value separately; tests either let SetPin write the file or store oracle slots
 * and let the program open them. CurrentCredential is the state shared by all operations: SetPin
 * reads the key from it, while a successful login or change fills it. It is therefore cleared
 * around each fixture test, and again inside a test wherever a key must be shown to come from the
 * file.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cctype>
#include <filesystem>

#include "pin/PinOperations.h"
#include "storage/CurrentCredential.h"
#include "storage/FileSizeCap.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// Oracles computed with libcrypto directly, not with the program's own helpers.
std::string Hex(const unsigned char* bytes, std::size_t length) {
    // Upper-case digits, because the results are compared as text with what the program writes.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: byte 0x4B gives index 4, then 11, so "4B".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Expects hexadecimal digits in pairs; std::stoi throws on other text. Writing the bound as i + 1
// < size keeps an empty string out of the loop without an unsigned underflow.
std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// SHA-256 over device identifier followed by PIN, with a-z raised to upper case. Bytes of
// multi-byte UTF-8 characters stay as they are. The 32 digest bytes become 64 digits, the length
// OracleAes needs for an AES-256 key.
std::string OracleSealingKey(const std::string& deviceId, const std::string& pin) {
    std::string joined = deviceId + pin;
    for (char& c : joined) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return Hex(digest, sizeof digest);
}

// Keeps the first 4 of the 16 digest bytes, hence 8 digits. The input is hashed as the text it is:
// for a key that means its hexadecimal digits, not the bytes they stand for.
std::string OracleMd5Hex8(const std::string& text) {
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return Hex(digest, 4);
}

// One AES-256 pass in ECB mode, hexadecimal in and out. With no initialisation vector the result
// depends on key and data alone, which is what lets tests compare sealed keys for equality.
std::string OracleAes(const std::string& dataHex, const std::string& keyHex, bool encrypt) {
    const std::string key = Unhex(keyHex);
    const std::string data = Unhex(dataHex);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr,
                      reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0);
    // The data must be whole 16-byte blocks. With padding on, a 16-byte key would grow to two
    // blocks and no longer match the stored form.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // One spare block, the most that the final call could add.
    std::string out(data.size() + 16, '\0');
    int n = 0;
    int tail = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()),
                     static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + tail));
    return Hex(reinterpret_cast<const unsigned char*>(out.data()), out.size());
}

// The check value is taken from the sealing key, not from the PIN itself, so it depends on the
// device identifier as well.
KeySlot OracleSlot(const std::string& keyHex, const std::string& deviceId, const std::string& pin) {
    const std::string sealing = OracleSealingKey(deviceId, pin);
    return {OracleAes(keyHex, sealing, true), OracleMd5Hex8(sealing)};
}

const char kDeviceId[] = "88881A2B3C4D8E5F684A7B98C0D18E2F3A4B5C6D";
// 32 digits are 16 bytes, exactly one AES block.
const char kKeyHex[] = "00112233445566778899AABBCCDDEEFF";
// A second key of the same length, so that a test with several slots can tell which one was
// opened.
const char kOtherKeyHex[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

class PinOperationsTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in declaration order and destroyed in reverse: dir must come first
    // because the other members use its path, and the variable is restored before the folder goes
    // away.
    ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
    fs::path folder = dir.path() / "Zentrel" / "ZentrelOTP64";
    fs::path file = folder / "config.json";

    // CurrentCredential is global and outlives the fixture, so a key left by one test could make
    // the next one pass wrongly.
    void SetUp() override { CurrentCredential.Clear(); }
    void TearDown() override { CurrentCredential.Clear(); }

    void Enrol(const std::string& itCode, const std::string& deviceId, const std::string& key) {
        CurrentCredential.Clear();
        CurrentCredential.itCode = itCode;
        CurrentCredential.deviceId = deviceId;
        CurrentCredential.keyHex = key;
    }
    // Writes slots directly, without SetPin, so a test can prepare several slots, or an empty
    // device identifier. The login is fixed to "lisi", which tells such a file from one that
    // SetPin wrote for "zhangsan".
    void StoreRecord(const std::vector<KeySlot>& slots, const std::string& deviceId = kDeviceId) {
        CParamEx record;
        record.itCode = "lisi";
        record.deviceId = deviceId;
        record.keySlots = slots;
        ASSERT_TRUE(record.SaveConfig());
    }
    // Reads the file into a new record, so the checks see what was stored and not what is in
    // memory.
    CParamEx Stored() {
        CParamEx record;
        record.LoadConfig();
        return record;
    }
    // Fits tests that enrol with kDeviceId, as the identifier is not a parameter. The check value
    // in memory is taken from the opened key, unlike the one in the file, which is taken from the
    // sealing key.
    void ExpectUnlocked(const std::string& itCode, const std::string& key) {
        EXPECT_EQ(CurrentCredential.keyHex, key);
        EXPECT_EQ(CurrentCredential.keyCheck, OracleMd5Hex8(key));
        EXPECT_EQ(CurrentCredential.itCode, itCode);
        EXPECT_EQ(CurrentCredential.deviceId, kDeviceId);
    }
};

TEST_F(PinOperationsTest, SetPinWritesTheSealedKeyAndLoginOpensIt) {
    Enrol("zhangsan", kDeviceId, kKeyHex);
    ASSERT_TRUE(SetPin("246810"));
    EXPECT_EQ(CurrentCredential.keyCheck, OracleMd5Hex8(kKeyHex));

    const KeySlot slot = OracleSlot(kKeyHex, kDeviceId, "246810");
    // Pins down the exact bytes: member order, no spaces, no number after the names of a single
    // slot, and CR LF at the end. "Mac" holds the check value and "OTPKey" the sealed key.
    EXPECT_EQ(ReadFileBytes(file), "{\"ITCode\":\"zhangsan\",\"Mac\":\"" + slot.pinCheck +
                                       "\",\"OTPKey\":\"" + slot.sealedKey + "\",\"UUID\":\"" +
                                       kDeviceId + "\"}\r\n");
    const std::string bytes = ReadFileBytes(file);
    // Neither the PIN nor the plain key may appear in the file.
    EXPECT_EQ(bytes.find("246810"), std::string::npos);
    EXPECT_EQ(bytes.find(kKeyHex), std::string::npos);

    CurrentCredential.Clear();
    ASSERT_TRUE(LoginWithPin("246810"));
    ExpectUnlocked("zhangsan", kKeyHex);
}

// The earlier file has two slots and another login. Comparing the whole slot list shows that
// setting a PIN leaves one slot and does not add to the old ones.
TEST_F(PinOperationsTest, SetPinReplacesAnEarlierFile) {
    StoreRecord({OracleSlot(kOtherKeyHex, kDeviceId, "oldpin1"), KeySlot{"AA", "BB"}});
    Enrol("zhangsan", kDeviceId, kKeyHex);
    ASSERT_TRUE(SetPin("newpin1"));
    const CParamEx record = Stored();
    EXPECT_EQ(record.itCode, "zhangsan");
    EXPECT_EQ(record.keySlots, std::vector<KeySlot>{OracleSlot(kKeyHex, kDeviceId, "newpin1")});
    EXPECT_FALSE(LoginWithPin("oldpin1"));
}

TEST_F(PinOperationsTest, SetPinNeedsKeyAndLogin) {
    struct Case {
        const char* itCode;
        const char* key;
    };
    const Case cases[] = {{"", kKeyHex}, {"zhangsan", ""}, {"", ""}};
    for (const Case& c : cases) {
        Enrol(c.itCode, kDeviceId, c.key);
        EXPECT_FALSE(SetPin("123456")) << c.itCode << "/" << c.key;
        EXPECT_FALSE(fs::exists(file));
        // The check value stays empty too, so a refused call leaves no trace in the credential.
        EXPECT_EQ(CurrentCredential.keyCheck, "");
    }
}

// Folding covers a-z and nothing else. Lower-case a-umlaut is C3 A4 and its capital C3 84; since
// neither byte is an ASCII letter they stay different, and the capital form does not open. A
// trailing space counts as part of the PIN.
TEST_F(PinOperationsTest, PinMatchesIgnoringAsciiCaseOnly) {
    Enrol("zhangsan", kDeviceId, kKeyHex);
    ASSERT_TRUE(SetPin("Secret-pin9\xC3\xA4"));  // ends in a-umlaut
    struct Case {
        const char* pin;
        bool opens;
    };
    const Case cases[] = {
        {"Secret-pin9\xC3\xA4", true},
        {"SECRET-PIN9\xC3\xA4", true},
        {"secret-pin9\xC3\xA4", true},
        {"sEcReT-PiN9\xC3\xA4", true},
        {"SECRET-PIN9\xC3\x84", false},  // A-umlaut: not an ASCII letter
        {"Secret_pin9\xC3\xA4", false},
        {"Secret-pin8\xC3\xA4", false},
        {"Secret-pin9", false},
        {"Secret-pin9\xC3\xA4 ", false},
        {"", false},
    };
    for (const Case& c : cases) {
        CurrentCredential.Clear();
        EXPECT_EQ(LoginWithPin(c.pin), c.opens) << c.pin;
        EXPECT_EQ(CurrentCredential.keyHex, c.opens ? kKeyHex : "") << c.pin;
    }
}

TEST_F(PinOperationsTest, WrongPinsChangeNothingAndTheRightOneStillOpens) {
    Enrol("zhangsan", kDeviceId, kKeyHex);
    ASSERT_TRUE(SetPin("135790"));
    const std::string bytes = ReadFileBytes(file);
    CurrentCredential.Clear();
    // A marker: a failed login must leave the credential as it was, not clear it or fill it
    // halfway.
    CurrentCredential.itCode = "before";
    for (int i = 0; i < 10; ++i) {
        // Tries "135791" to "135799" and finally "1357910". Adding 1 to i skips the right PIN,
        // "135790".
        EXPECT_FALSE(LoginWithPin("13579" + std::to_string(i + 1)));
    }
    EXPECT_EQ(CurrentCredential.itCode, "before");
    EXPECT_EQ(CurrentCredential.keyHex, "");
    EXPECT_EQ(ReadFileBytes(file), bytes);
    ASSERT_TRUE(LoginWithPin("135790"));
    ExpectUnlocked("zhangsan", kKeyHex);
}

TEST_F(PinOperationsTest, LoginNeedsAFileWithADeviceIdentifier) {
    CurrentCredential.itCode = "before";
    EXPECT_FALSE(LoginWithPin("123456"));  // no file
    fs::create_directories(folder);
    // The text breaks off inside a string, so it is not complete JSON.
    WriteFileBytes(file, "{\"ITCode\":\"lisi\",\"Mac\":\"");  // damaged
    EXPECT_FALSE(LoginWithPin("123456"));
    // Sealed with an empty identifier, so the check value would match if the login went ahead. The
    // refusal must come from the missing "UUID" itself.
    const KeySlot slot = OracleSlot(kKeyHex, "", "123456");
    WriteFileBytes(file, "{\"ITCode\":\"lisi\",\"Mac\":\"" + slot.pinCheck + "\",\"OTPKey\":\"" +
                             slot.sealedKey + "\"}");
    EXPECT_FALSE(LoginWithPin("123456"));
    EXPECT_EQ(CurrentCredential.itCode, "before");
}

TEST_F(PinOperationsTest, EveryPinOfAMultiSlotFileOpensItsKey) {
    // Four slots, written with gaps by hand: slot 2 is missing, so "Mac3" is the third.
    const KeySlot a = OracleSlot(kKeyHex, kDeviceId, "pin-zero");
    const KeySlot b = OracleSlot(kKeyHex, kDeviceId, "pin-one");
    const KeySlot c = OracleSlot(kOtherKeyHex, kDeviceId, "pin-three");
    fs::create_directories(folder);
    // The first slot has no number, the others carry 1 and 3. Reading must go on past the missing
    // 2, or "pin-three" would not open.
    WriteFileBytes(file, "{\"ITCode\":\"lisi\",\"UUID\":\"" + std::string(kDeviceId) +
                             "\",\"Mac\":\"" + a.pinCheck + "\",\"OTPKey\":\"" + a.sealedKey +
                             "\",\"Mac1\":\"" + b.pinCheck + "\",\"OTPKey1\":\"" + b.sealedKey +
                             "\",\"Mac3\":\"" + c.pinCheck + "\",\"OTPKey3\":\"" + c.sealedKey +
                             "\"}");
    struct Case {
        const char* pin;
        const char* key;
    };
    const Case cases[] = {{"pin-zero", kKeyHex}, {"pin-one", kKeyHex}, {"pin-three", kOtherKeyHex}};
    for (const Case& k : cases) {
        CurrentCredential.Clear();
        ASSERT_TRUE(LoginWithPin(k.pin)) << k.pin;
        ExpectUnlocked("lisi", k.key);
    }
    // A PIN without a slot is still refused when the file has several.
    EXPECT_FALSE(LoginWithPin("pin-two"));
}

TEST_F(PinOperationsTest, TheFirstMatchingSlotWins) {
    const KeySlot first = OracleSlot(kOtherKeyHex, kDeviceId, "shared");
    const KeySlot second = OracleSlot(kKeyHex, kDeviceId, "shared");
    // Both "shared" slots have the same check value but seal different keys, so the key that comes
    // out shows which was taken. The "other" slot in front must be passed over.
    StoreRecord({OracleSlot(kKeyHex, kDeviceId, "other"), first, second});
    ASSERT_TRUE(LoginWithPin("shared"));
    EXPECT_EQ(CurrentCredential.keyHex, kOtherKeyHex);
}

TEST_F(PinOperationsTest, ModifyPinReSealsTheSameKeyInOneSlot) {
    StoreRecord({OracleSlot(kOtherKeyHex, kDeviceId, "first0"),
                 OracleSlot(kKeyHex, kDeviceId, "old-pin"), KeySlot{"AA", "BB"},
                 OracleSlot(kKeyHex, kDeviceId, "fourth")});
    // The old PIN is given in another case and still finds the second slot. The new file keeps
    // just the key that this PIN opened: the other slots go, even "fourth", which sealed the same
    // key.
    ASSERT_TRUE(ModifyPin("OLD-PIN", "new-pin"));
    ExpectUnlocked("lisi", kKeyHex);
    const CParamEx record = Stored();
    EXPECT_EQ(record.itCode, "lisi");
    EXPECT_EQ(record.deviceId, kDeviceId);
    EXPECT_EQ(record.keySlots, std::vector<KeySlot>{OracleSlot(kKeyHex, kDeviceId, "new-pin")});
    EXPECT_FALSE(LoginWithPin("old-pin"));
    EXPECT_FALSE(LoginWithPin("first0"));
    CurrentCredential.Clear();
    ASSERT_TRUE(LoginWithPin("new-pin"));
    ExpectUnlocked("lisi", kKeyHex);
}

// Same key, identifier and PIN give the same sealing key and the same sealed bytes, so the
// rewritten slot equals the old one.
TEST_F(PinOperationsTest, ModifyPinToTheSamePinKeepsTheSlot) {
    const KeySlot slot = OracleSlot(kKeyHex, kDeviceId, "samepin");
    StoreRecord({slot});
    ASSERT_TRUE(ModifyPin("samepin", "samepin"));
    EXPECT_EQ(Stored().keySlots, std::vector<KeySlot>{slot});
}

TEST_F(PinOperationsTest, ModifyPinBeforeAnyUnlockFillsTheCredential) {
    StoreRecord({OracleSlot(kKeyHex, kDeviceId, "123456")});
    // Guards the premise: a key already in memory would hide whether ModifyPin took it from the
    // file.
    ASSERT_EQ(CurrentCredential.keyHex, "");
    ASSERT_TRUE(ModifyPin("123456", "654321"));
    ExpectUnlocked("lisi", kKeyHex);
}

// The stored key has 64 digits. In memory just the first 32 remain, and the check value is made
// from those, while the file is sealed again with all 64, so changing a PIN loses no key material.
TEST_F(PinOperationsTest, ModifyPinCutsALongKeyInMemoryOnly) {
    const std::string longKey = std::string(kKeyHex) + kOtherKeyHex;
    StoreRecord({OracleSlot(longKey, kDeviceId, "123456")});
    ASSERT_TRUE(ModifyPin("123456", "654321"));
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
    EXPECT_EQ(CurrentCredential.keyCheck, OracleMd5Hex8(kKeyHex));
    EXPECT_EQ(Stored().keySlots, std::vector<KeySlot>{OracleSlot(longKey, kDeviceId, "654321")});
}

TEST_F(PinOperationsTest, ModifyPinRefusals) {
    EXPECT_FALSE(ModifyPin("123456", "654321"));  // no file
    EXPECT_FALSE(fs::exists(file));

    // The slot matches an empty identifier, so the refusal has to come from the missing identifier
    // and not from the PIN.
    StoreRecord({OracleSlot(kKeyHex, "", "123456")}, "");
    EXPECT_FALSE(ModifyPin("123456", "654321"));  // no device identifier

    StoreRecord({OracleSlot(kKeyHex, kDeviceId, "123456")});
    const std::string bytes = ReadFileBytes(file);
    CurrentCredential.itCode = "before";
    // One digit off: nothing in the file or in the credential may change.
    EXPECT_FALSE(ModifyPin("123457", "654321"));  // wrong old PIN
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_EQ(CurrentCredential.itCode, "before");
    EXPECT_EQ(CurrentCredential.keyHex, "");
}

// SetPin itself succeeds without a device identifier, and the file then has no "UUID" member.
// Login and change both need that member, so they refuse even the right PIN and leave the file
// untouched.
TEST_F(PinOperationsTest, EmptyDeviceIdentifierWritesAFileNothingOpens) {
    Enrol("zhangsan", "", kKeyHex);
    ASSERT_TRUE(SetPin("123456"));
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.find("UUID"), std::string::npos) << bytes;
    CurrentCredential.Clear();
    EXPECT_FALSE(LoginWithPin("123456"));
    EXPECT_FALSE(ModifyPin("123456", "654321"));
    EXPECT_EQ(ReadFileBytes(file), bytes);
}

TEST_F(PinOperationsTest, AFileThatCannotBeWrittenFailsSetPin) {
    Enrol("zhangsan", kDeviceId, kKeyHex);
    ASSERT_TRUE(SetPin("old-pin"));
    const std::string bytes = ReadFileBytes(file);
    {
        // 16 bytes are fewer than the file needs, so the write fails part-way. The block ends the
        // cap before the file is compared and the PIN is set again.
        test::FileSizeCap fullDisk(16);
        EXPECT_FALSE(SetPin("new-pin"));
    }
    // A failed write must leave the earlier file whole, not cut or empty.
    EXPECT_EQ(ReadFileBytes(file), bytes);
    // The key in memory is still the enrolled one, so the user can simply retry.
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
    EXPECT_EQ(CurrentCredential.keyCheck, OracleMd5Hex8(kKeyHex));
    EXPECT_TRUE(SetPin("new-pin"));
    EXPECT_TRUE(LoginWithPin("new-pin"));
}

TEST_F(PinOperationsTest, AFileThatCannotBeWrittenFailsModifyPin) {
    StoreRecord({OracleSlot(kKeyHex, kDeviceId, "old-pin")});
    const std::string bytes = ReadFileBytes(file);
    {
        test::FileSizeCap fullDisk(16);
        EXPECT_FALSE(ModifyPin("old-pin", "new-pin"));
    }
    EXPECT_EQ(ReadFileBytes(file), bytes);
    // The old PIN still has to open, or a full disk would cost the user the key.
    EXPECT_TRUE(LoginWithPin("old-pin"));
}

TEST_F(PinOperationsTest, NoDataFolderFailsSetPin) {
    // With both variables gone there is no base for the data folder. The locals are destroyed
    // before the fixture's xdg, so the values are put back in the right order.
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    Enrol("zhangsan", kDeviceId, kKeyHex);
    EXPECT_FALSE(SetPin("123456"));
    EXPECT_FALSE(LoginWithPin("123456"));
}

// A PIN the dialog could not convert arrives empty; bytes that are not UTF-8 come from
// no dialog. Neither seals, opens or re-seals a key.
TEST_F(PinOperationsTest, EmptyOrNonUtf8PinsAreRefused) {
    // The second literal is split because a hexadecimal escape takes all digits that follow:
    // unsplit, "\xFE12" would be read as one escape.
    for (const std::string& bad : {std::string(), std::string("pin\xFF\xFE"
                                                              "12")}) {
        Enrol("zhangsan", kDeviceId, kKeyHex);
        EXPECT_FALSE(SetPin(bad));
        EXPECT_FALSE(fs::exists(file));
    }
    // A file sealed under those texts, as an earlier version could write it.
    StoreRecord(
        {OracleSlot(kKeyHex, kDeviceId, ""), OracleSlot(kOtherKeyHex, kDeviceId, "old-pin")});
    const std::string bytes = ReadFileBytes(file);
    CurrentCredential.Clear();
    // A slot sealed under the empty PIN is present, so this refusal is not a failed match but a
    // rule about the PIN.
    EXPECT_FALSE(LoginWithPin(""));
    EXPECT_EQ(CurrentCredential.keyHex, "");
    EXPECT_FALSE(ModifyPin("", "new-pin"));
    EXPECT_FALSE(ModifyPin("old-pin", ""));
    // C0 AF is not valid UTF-8. Here the old PIN is right, so it is the new one that stops the
    // change before anything is written.
    EXPECT_FALSE(ModifyPin("old-pin", "new\xC0\xAF"));
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_TRUE(LoginWithPin("old-pin"));
}

// The program folds the joined text, so lower-case letters in the identifier count as upper case
// just like those in the PIN.
TEST(DeriveSealingKey, IsSha256OfTheUpperCasedJoin) {
    EXPECT_EQ(DeriveSealingKey(kDeviceId, "abc123"), OracleSealingKey(kDeviceId, "ABC123"));
    EXPECT_EQ(DeriveSealingKey("8888abc", "x"), OracleSealingKey("8888ABC", "X"));
    // The same PIN with another identifier gives another key, so a slot does not open under a
    // different device identifier.
    EXPECT_NE(DeriveSealingKey(kDeviceId, "abc123"), DeriveSealingKey("8888"
                                                                      "0",
                                                                      "abc123"));
}

}  // namespace
}  // namespace zotp
