#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/Doctor.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"

namespace zotp::cli {
namespace {

std::string ModeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Empty when the object is this user's and closed to everybody else.
std::string PrivacyFault(const struct stat& st) {
    if (st.st_uid != getuid()) {
        return "owned by uid " + std::to_string(st.st_uid) + ", not by this user";
    }
    if ((st.st_mode & 077) != 0) {
        return "open to others (mode " + ModeText(st.st_mode) + ")";
    }
    return {};
}

}  // namespace

void CheckUserData(std::vector<DoctorCheck>& out) {
    DoctorCheck folder;
    folder.check = "data folder";
    std::string dir = GetLocalDataFolder();
    struct stat st {};
    if (dir.empty() || lstat(dir.c_str(), &st) != 0) {
        folder.status = DoctorStatus::Warning;
        folder.detail = (dir.empty() ? std::string("none") : dir) + " does not exist";
        folder.hint = "Start Zentrel OTP and register this PC.";
        out.push_back(folder);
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
    if (record.itCode.empty() || record.keySlots.empty()) {
        config.status = DoctorStatus::Failed;
        config.detail = path + " holds no enrolment (" + std::to_string(record.keySlots.size()) +
                        " sealed keys)";
        config.hint = "Start Zentrel OTP and register this PC again.";
        out.push_back(config);
        return;
    }
    config.detail = "login " + record.itCode + ", " + std::to_string(record.keySlots.size()) +
                    " sealed key" + (record.keySlots.size() == 1 ? "" : "s");
    out.push_back(config);
}

}  // namespace zotp::cli
