// config.lock in the per-user data folder: one enrolment, set-PIN or change-PIN at a time
// for this user, across the tray program and the command-line companion. Without it two
// writers could each read, decide and write config.json, and the last one would silently
// drop the other's enrolment or PIN.
#pragma once

#include <string>

namespace zotp {

// Holds the lock for its lifetime. Waits while another process holds it. Taken again in
// the same process (a nested operation) it is already held and does not wait.
class ConfigFileLock {
public:
    ConfigFileLock();
    ~ConfigFileLock();
    ConfigFileLock(const ConfigFileLock&) = delete;
    ConfigFileLock& operator=(const ConfigFileLock&) = delete;

    // False when there is no data folder or the lock file cannot be opened as a regular
    // file of this user: the caller must not go on.
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

// Full path of config.lock (empty when there is no data folder).
std::string GetConfigLockPath();

// True when the per-user data folder exists (it is created if missing) and a file can
// be created in it: checked before anything is asked of the server that cannot be undone.
bool CanWriteLocalDataFolder();

}  // namespace zotp
