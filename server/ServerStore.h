// The development server's database: users, captcha sessions, enrolments and the announced
// version. Every statement is prepared and bound; nothing from a request is spliced into SQL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace zotp::devserver {

struct UserRecord {
    std::string login;  // as added
    std::string passwordHash;
    std::optional<std::string> employeeNo;  // none: the user has no employee number
};

struct EnrolmentRecord {
    std::string login;  // as sent at enrolment
    std::string deviceId;
    std::string seed;
    std::string tokenKey;
    std::string clientTime;  // last reported, milliseconds text
};

// Logins are matched without regard to ASCII letter case: the client upper-cases the login
// (a-z only) before deriving the token key, so "abc" and "ABC" are one account. Rows are keyed
// by that upper-cased form, which SQLite's own NOCASE would also give for ASCII, but an
// explicit key keeps the rule in one visible place.
std::string LoginKey(const std::string& login);

class ServerStore {
public:
    ServerStore() = default;
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    // Creates a new database file (0600); fails if it exists.
    bool Create(const std::filesystem::path& file, std::string& error);
    // Opens an existing database file.
    bool Open(const std::filesystem::path& file, std::string& error);

    bool SetSetting(const std::string& name, const std::string& value);
    std::string GetSetting(const std::string& name);

    // Adds a user or replaces the password and employee number of an existing one.
    bool PutUser(const std::string& login, const std::string& passwordHash,
                 const std::optional<std::string>& employeeNo);
    std::optional<UserRecord> FindUser(const std::string& login);

    // Open captcha sessions are bounded: a new one beyond keepAtMost drops the oldest, so a
    // client asking for captchas in a loop cannot grow the database.
    static constexpr std::size_t kMaxOpenCaptchas = 1000;
    bool PutCaptcha(const std::string& sessionId, const std::string& code, std::int64_t expiresAt,
                    std::size_t keepAtMost = kMaxOpenCaptchas);
    // The code of an open session (not expired at now), without consuming it.
    std::optional<std::string> PeekCaptcha(const std::string& sessionId, std::int64_t now);
    // The code of the newest session still open at now.
    std::optional<std::string> PeekNewestCaptcha(std::int64_t now);
    // Removes the session and returns its code when it was still open at now.
    std::optional<std::string> TakeCaptcha(const std::string& sessionId, std::int64_t now);
    bool DropCaptcha(const std::string& sessionId);
    bool DropExpiredCaptchas(std::int64_t now);

    // Stores the enrolment; the login's earlier enrolments are replaced, since one
    // employee holds one soft token.
    bool PutEnrolment(const EnrolmentRecord& record);
    std::optional<EnrolmentRecord> FindEnrolment(const std::string& login,
                                                 const std::string& deviceId);
    std::optional<EnrolmentRecord> FindEnrolmentOfLogin(const std::string& login);
    // False when there is no such enrolment.
    bool SetClientTime(const std::string& login, const std::string& deviceId,
                       const std::string& clientTime);
    bool RemoveEnrolment(const std::string& login, const std::string& deviceId);

private:
    bool OpenFile(const std::filesystem::path& file, int flags, std::string& error);
    bool Exec(const char* sql);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

}  // namespace zotp::devserver
