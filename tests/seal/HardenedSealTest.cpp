/*
 * Checks the hardened key seal from the outside, in three steps. The key derivation is compared
 * with a separate Argon2id program, then a sealed slot is opened with bare libsodium calls, then
 * OpenHardened is asked for its status on right, wrong and damaged input. The steps lean on each
 * other: the second test derives its key with crypto_pwhash directly, and the first ties the
 * project's own derivation to the reference tool. The argon2 command must be installed for the
 * first test.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <string>

#include "seal/HardenedSeal.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

// The mixed case matters. The password folds the identifier to upper case while the associated
// data takes it as written, so an all upper-case value would hide a mix-up of the two.
const char kDeviceId[] = "88881a2b3c4d8E5F684A7B98C0D18E2F3A4B5C6D";
const char kKeyHex[] = "00112233445566778899AABBCCDDEEFF";

// Argon2id by the reference implementation's command-line tool (Debian's argon2), not by
// libsodium: raw hash of 32 bytes, one lane, memory in KiB.
std::string ReferenceArgon2id(const std::string& password, const std::string& salt,
                              std::uint32_t ops, std::uint32_t memKiB) {
    test::TempDir dir;
    const auto input = dir.path() / "password";
    test::WriteFileBytes(input, password);
    // The password arrives on standard input, so its bytes need no shell quoting. The salt stands
    // between single quotes and must not contain one itself.
    const std::string command = "argon2 '" + salt + "' -id -t " + std::to_string(ops) + " -k " +
                                std::to_string(memKiB) + " -p 1 -l 32 -r < '" + input.string() +
                                "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[256] = {};
    const bool read = fgets(line, sizeof(line), pipe) != nullptr;
    // pclose comes before both checks so that the child is reaped even when nothing could be read.
    // Either failure gives an empty string, which the caller's length check catches.
    const int status = pclose(pipe);
    if (!read || status != 0) {
        return {};
    }
    std::string hex(line);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) {
        hex.pop_back();
    }
    // The tool prints lower-case hex, while the result is compared with ToHexUpper.
    for (char& c : hex) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex;
}

// Folds a to z alone and leaves other bytes as they are, whatever the locale. "Pin-123\xC3\xA4z"
// becomes "PIN-123\xC3\xA4Z": the two UTF-8 bytes of the umlaut stay.
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

TEST(HardenedSeal, DerivationMatchesTheReferenceArgon2id) {
    // Exactly 16 characters, the salt length of libsodium's Argon2id. DeriveHardenedKey takes a
    // bare pointer with no length, so a shorter text would be read past its end.
    const std::string salt = "saltSALTsaltSALT";
    struct Case {
        const char* pin;
        KdfParams params;
    };
    const Case cases[] = {
        {"Pin-123\xC3\xA4z", {3, 32 * 1024}},
        {"246810", {1, 8 * 1024}},
        {"a", {2, 16 * 1024}},
    };
    for (const Case& c : cases) {
        const std::string expected = ReferenceArgon2id(UpperAscii(std::string(kDeviceId) + c.pin),
                                                       salt, c.params.opsLimit, c.params.memKiB);
        ASSERT_EQ(expected.size(), 64u) << "the argon2 tool (package argon2) did not run";
        // The identifier and PIN go in unfolded here, while the tool was given the upper-cased
        // text. Equal keys therefore also show that the derivation does the folding itself.
        const SecretBytes key = DeriveHardenedKey(
            kDeviceId, c.pin, reinterpret_cast<const unsigned char*>(salt.data()), c.params);
        EXPECT_EQ(ToHexUpper(key.data(), key.size()), expected) << c.pin;
    }
}

TEST(HardenedSeal, ASlotOpensByTheDocumentedRecipeAlone) {
    ProtectedSlot slot;
    ASSERT_TRUE(SealHardened(kKeyHex, kDeviceId, "Secret-9", slot));
    EXPECT_EQ(slot.kind, "hardened");
    EXPECT_EQ(slot.kdfOps, std::to_string(DefaultKdfParams().opsLimit));
    EXPECT_EQ(slot.kdfMemKiB, std::to_string(DefaultKdfParams().memKiB));
    // Two hex digits a byte: 32 are the 16-byte salt, 48 the 24-byte nonce. The sealed key is the
    // 32-character hex text, not its 16 decoded bytes, plus a 16-byte tag: 48 bytes, 96 digits.
    ASSERT_EQ(slot.kdfSalt.size(), 32u);
    ASSERT_EQ(slot.nonce.size(), 48u);
    ASSERT_EQ(slot.sealedKey.size(), 96u);
    EXPECT_EQ(slot.sealedKey.find(kKeyHex), std::string::npos);

    // Argon2id (checked against the reference tool above) of the upper-cased device
    // identifier and PIN with the slot's salt; the seal is XChaCha20-Poly1305 with the kind
    // and device identifier as associated data.
    std::array<unsigned char, 16> salt{};
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 24> nonce{};
    std::array<unsigned char, 48> sealed{};
    ASSERT_TRUE(FromHexExact(slot.kdfSalt, salt.data(), salt.size()));
    ASSERT_TRUE(FromHexExact(slot.nonce, nonce.data(), nonce.size()));
    ASSERT_TRUE(FromHexExact(slot.sealedKey, sealed.data(), sealed.size()));
    const std::string password = UpperAscii(std::string(kDeviceId) + "Secret-9");
    // libsodium counts memory in bytes, hence the factor 1024. The value is widened to size_t
    // first so that the product is not computed in a narrower type.
    ASSERT_EQ(
        crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                      DefaultKdfParams().opsLimit, std::size_t{DefaultKdfParams().memKiB} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13),
        0);
    // Must match the sealing side byte for byte, including the space before the identifier and the
    // identifier's original case; one different byte makes the decryption fail.
    const std::string context = std::string("zentrel-otp key seal 1 hardened ") + kDeviceId;
    std::array<unsigned char, 32> opened{};
    unsigned long long length = 0;
    // Returns 0 only if the tag fits the key, nonce, associated data and ciphertext together. It
    // then sets length to 48 - 16 = 32, which the comparison below needs because opened has no
    // terminating zero.
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  opened.data(), &length, nullptr, sealed.data(), sealed.size(),
                  reinterpret_cast<const unsigned char*>(context.data()), context.size(),
                  nonce.data(), key.data()),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.data()), length), kKeyHex);
}

TEST(HardenedSeal, OpensWithThePinOnlyAndSaysWhatIsWrong) {
    ProtectedSlot slot;
    ASSERT_TRUE(SealHardened(kKeyHex, kDeviceId, "Secret-9", slot));
    ProtectedSlot again;
    ASSERT_TRUE(SealHardened(kKeyHex, kDeviceId, "Secret-9", again));
    EXPECT_NE(again.kdfSalt, slot.kdfSalt);  // a fresh salt and nonce every time
    EXPECT_NE(again.nonce, slot.nonce);

    // Copies the good slot and replaces one field, chosen by member pointer, so each damaged case
    // differs from a working slot in a single place.
    auto tampered = [&slot](std::string ProtectedSlot::*field, std::string value) {
        ProtectedSlot copy = slot;
        copy.*field = std::move(value);
        return copy;
    };
    std::string flipped = slot.sealedKey;
    // The replacement is still a hex digit, so the slot parses and fails only at the tag check.
    // The salt change below works the same way through a different derived key.
    flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
    std::string otherSalt = slot.kdfSalt;
    otherSalt[31] = otherSalt[31] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        ProtectedSlot slot;
        const char* deviceId;
        const char* pin;
        SealStatus expected;
    };
    // The dividing line is whether the slot can be tried at all. A changed but well-formed sealed
    // key or salt fails like a wrong PIN, because the tag check cannot tell them apart. A 23-byte
    // nonce, non-hex text or excessive cost, such as 4194304 KiB (4 GiB), is a bad slot.
    const Case cases[] = {
        {"right PIN", slot, kDeviceId, "Secret-9", SealStatus::Ok},
        {"ASCII case", slot, kDeviceId, "sECRET-9", SealStatus::Ok},
        {"wrong PIN", slot, kDeviceId, "Secret-8", SealStatus::WrongPin},
        {"other device", slot, "88E43F3B3BBF4BDA7BDA999EBD6EEF4442C827D7", "Secret-9",
         SealStatus::WrongPin},
        {"sealed key changed", tampered(&ProtectedSlot::sealedKey, flipped), kDeviceId, "Secret-9",
         SealStatus::WrongPin},
        {"salt changed", tampered(&ProtectedSlot::kdfSalt, otherSalt), kDeviceId, "Secret-9",
         SealStatus::WrongPin},
        {"nonce cut", tampered(&ProtectedSlot::nonce, slot.nonce.substr(2)), kDeviceId, "Secret-9",
         SealStatus::BadSlot},
        {"sealed key not hex", tampered(&ProtectedSlot::sealedKey, std::string(96, 'G')), kDeviceId,
         "Secret-9", SealStatus::BadSlot},
        {"salt missing", tampered(&ProtectedSlot::kdfSalt, ""), kDeviceId, "Secret-9",
         SealStatus::BadSlot},
        {"gigabytes asked", tampered(&ProtectedSlot::kdfMemKiB, "4194304"), kDeviceId, "Secret-9",
         SealStatus::BadSlot},
        {"hours asked", tampered(&ProtectedSlot::kdfOps, "100000"), kDeviceId, "Secret-9",
         SealStatus::BadSlot},
    };
    for (const Case& c : cases) {
        SecretBytes keyText;
        EXPECT_EQ(OpenHardened(c.slot, c.deviceId, c.pin, keyText).status, c.expected) << c.name;
        // On failure the output must stay empty, so a caller never finds partial key text there.
        EXPECT_EQ(keyText.view(), c.expected == SealStatus::Ok ? kKeyHex : "") << c.name;
    }
}

}  // namespace
}  // namespace zotp
