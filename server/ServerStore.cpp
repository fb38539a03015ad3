/*
 * Keeps settings, users, captcha sessions and enrolments in one SQLite connection that threads
 * share through m_mutex. Create or Open has to succeed first; each later public call takes the
 * mutex, prepares a Statement, binds it, steps it and copies results out before it is finalised.
 * Adding a captcha and replacing an enrolment take two statements each, so they run inside a
 * transaction. A lookup that fails looks the same to the caller as one that finds nothing.
 */
#include "ServerStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "ServerCrypto.h"

namespace zotp::devserver {

namespace {

// login_key holds the LoginKey form used for matching, login the spelling as given. The captchas
// table has no INTEGER PRIMARY KEY, so SQLite numbers its rows with a hidden rowid, one above the
// largest present; the newest-first queries depend on that.
const char* const kSchema =
    "CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE users(login_key TEXT PRIMARY KEY, login TEXT NOT NULL,"
    " password_hash TEXT NOT NULL, employee_no TEXT);"
    "CREATE TABLE captchas(session_id TEXT PRIMARY KEY, code TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL);"
    "CREATE TABLE enrolments(login_key TEXT NOT NULL, device_id TEXT NOT NULL,"
    " login TEXT NOT NULL, seed TEXT NOT NULL, token_key TEXT NOT NULL,"
    " client_time TEXT NOT NULL, PRIMARY KEY(login_key, device_id));";

// A prepared statement with text and integer binding; finalised on scope exit.
class Statement {
public:
    // A failed prepare leaves m_stmt null. Bind, BindInt, BindNull and Step check for that, so
    // callers test only the chained result.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Texts go to ?1, ?2 and so on in list order, so an integer or NULL parameter has to come
    // after them, as ?3 does in PutCaptcha.
    bool Bind(std::initializer_list<std::string> texts) {
        if (m_stmt == nullptr)
            return false;
        int index = 1;
        for (const std::string& text : texts) {
            // SQLITE_TRANSIENT makes SQLite copy the text at once. The listed strings are
            // temporaries, and in PutUser they are gone before Run steps the statement.
            if (sqlite3_bind_text(m_stmt, index++, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK) {
                return false;
            }
        }
        return true;
    }
    bool BindInt(int index, std::int64_t value) {
        return m_stmt != nullptr && sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK;
    }
    bool BindNull(int index) {
        return m_stmt != nullptr && sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_stmt == nullptr ? SQLITE_MISUSE : sqlite3_step(m_stmt); }
    bool Run() { return Step() == SQLITE_DONE; }
    std::int64_t Int(int column) { return sqlite3_column_int64(m_stmt, column); }
    bool IsNull(int column) { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string Text(int column) {
        // The text is fetched first because that may convert the value; the byte count then
        // belongs to the converted form. SQL NULL becomes an empty string, so FindUser asks IsNull
        // where the difference matters.
        const unsigned char* text = sqlite3_column_text(m_stmt, column);
        int size = sqlite3_column_bytes(m_stmt, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text), size);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The SELECT has to list its columns in the field order of EnrolmentRecord, which is not the
// column order of the table. All five are text, so a swapped pair would go unnoticed.
EnrolmentRecord ReadEnrolment(Statement& stmt) {
    return EnrolmentRecord{stmt.Text(0), stmt.Text(1), stmt.Text(2), stmt.Text(3), stmt.Text(4)};
}

}  // namespace

// Key columns are compared byte for byte, so every read and write by login has to pass through
// here: a raw "abc" would miss the row stored under "ABC".
std::string LoginKey(const std::string& login) {
    return AsciiUpper(login);
}

ServerStore::~ServerStore() {
    sqlite3_close_v2(m_db);
}

bool ServerStore::OpenFile(const std::filesystem::path& file, int flags, std::string& error) {
    // The lock ends with this function. std::mutex is not recursive, so Create and Open take it
    // only after this returns.
    std::lock_guard lock(m_mutex);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &m_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        error = "cannot open database " + file.string();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    return true;
}

bool ServerStore::Create(const std::filesystem::path& file, std::string& error) {
    // Made first with owner-only rights, so the password hashes and token keys are never
    // readable by others, not even for a moment.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create database " + file.string();
        return false;
    }
    ::close(fd);
    if (!OpenFile(file, SQLITE_OPEN_READWRITE, error))
        return false;
    std::lock_guard lock(m_mutex);
    if (!Exec(kSchema)) {
        error = "cannot create the tables";
        return false;
    }
    return true;
}

bool ServerStore::Open(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "no database at " + file.string() + " (run init first)";
        return false;
    }
    if (!OpenFile(file, SQLITE_OPEN_READWRITE, error))
        return false;
    std::lock_guard lock(m_mutex);
    // sqlite3_open_v2 does not read the file's content yet, so a file of another kind is noticed
    // only here. An empty users table still yields one row, holding 0, and passes.
    Statement probe(m_db, "SELECT count(*) FROM users");
    if (probe.Step() != SQLITE_ROW) {
        error = "not a development server database: " + file.string();
        return false;
    }
    return true;
}

bool ServerStore::Exec(const char* sql) {
    return m_db != nullptr && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ServerStore::SetSetting(const std::string& name, const std::string& value) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "INSERT INTO settings(name, value) VALUES(?1, ?2)"
                   " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    return stmt.Bind({name, value}) && stmt.Run();
}

// A name never set, a failed query and a stored empty value all read back as an empty string.
std::string ServerStore::GetSetting(const std::string& name) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db, "SELECT value FROM settings WHERE name = ?1");
    if (!stmt.Bind({name}) || stmt.Step() != SQLITE_ROW)
        return {};
    return stmt.Text(0);
}

bool ServerStore::PutUser(const std::string& login, const std::string& passwordHash,
                          const std::optional<std::string>& employeeNo) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "INSERT INTO users(login_key, login, password_hash, employee_no)"
                   " VALUES(?1, ?2, ?3, ?4) ON CONFLICT(login_key) DO UPDATE SET"
                   " login = excluded.login, password_hash = excluded.password_hash,"
                   " employee_no = excluded.employee_no");
    // A missing employee number is stored as SQL NULL, which FindUser turns back into nullopt; an
    // empty string stays text and comes back as an empty value.
    bool bound = employeeNo ? stmt.Bind({LoginKey(login), login, passwordHash, *employeeNo})
                            : stmt.Bind({LoginKey(login), login, passwordHash}) && stmt.BindNull(4);
    return bound && stmt.Run();
}

std::optional<UserRecord> ServerStore::FindUser(const std::string& login) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "SELECT login, password_hash, employee_no FROM users WHERE login_key = ?1");
    if (!stmt.Bind({LoginKey(login)}) || stmt.Step() != SQLITE_ROW)
        return std::nullopt;
    UserRecord user{stmt.Text(0), stmt.Text(1), std::nullopt};
    if (!stmt.IsNull(2))
        user.employeeNo = stmt.Text(2);
    return user;
}

bool ServerStore::PutCaptcha(const std::string& sessionId, const std::string& code,
                             std::int64_t expiresAt, std::size_t keepAtMost) {
    std::lock_guard lock(m_mutex);
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    Statement add(m_db, "INSERT INTO captchas(session_id, code, expires_at) VALUES(?1, ?2, ?3)");
    // Rows are numbered in the order the sessions were handed out.
    Statement trim(m_db,
                   "DELETE FROM captchas WHERE rowid IN"
                   " (SELECT rowid FROM captchas ORDER BY rowid DESC LIMIT -1 OFFSET ?1)");
    // The new row goes in first, so it counts towards the bound. With 1000 allowed and 1001
    // present, OFFSET 1000 skips the newest 1000 and the oldest is deleted; LIMIT -1 means no
    // limit. A session id already in the table fails the insert, and the rollback leaves the old
    // rows as they were.
    const bool ok = add.Bind({sessionId, code}) && add.BindInt(3, expiresAt) && add.Run() &&
                    trim.BindInt(1, static_cast<std::int64_t>(keepAtMost)) && trim.Run();
    Exec(ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

std::optional<std::string> ServerStore::PeekCaptcha(const std::string& sessionId,
                                                    std::int64_t now) {
    std::lock_guard lock(m_mutex);
    // A session closes at expires_at itself: with 100 stored it is open at 99 and closed at 100.
    // TakeCaptcha and DropExpiredCaptchas draw the line at the same place.
    Statement stmt(m_db, "SELECT code FROM captchas WHERE session_id = ?1 AND expires_at > ?2");
    if (!stmt.Bind({sessionId}) || !stmt.BindInt(2, now) || stmt.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return stmt.Text(0);
}

std::optional<std::string> ServerStore::PeekNewestCaptcha(std::int64_t now) {
    std::lock_guard lock(m_mutex);
    // Rows are numbered in the order the sessions were handed out.
    Statement stmt(m_db,
                   "SELECT code FROM captchas WHERE expires_at > ?1 ORDER BY rowid DESC LIMIT 1");
    if (!stmt.BindInt(1, now) || stmt.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return stmt.Text(0);
}

std::optional<std::string> ServerStore::TakeCaptcha(const std::string& sessionId,
                                                    std::int64_t now) {
    std::lock_guard lock(m_mutex);
    // One statement both consumes and reads, so two answers racing for one session
    // cannot both see it open.
    Statement stmt(m_db, "DELETE FROM captchas WHERE session_id = ?1 RETURNING code, expires_at");
    if (!stmt.Bind({sessionId}) || stmt.Step() != SQLITE_ROW)
        return std::nullopt;
    // The row is deleted even when it had expired, so a late answer uses up the session too.
    if (stmt.Int(1) <= now)
        return std::nullopt;
    return stmt.Text(0);
}

bool ServerStore::DropCaptcha(const std::string& sessionId) {
    std::lock_guard lock(m_mutex);
    // A DELETE that matches nothing still ends in SQLITE_DONE, so an unknown session also gives
    // true.
    Statement stmt(m_db, "DELETE FROM captchas WHERE session_id = ?1");
    return stmt.Bind({sessionId}) && stmt.Run();
}

bool ServerStore::DropExpiredCaptchas(std::int64_t now) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db, "DELETE FROM captchas WHERE expires_at <= ?1");
    return stmt.BindInt(1, now) && stmt.Run();
}

bool ServerStore::PutEnrolment(const EnrolmentRecord& record) {
    std::lock_guard lock(m_mutex);
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    // The delete comes first, since enrolling the same device again would collide with its old row
    // on the primary key. If the insert then fails, the rollback brings the earlier enrolment
    // back.
    Statement drop(m_db, "DELETE FROM enrolments WHERE login_key = ?1");
    Statement add(m_db,
                  "INSERT INTO enrolments(login_key, device_id, login, seed, token_key,"
                  " client_time) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    bool ok = drop.Bind({LoginKey(record.login)}) && drop.Run() &&
              add.Bind({LoginKey(record.login), record.deviceId, record.login, record.seed,
                        record.tokenKey, record.clientTime}) &&
              add.Run();
    Exec(ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

std::optional<EnrolmentRecord> ServerStore::FindEnrolment(const std::string& login,
                                                          const std::string& deviceId) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "SELECT login, device_id, seed, token_key, client_time FROM enrolments"
                   " WHERE login_key = ?1 AND device_id = ?2");
    if (!stmt.Bind({LoginKey(login), deviceId}) || stmt.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReadEnrolment(stmt);
}

std::optional<EnrolmentRecord> ServerStore::FindEnrolmentOfLogin(const std::string& login) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "SELECT login, device_id, seed, token_key, client_time FROM enrolments"
                   " WHERE login_key = ?1");
    // PutEnrolment leaves one row per login, so the first row is the only one and no ORDER BY is
    // needed.
    if (!stmt.Bind({LoginKey(login)}) || stmt.Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadEnrolment(stmt);
}

bool ServerStore::SetClientTime(const std::string& login, const std::string& deviceId,
                                const std::string& clientTime) {
    std::lock_guard lock(m_mutex);
    Statement stmt(
        m_db, "UPDATE enrolments SET client_time = ?3 WHERE login_key = ?1 AND device_id = ?2");
    // An UPDATE that matches nothing also succeeds, so the row count, 0 or 1 under the primary
    // key, tells whether the enrolment exists. sqlite3_changes reports the connection's latest
    // change, so it has to be read before m_mutex is released.
    return stmt.Bind({LoginKey(login), deviceId, clientTime}) && stmt.Run() &&
           sqlite3_changes(m_db) == 1;
}

bool ServerStore::RemoveEnrolment(const std::string& login, const std::string& deviceId) {
    std::lock_guard lock(m_mutex);
    Statement stmt(m_db, "DELETE FROM enrolments WHERE login_key = ?1 AND device_id = ?2");
    return stmt.Bind({LoginKey(login), deviceId}) && stmt.Run() && sqlite3_changes(m_db) == 1;
}

}  // namespace zotp::devserver
