#include "seal/TpmSeal.h"

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "seal/HardenedSeal.h"
#include "seal/SodiumInit.h"
#include "trace/TraceLog.h"

#include <sodium.h>

namespace zotp {
namespace {

constexpr std::size_t kWrapKeyBytes = 32;

// The TPM stack writes every refusal of the TPM (a wrong PIN among them) to standard error
// unless told otherwise; the program reports failures itself. Set before main, while the
// process has one thread, and only when nobody chose a level.
[[maybe_unused]] const bool g_tpmStackQuiet = [] {
    setenv("TSS2_LOG", "all+NONE", 0);
    return true;
}();

std::string TpmContextText(std::string_view deviceId) {
    std::string context = "zentrel-otp key seal 1 ";
    context += kKindTpm;
    context += ' ';
    context += deviceId;
    return context;
}

// Whether this user may open the TPM's device node: a missing node is no TPM, a node this
// user may not open is the administrator's matter (usually the "tss" group).
SealStatus DeviceAccess(const std::string& tcti) {
    if (tcti.empty()) {
        return SealStatus::TpmUnavailable;  // the administrator's TPM setting was unusable
    }
    const std::string prefix = "device:";
    if (tcti.rfind(prefix, 0) != 0) {
        return SealStatus::Ok;
    }
    const std::string path = tcti.substr(prefix.size());
    if (access(path.c_str(), R_OK | W_OK) == 0) {
        return SealStatus::Ok;
    }
    return errno == EACCES || errno == EPERM ? SealStatus::TpmNotPermitted
                                             : SealStatus::TpmUnavailable;
}

// One connection to the TPM, with the storage key made from the owner's seed and a salted
// session that encrypts what crosses the bus. Everything is flushed and freed on scope end.
class TpmSession {
public:
    TpmSession() = default;
    ~TpmSession() {
        if (m_esys != nullptr) {
            for (const ESYS_TR handle : {m_object, m_session, m_primary}) {
                if (handle != ESYS_TR_NONE) {
                    Esys_FlushContext(m_esys, handle);
                }
            }
            Esys_Finalize(&m_esys);
        }
        if (m_tcti != nullptr) {
            Tss2_TctiLdr_Finalize(&m_tcti);
        }
    }
    TpmSession(const TpmSession&) = delete;
    TpmSession& operator=(const TpmSession&) = delete;

    // Open, then the storage key and the session: how sealing and opening a slot begin.
    SealStatus Start(const std::string& tcti) {
        const SealStatus opened = Open(tcti);
        return opened == SealStatus::Ok ? MakePrimaryAndSession() : opened;
    }

    SealStatus Open(const std::string& tcti) {
        const SealStatus access = DeviceAccess(tcti);
        if (access != SealStatus::Ok) {
            return access;
        }
        if (Tss2_TctiLdr_Initialize(tcti.c_str(), &m_tcti) != TSS2_RC_SUCCESS ||
            Esys_Initialize(&m_esys, m_tcti, nullptr) != TSS2_RC_SUCCESS) {
            return SealStatus::TpmUnavailable;
        }
        return SealStatus::Ok;
    }

    // The storage key: an ECC P-256 primary of the owner's hierarchy, the same every time
    // on the same TPM until the TPM is cleared.
    SealStatus MakePrimaryAndSession() {
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC pub{};
        pub.publicArea.type = TPM2_ALG_ECC;
        pub.publicArea.nameAlg = TPM2_ALG_SHA256;
        pub.publicArea.objectAttributes = TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_RESTRICTED |
                                          TPMA_OBJECT_DECRYPT | TPMA_OBJECT_FIXEDTPM |
                                          TPMA_OBJECT_FIXEDPARENT |
                                          TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_NODA;
        TPMS_ECC_PARMS& ecc = pub.publicArea.parameters.eccDetail;
        ecc.symmetric.algorithm = TPM2_ALG_AES;
        ecc.symmetric.keyBits.aes = 128;
        ecc.symmetric.mode.aes = TPM2_ALG_CFB;
        ecc.scheme.scheme = TPM2_ALG_NULL;
        ecc.curveID = TPM2_ECC_NIST_P256;
        ecc.kdf.scheme = TPM2_ALG_NULL;
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        TSS2_RC rc = Esys_CreatePrimary(m_esys, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                        ESYS_TR_NONE, &sensitive, &pub, &outside, &pcrs, &m_primary,
                                        nullptr, nullptr, nullptr, nullptr);
        if (rc != TSS2_RC_SUCCESS) {
            TraceLog("tpm: no storage key " + std::to_string(rc));
            m_primary = ESYS_TR_NONE;
            // An owner authorisation set by someone else: the administrator must see to it.
            return StatusOfTpmCode(rc, false) == SealStatus::WrongPin ? SealStatus::TpmNotPermitted
                                                                      : SealStatus::TpmUnavailable;
        }
        // Salted with the storage key: the PIN's authorisation value and the unsealed key
        // never cross the bus in the clear.
        const TPMT_SYM_DEF symmetric{TPM2_ALG_AES, {128}, {TPM2_ALG_CFB}};
        rc = Esys_StartAuthSession(m_esys, m_primary, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                   ESYS_TR_NONE, nullptr, TPM2_SE_HMAC, &symmetric, TPM2_ALG_SHA256,
                                   &m_session);
        if (rc != TSS2_RC_SUCCESS) {
            m_session = ESYS_TR_NONE;
            return SealStatus::TpmUnavailable;
        }
        const TPMA_SESSION flags =
            TPMA_SESSION_DECRYPT | TPMA_SESSION_ENCRYPT | TPMA_SESSION_CONTINUESESSION;
        Esys_TRSess_SetAttributes(m_esys, m_session, flags, 0xFF);
        return SealStatus::Ok;
    }

    ESYS_CONTEXT* esys() { return m_esys; }
    ESYS_TR primary() const { return m_primary; }
    ESYS_TR session() const { return m_session; }
    ESYS_TR& object() { return m_object; }

private:
    TSS2_TCTI_CONTEXT* m_tcti = nullptr;
    ESYS_CONTEXT* m_esys = nullptr;
    ESYS_TR m_primary = ESYS_TR_NONE;
    ESYS_TR m_session = ESYS_TR_NONE;
    ESYS_TR m_object = ESYS_TR_NONE;
};

template <typename T>
std::string MarshalHex(const T& value, TSS2_RC (*marshal)(const T*, uint8_t*, size_t, size_t*)) {
    std::vector<uint8_t> buffer(sizeof(T));
    size_t offset = 0;
    if (marshal(&value, buffer.data(), buffer.size(), &offset) != TSS2_RC_SUCCESS) {
        return {};
    }
    return ToHexUpper(buffer.data(), offset);
}

template <typename T>
bool UnmarshalHex(const std::string& hex, T& value,
                  TSS2_RC (*unmarshal)(const uint8_t*, size_t, size_t*, T*)) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > sizeof(T)) {
        return false;
    }
    std::vector<uint8_t> bytes(hex.size() / 2);
    size_t offset = 0;
    return FromHexExact(hex, bytes.data(), bytes.size()) &&
           unmarshal(bytes.data(), bytes.size(), &offset, &value) == TSS2_RC_SUCCESS &&
           offset == bytes.size();
}

bool AuthFromKey(const SecretBytes& key, TPM2B_AUTH& auth) {
    if (key.size() != kDerivedKeyBytes || key.size() > sizeof(auth.buffer)) {
        return false;
    }
    auth.size = static_cast<UINT16>(key.size());
    std::memcpy(auth.buffer, key.data(), key.size());
    return true;
}

void WipeAuth(TPM2B_AUTH& auth) {
    sodium_memzero(&auth, sizeof(auth));
}

SealStatus LockoutInfoOf(ESYS_CONTEXT* esys, TpmLockoutInfo& info) {
    TPMS_CAPABILITY_DATA* data = nullptr;
    TPMI_YES_NO more = TPM2_NO;
    const TSS2_RC rc =
        Esys_GetCapability(esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, TPM2_CAP_TPM_PROPERTIES,
                           TPM2_PT_LOCKOUT_COUNTER, 4, &more, &data);
    if (rc != TSS2_RC_SUCCESS || data == nullptr) {
        Esys_Free(data);
        return SealStatus::TpmUnavailable;
    }
    const TPML_TAGGED_TPM_PROPERTY& list = data->data.tpmProperties;
    for (UINT32 i = 0; i < list.count && i < TPM2_MAX_TPM_PROPERTIES; ++i) {
        const UINT32 value = list.tpmProperty[i].value;
        switch (list.tpmProperty[i].property) {
            case TPM2_PT_LOCKOUT_COUNTER:
                info.failedTries = value;
                break;
            case TPM2_PT_MAX_AUTH_FAIL:
                info.maxTries = value;
                break;
            case TPM2_PT_LOCKOUT_INTERVAL:
                info.intervalSeconds = value;
                break;
            default:
                break;
        }
    }
    Esys_Free(data);
    return SealStatus::Ok;
}

}  // namespace

SealStatus StatusOfTpmCode(std::uint32_t code, bool whileLoading) {
    if (code == TSS2_RC_SUCCESS) {
        return SealStatus::Ok;
    }
    if ((code & TSS2_RC_LAYER_MASK) != TSS2_TPM_RC_LAYER) {
        return SealStatus::TpmUnavailable;  // the stack, not the TPM, failed
    }
    std::uint32_t base = code & 0xFFFF;
    if ((base & TPM2_RC_FMT1) != 0) {
        base = TPM2_RC_FMT1 | (base & 0x3F);  // drop the handle, session or parameter number
    }
    if (base == TPM2_RC_LOCKOUT) {
        return SealStatus::TpmLockedOut;
    }
    if (base == TPM2_RC_AUTH_FAIL || base == TPM2_RC_BAD_AUTH) {
        return SealStatus::WrongPin;
    }
    // A blob this TPM cannot load: another TPM made it, or this one was cleared since.
    if (whileLoading && (base & TPM2_RC_FMT1) != 0) {
        return SealStatus::TpmKeyGone;
    }
    return SealStatus::TpmUnavailable;
}

SealResult SealTpm(std::string_view keyText, std::string_view deviceId, std::string_view pin,
                   const std::string& tcti, ProtectedSlot& slot) {
    slot = ProtectedSlot{};
    slot.kind = kKindTpm;
    if (!SodiumReady()) {
        return {SealStatus::Failed};
    }
    TpmSession tpm;
    if (const SealStatus status = tpm.Start(tcti); status != SealStatus::Ok) {
        return {status};
    }
    const SecretBytes authKey = NewDerivation(deviceId, pin, slot);
    SecretBytes wrapKey(kWrapKeyBytes);
    if (wrapKey.size() != kWrapKeyBytes) {
        return {SealStatus::Failed};
    }
    randombytes_buf(wrapKey.data(), wrapKey.size());

    TPM2B_SENSITIVE_CREATE sensitive{};
    if (!AuthFromKey(authKey, sensitive.sensitive.userAuth)) {
        return {SealStatus::Failed};
    }
    sensitive.sensitive.data.size = static_cast<UINT16>(wrapKey.size());
    std::memcpy(sensitive.sensitive.data.buffer, wrapKey.data(), wrapKey.size());
    // A sealed data object: only its authorisation opens it, it never leaves this TPM, and
    // the dictionary-attack protection counts its wrong authorisations (no NODA).
    TPM2B_PUBLIC pub{};
    pub.publicArea.type = TPM2_ALG_KEYEDHASH;
    pub.publicArea.nameAlg = TPM2_ALG_SHA256;
    pub.publicArea.objectAttributes =
        TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT;
    pub.publicArea.parameters.keyedHashDetail.scheme.scheme = TPM2_ALG_NULL;
    TPM2B_DATA outside{};
    TPML_PCR_SELECTION pcrs{};
    TPM2B_PRIVATE* outPrivate = nullptr;
    TPM2B_PUBLIC* outPublic = nullptr;
    const TSS2_RC rc = Esys_Create(tpm.esys(), tpm.primary(), tpm.session(), ESYS_TR_NONE,
                                   ESYS_TR_NONE, &sensitive, &pub, &outside, &pcrs, &outPrivate,
                                   &outPublic, nullptr, nullptr, nullptr);
    sodium_memzero(&sensitive, sizeof(sensitive));
    if (rc != TSS2_RC_SUCCESS || outPrivate == nullptr || outPublic == nullptr) {
        TraceLog("tpm: seal refused " + std::to_string(rc));
        Esys_Free(outPrivate);
        Esys_Free(outPublic);
        return {SealStatus::TpmUnavailable};
    }
    slot.tpmPrivate = MarshalHex(*outPrivate, &Tss2_MU_TPM2B_PRIVATE_Marshal);
    slot.tpmPublic = MarshalHex(*outPublic, &Tss2_MU_TPM2B_PUBLIC_Marshal);
    Esys_Free(outPrivate);
    Esys_Free(outPublic);
    if (slot.tpmPrivate.empty() || slot.tpmPublic.empty() ||
        !SealUnder(wrapKey, keyText, TpmContextText(deviceId), slot)) {
        return {SealStatus::Failed};
    }
    return {SealStatus::Ok};
}

SealResult OpenTpmSlot(const ProtectedSlot& slot, std::string_view deviceId, std::string_view pin,
                       const std::string& tcti, SecretBytes& keyText) {
    TPM2B_PRIVATE inPrivate{};
    TPM2B_PUBLIC inPublic{};
    if (!SealValuesWellFormed(slot) ||
        !UnmarshalHex(slot.tpmPrivate, inPrivate, &Tss2_MU_TPM2B_PRIVATE_Unmarshal) ||
        !UnmarshalHex(slot.tpmPublic, inPublic, &Tss2_MU_TPM2B_PUBLIC_Unmarshal) ||
        !ParseKdfParams(slot.kdfOps, slot.kdfMemKiB)) {
        return {SealStatus::BadSlot};
    }
    TpmSession tpm;
    if (const SealStatus status = tpm.Start(tcti); status != SealStatus::Ok) {
        return {status};
    }
    TSS2_RC rc = Esys_Load(tpm.esys(), tpm.primary(), tpm.session(), ESYS_TR_NONE, ESYS_TR_NONE,
                           &inPrivate, &inPublic, &tpm.object());
    if (rc != TSS2_RC_SUCCESS) {
        tpm.object() = ESYS_TR_NONE;
        TraceLog("tpm: load refused " + std::to_string(rc));
        return {StatusOfTpmCode(rc, true)};
    }
    SecretBytes authKey;
    const SealResult derived = SlotDerivation(deviceId, pin, slot, authKey);
    if (derived.status != SealStatus::Ok) {
        return derived;
    }
    TPM2B_AUTH auth{};
    if (!AuthFromKey(authKey, auth)) {
        return {SealStatus::Failed};
    }
    Esys_TR_SetAuth(tpm.esys(), tpm.object(), &auth);
    WipeAuth(auth);
    TPM2B_SENSITIVE_DATA* unsealed = nullptr;
    rc =
        Esys_Unseal(tpm.esys(), tpm.object(), tpm.session(), ESYS_TR_NONE, ESYS_TR_NONE, &unsealed);
    // The object's authorisation stays in the context until it is freed: replace it.
    const TPM2B_AUTH none{};
    Esys_TR_SetAuth(tpm.esys(), tpm.object(), &none);
    if (rc != TSS2_RC_SUCCESS || unsealed == nullptr) {
        Esys_Free(unsealed);
        SealResult result{StatusOfTpmCode(rc, false)};
        TpmLockoutInfo info;
        if (result.status == SealStatus::TpmLockedOut &&
            LockoutInfoOf(tpm.esys(), info) == SealStatus::Ok) {
            result.retryAfterSeconds = info.intervalSeconds;
        }
        return result;
    }
    SecretBytes wrapKey(
        std::string_view(reinterpret_cast<const char*>(unsealed->buffer), unsealed->size));
    sodium_memzero(unsealed, sizeof(*unsealed));
    Esys_Free(unsealed);
    const SealResult opened = OpenUnder(wrapKey, slot, TpmContextText(deviceId), keyText);
    // A wrong PIN never gets this far: the TPM refused it. A seal that does not open under
    // the TPM's key is a damaged slot.
    return opened.status == SealStatus::WrongPin ? SealResult{SealStatus::BadSlot} : opened;
}

SealResult ReadTpmLockout(const std::string& tcti, TpmLockoutInfo& info) {
    TpmSession tpm;
    const SealStatus status = tpm.Open(tcti);
    if (status != SealStatus::Ok) {
        return {status};
    }
    return {LockoutInfoOf(tpm.esys(), info)};
}

}  // namespace zotp
