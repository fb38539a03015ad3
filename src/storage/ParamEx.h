// config.json: the enrolled credential record as stored on disk. The token key is held
// only in sealed form (see pin/PinOperations.h). Reading, writing and the reading of
// unusual files are defined in three sources (see storage/ParamExParts.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zotp {

// One sealed copy of the token key and the check value of the PIN that opens it.
struct KeySlot {
    std::string sealedKey;  // "OTPKey", "OTPKey1".. : 32 upper-case hex digits
    std::string pinCheck;   // "Mac", "Mac1".. : 8 upper-case hex digits
};

inline bool operator==(const KeySlot& a, const KeySlot& b) {
    return a.sealedKey == b.sealedKey && a.pinCheck == b.pinCheck;
}

inline constexpr std::size_t kMaxKeySlots = 4;

// A slot of a kind stronger than the compatible one, named by "KeyKind" (see
// seal/HardenedSeal.h and seal/TpmSeal.h). A file holding one holds no compatible slot:
// it never opens through the compatible derivation, and a version that knows only that
// one finds no slot its PIN matches. All members are strings; those a kind does not use
// are empty and not written.
struct ProtectedSlot {
    std::string kind;        // "KeyKind": "hardened", "tpm", or one this build does not know
    std::string kdfSalt;     // "KdfSalt": hex of the derivation's salt
    std::string kdfOps;      // "KdfOps": decimal
    std::string kdfMemKiB;   // "KdfMemKiB": decimal
    std::string nonce;       // "KeyNonce": hex
    std::string sealedKey;   // "KeySealed": hex of the sealed token key
    std::string tpmPublic;   // "TpmPublic": hex of the TPM object's public area
    std::string tpmPrivate;  // "TpmPrivate": hex of the TPM object's sealed private area
};

bool operator==(const ProtectedSlot& a, const ProtectedSlot& b);

class CParamEx {
public:
    virtual ~CParamEx() = default;

    // Fills the record from config.json in the per-user data folder; a missing or
    // damaged file gives the empty record.
    void LoadConfig();
    // Writes the record to config.json in the per-user data folder; true only when the
    // file was written.
    bool SaveConfig() const;

    std::string itCode;             // "ITCode"
    std::string deviceId;           // "UUID"
    std::vector<KeySlot> keySlots;  // at most kMaxKeySlots; slot 0 is "OTPKey"/"Mac"
    // Present when the file names a key kind ("KeyKind"); keySlots is empty then.
    std::optional<ProtectedSlot> protectedSlot;
};

// Full path of config.json in the per-user data folder (empty when there is none).
std::string GetConfigFilePath();
bool ConfigFileExists();
// Deletes config.json; true when no config.json is left.
bool RemoveConfigFile();

// Reads a record from the given file. A missing file, one that does not parse, or one
// whose top level is not an object gives the empty record (no slots) and false. A
// member that is not a string reads as missing.
bool ReadConfigFile(const std::string& path, CParamEx& param);

// Writes the record to the given file after making sure the per-user data folder
// exists; slots beyond the fourth are not written. True only when the file was written;
// a record holding text that is not UTF-8 is never written (see IsUtf8Document).
bool WriteConfigFile(const std::string& path, const CParamEx& param);

// The exact bytes WriteConfigFile writes for a record.
std::string RenderConfig(const CParamEx& param);

}  // namespace zotp
