/*
 * Checks how CParamEx saves and loads config.json when the key is held in a protected slot. The
 * fixture points XDG_DATA_HOME at a temporary folder, so SaveConfig and LoadConfig work on a file
 * the tests can write and read directly. One test goes from a record to exact bytes and back; the
 * other feeds hand-written texts through Load and looks at which kind of slot comes out.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/ParamEx.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;

const char kUuid[] = "8888D2C5A1B084E1F8412B8A3C58D1E2F3A4B5C6";

class ProtectedSlotFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay below dir, as must file: members are built in declaration order and both
    // initialisers use dir.path().
    test::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
    fs::path file = dir.path() / "Zentrel" / "ZentrelOTP64" / "config.json";

    CParamEx Load(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        test::WriteFileBytes(file, bytes);
        CParamEx record;
        record.LoadConfig();
        return record;
    }
};

TEST_F(ProtectedSlotFileTest, WritesTheSlotAloneAndReadsItBack) {
    CParamEx record;
    record.itCode = "lisi";
    record.deviceId = kUuid;
    record.keySlots.push_back({"AA", "BB"});  // never written beside a protected slot
    ProtectedSlot slot;
    slot.kind = "hardened";
    slot.kdfSalt = "00112233445566778899AABBCCDDEEFF";
    slot.kdfOps = "3";
    slot.kdfMemKiB = "32768";
    slot.nonce = "AB";
    slot.sealedKey = "CD";
    record.protectedSlot = slot;
    ASSERT_TRUE(record.SaveConfig());
    // Members come out sorted by name, every value is a string, and nothing of the AA/BB entry in
    // keySlots appears.
    EXPECT_EQ(test::ReadFileBytes(file),
              std::string("{\"ITCode\":\"lisi\",\"KdfMemKiB\":\"32768\",\"KdfOps\":\"3\","
                          "\"KdfSalt\":\"00112233445566778899AABBCCDDEEFF\",\"KeyKind\":"
                          "\"hardened\",\"KeyNonce\":\"AB\",\"KeySealed\":\"CD\",\"UUID\":\"") +
                  kUuid + "\"}\r\n");
    CParamEx loaded;
    loaded.LoadConfig();
    EXPECT_TRUE(loaded.keySlots.empty());
    ASSERT_TRUE(loaded.protectedSlot);
    EXPECT_EQ(*loaded.protectedSlot, slot);
    EXPECT_EQ(loaded.deviceId, kUuid);
    EXPECT_EQ(loaded.itCode, "lisi");
}

TEST_F(ProtectedSlotFileTest, AFileNamingAKindHasNoCompatibleSlot) {
    struct Case {
        const char* name;
        const char* text;
        bool isProtected;
        const char* kind;
    };
    // The presence of KeyKind decides, not its value: 7 and null still mark the file protected,
    // with an empty kind, and the Mac and OTPKey beside them yield no slot. Only the last text,
    // without KeyKind, fills keySlots.
    const Case cases[] = {
        {"strict reader", "{\"KeyKind\":\"tpm\",\"Mac\":\"1\",\"OTPKey\":\"2\",\"UUID\":\"U\"}",
         true, "tpm"},
        {"lenient reader", "{\"KeyKind\":\"future\",\"Mac\":\"1\",\"Extra\":1,\"UUID\":\"U\"}",
         true, "future"},
        {"empty kind", "{\"KeyKind\":\"\",\"Mac\":\"1\",\"UUID\":\"U\"}", true, ""},
        {"kind not a string", "{\"KeyKind\":7,\"Mac\":\"1\",\"OTPKey\":\"2\",\"UUID\":\"U\"}", true,
         ""},
        {"kind null", "{\"KeyKind\":null,\"Mac\":\"1\",\"OTPKey\":\"2\",\"UUID\":\"U\"}", true, ""},
        {"no kind", "{\"Mac\":\"1\",\"OTPKey\":\"2\",\"UUID\":\"U\"}", false, ""},
    };
    for (const Case& c : cases) {
        const CParamEx record = Load(c.text);
        EXPECT_EQ(record.protectedSlot.has_value(), c.isProtected) << c.name;
        EXPECT_EQ(record.keySlots.empty(), c.isProtected) << c.name;
        if (record.protectedSlot) {
            EXPECT_EQ(record.protectedSlot->kind, c.kind) << c.name;
        }
        EXPECT_EQ(record.deviceId, "U") << c.name;
    }
}

}  // namespace
}  // namespace zotp
