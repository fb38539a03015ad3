// Sealing an opened key again in the stronger kind the policy asks for (see
// pin/PinSlots.h). It writes config.json, so the companion's code front, which writes
// nothing, leaves this source out.
#include "pin/PinSlots.h"
#include "seal/HardenedSeal.h"
#include "seal/KdfParams.h"
#include "storage/ConfigLock.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

bool SameRecord(const CParamEx& a, const CParamEx& b) {
    return a.itCode == b.itCode && a.deviceId == b.deviceId && a.keySlots == b.keySlots &&
           a.protectedSlot == b.protectedSlot;
}

// A hardened slot whose derivation is cheaper than what this build writes.
bool HasWeakDerivation(const CParamEx& record) {
    if (!record.protectedSlot) {
        return false;
    }
    const std::optional<KdfParams> params =
        ParseKdfParams(record.protectedSlot->kdfOps, record.protectedSlot->kdfMemKiB);
    return params && KdfWeakerThan(*params, DefaultKdfParams());
}

}  // namespace

void MigrateKeyProtection(const CParamEx& opened, const std::string& pin,
                          const SecretBytes& keyText) {
    const std::vector<KeyKind> kinds = MigrationChoices(
        KindOfRecord(opened), HasWeakDerivation(opened), CurrentKeyProtection().policy);
    if (kinds.empty()) {
        return;
    }
    const ConfigFileLock lock;
    if (!lock.held()) {
        return;
    }
    // Another writer (a PIN change, a new enrolment) may have replaced the file since it
    // was read: its content wins.
    CParamEx current;
    current.LoadConfig();
    if (!SameRecord(current, opened)) {
        return;
    }
    CParamEx record;
    record.itCode = opened.itCode;
    record.deviceId = opened.deviceId;
    if (SealRecord(record, keyText.view(), pin, kinds).status != SealStatus::Ok) {
        TraceLog("key protection: the key stays in the kind it was found in");
        return;
    }
    record.SaveConfig();
}

}  // namespace zotp
