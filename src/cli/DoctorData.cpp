/*
 * Checks the enrolment on disk and how its key is protected, and appends the findings to the
 * doctor's list. CheckUserData goes from the data folder to config.json and, for the file, stops
 * at the first thing wrong, because each later test builds on the earlier ones. CheckKeyProtection
 * reads the file again on its own, sets the kind of its key against the key-protection policy, and
 * asks the TPM only where the policy or the key calls for it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/Doctor.h"
#include "deploy/DeploymentSettings.h"
#include "seal/KeyPolicy.h"
#include "seal/TpmSeal.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"

namespace zotp::cli {
namespace {

std::string ModeText(unsigned mode) {
    char text[8];
    // The mask drops the file type bits, so a folder's 040700 is shown as 0700. Four digits and
    // the terminator fit the eight bytes.
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Empty when the object is this user's and closed to everybody else.
std::string PrivacyFault(const struct stat& st) {
    // Ownership comes first: the mode says little when another user owns the object and can change
    // it.
    if (st.st_uid != getuid()) {
        return "owned by uid " + std::to_string(st.st_uid) + ", not by this user";
    }
    // The mask covers the rights of group and others: 0750 & 077 is 050, a fault, while 0700
    // leaves 0.
    if ((st.st_mode & 077) != 0) {
        return "open to others (mode " + ModeText(st.st_mode) + ")";
    }
    return {};
}

const char* KindName(KeyKind kind) {
    switch (kind) {
        case KeyKind::Compatible:
            return "compatible";
        case KeyKind::Hardened:
            return "hardened";
        case KeyKind::Tpm:
            return "tpm";
        case KeyKind::Unknown:
            break;
    }
    return "an unknown kind";
}

}  // namespace

void CheckUserData(std::vector<DoctorCheck>& out) {
    DoctorCheck folder;
    folder.check = "data folder";
    std::string dir = GetLocalDataFolder();
    struct stat st {};
    // lstat does not follow links, so a link to a folder is judged as a link and reported below as
    // not a folder.
    if (dir.empty() || lstat(dir.c_str(), &st) != 0) {
        folder.status = DoctorStatus::Warning;
        folder.detail = (dir.empty() ? std::string("none") : dir) + " does not exist";
        folder.hint = "Start Zentrel OTP and register this PC.";
        out.push_back(folder);
        // Without the folder there is no config.json to look at, so one finding is enough. The
        // folder faults below do not stop the check of the file.
        return;
    }
    folder.detail = dir + " (mode " + ModeText(st.st_mode) + ")";
    if (!S_ISDIR(st.st_mode)) {
        folder.status = DoctorStatus::Failed;
        folder.detail = dir + " is not a folder";
        folder.hint = "Move it away and start Zentrel OTP again.";
    } else if (const std::string fault = PrivacyFault(st); !fault.empty()) {
        folder.status = DoctorStatus::Failed;
        folder.detail = dir + " is " + fault;
        folder.hint = "Run: chmod 0700 '" + dir + "' (as its owner).";
    }
    out.push_back(folder);

    DoctorCheck config;
    config.check = "config.json";
    const std::string path = GetConfigFilePath();
    if (path.empty() || lstat(path.c_str(), &st) != 0) {
        // A PC that is not registered yet gets a warning, so this finding alone leaves the
        // doctor's exit status at 0.
        config.status = DoctorStatus::Warning;
        config.detail = "no enrolment on this PC";
        config.hint = "Start Zentrel OTP and register this PC.";
        out.push_back(config);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        config.status = DoctorStatus::Failed;
        config.detail = path + " is not a regular file";
        config.hint = "Move it away, start Zentrel OTP and register again.";
        out.push_back(config);
        return;
    }
    if (const std::string fault = PrivacyFault(st); !fault.empty()) {
        config.status = DoctorStatus::Failed;
        config.detail = path + " is " + fault;
        config.hint = "Run: chmod 0600 '" + path + "' (as its owner).";
        out.push_back(config);
        return;
    }
    CParamEx record;
    if (!ReadConfigFile(path, record)) {
        config.status = DoctorStatus::Failed;
        config.detail = path + " is damaged (it does not parse)";
        config.hint =
            "Start Zentrel OTP and register this PC again (the damaged file is then "
            "replaced), or restore it from a backup.";
        out.push_back(config);
        return;
    }
    // A hardened or tpm file holds its one sealed key in its protected slot.
    const std::size_t sealed = record.keySlots.size() + (record.protectedSlot ? 1 : 0);
    // Two keySlots without a protectedSlot give 2, an empty keySlots with a protectedSlot gives 1.
    // A file that parses but has no login or no sealed key is no enrolment.
    if (record.itCode.empty() || sealed == 0) {
        config.status = DoctorStatus::Failed;
        config.detail = path + " holds no enrolment (" + std::to_string(sealed) + " sealed keys)";
        config.hint = "Start Zentrel OTP and register this PC again.";
        out.push_back(config);
        return;
    }
    config.detail = "login " + record.itCode + ", " + std::to_string(sealed) + " sealed key" +
                    (sealed == 1 ? "" : "s") + " (" + KindName(KindOfRecord(record)) + ")";
    out.push_back(config);
}

void CheckKeyProtection(const DeploymentSettings& settings, std::vector<DoctorCheck>& out) {
    // A setting that does not parse counts as Compatible here, so the remaining checks can still
    // run.
    const KeyProtectionPolicy policy =
        ParseKeyProtection(settings.keyProtection).value_or(KeyProtectionPolicy::Compatible);
    CParamEx record;
    const std::string path = GetConfigFilePath();
    // A missing or unreadable file just counts as not enrolled, since CheckUserData reports it.
    // held is then Compatible by default, so it can be Tpm only when there is an enrolment.
    const bool enrolled = !path.empty() && ReadConfigFile(path, record) && !record.itCode.empty();
    const KeyKind held = enrolled ? KindOfRecord(record) : KeyKind::Compatible;

    // The TPM matters where a key is sealed by it or a new PIN may be.
    const bool tpmWanted =
        policy == KeyProtectionPolicy::Tpm || policy == KeyProtectionPolicy::Best;
    bool tpmAnswers = false;
    DoctorCheck tpm;
    tpm.check = "TPM";
    if (tpmWanted || held == KeyKind::Tpm) {
        // Without a TPM, best seals hardened: only a key or a policy that needs it fails.
        const DoctorStatus missing = (held == KeyKind::Tpm || policy == KeyProtectionPolicy::Tpm)
                                         ? DoctorStatus::Failed
                                         : DoctorStatus::Warning;
        TpmLockoutInfo info;
        // An empty device setting becomes TpmUnavailable without a call, and so ends in the last
        // branch below with its own wording for the device.
        const SealStatus answer = settings.tpmDevice.empty()
                                      ? SealStatus::TpmUnavailable
                                      : ReadTpmLockout(settings.tpmDevice, info).status;
        const std::string device = settings.tpmDevice.empty()
                                       ? std::string("no usable tpm-device setting")
                                       : settings.tpmDevice;
        if (answer == SealStatus::Ok) {
            tpmAnswers = true;
            tpm.detail = device + " answers; " + std::to_string(info.failedTries) + " of " +
                         std::to_string(info.maxTries) + " wrong PINs counted";
            // The limit is tested for 0 first, or a TPM reporting 0 of 0 would look locked out.
            if (info.maxTries != 0 && info.failedTries >= info.maxTries) {
                tpm.status = DoctorStatus::Warning;
                tpm.detail += " (locked out)";
                // Whole minutes, rounded past the interval: 600 s gives 600 / 60 + 1 = 11, and 0 s
                // still gives 1.
                tpm.hint = "Wait " + std::to_string(info.intervalSeconds / 60 + 1) +
                           " min for the TPM to forgive a wrong PIN, or ask an administrator to "
                           "reset its lock-out.";
            }
        } else if (answer == SealStatus::TpmNotPermitted) {
            tpm.status = missing;
            tpm.detail = device + " is there, but this user may not open it";
            tpm.hint = "Give this user access to the TPM device (usually the group \"tss\").";
        } else {
            tpm.status = missing;
            tpm.detail = device + " does not answer";
            tpm.hint = missing == DoctorStatus::Failed
                           ? "Turn on the PC's TPM 2.0 (firmware settings) and check tpm-device, "
                             "or set key-protection to hardened."
                           : "Turn on the PC's TPM 2.0 for stronger protection; until then new "
                             "PINs are sealed as hardened.";
        }
    }

    // Worked out after the TPM was asked, because its answer decides which choices remain, yet
    // placed before it in the report.
    DoctorCheck kind;
    kind.check = "key protection";
    kind.detail = "new PINs are sealed as " + settings.keyProtection;
    if (enrolled) {
        kind.detail += "; the key is sealed as " + std::string(KindName(held));
        std::vector<KeyKind> stronger = MigrationChoices(held, false, policy);
        if (!tpmAnswers) {
            // tpmAnswers is also false when the TPM was not asked. Striking the choice keeps the
            // report from announcing a new seal that the TPM could not make.
            std::erase(stronger, KeyKind::Tpm);
        }
        if (held == KeyKind::Unknown) {
            kind.status = DoctorStatus::Failed;
            kind.detail += " (a kind of a newer version, or damaged)";
            kind.hint = "Install the newest Zentrel OTP, or register this PC again.";
        } else if (!stronger.empty()) {
            kind.detail += ", sealed again as " + std::string(KindName(stronger.front())) +
                           " at the next unlock";
        }
    }
    out.push_back(kind);
    // Same condition as for asking the TPM: otherwise an untouched entry would be listed as ok
    // with no detail.
    if (tpmWanted || held == KeyKind::Tpm) {
        out.push_back(tpm);
    }
}

}  // namespace zotp::cli
