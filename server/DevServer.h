// The development OTP server: a real HTTPS server on loopback that speaks the company
// server's wire format, so the program can be run, demonstrated and tested on one machine.
// It computes every value the client checks (captcha check value, token key, key check
// value, one-time passwords) with OpenSSL on its own, so it serves as an independent oracle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RequestLimits.h"

namespace zotp::devserver {

// UTC seconds since 1970; the server's clock (captcha expiry, code checks, the Date of
// every answer).
using ServerClock = std::function<std::int64_t()>;

struct DevServerOptions {
    std::filesystem::path dataDir;  // made by InitDataFolder when it does not exist yet
    std::string bindAddress = "127.0.0.1";
    int port = 0;           // 0: an ephemeral port, see Port()
    std::string clientKey;  // empty: ZOTP_CLIENT_KEY, else the build's client key
    ServerClock clock;      // empty: the system clock
    int captchaLifetimeSeconds = 300;
    bool logRequests = true;  // one line per request on stderr (path, codes)
    // The JPEG bytes of a captcha showing digits; empty: the server's own drawing. Tests
    // use it to hand the client pictures of other sizes, or damaged ones.
    std::function<std::string(const std::string& digits)> captchaPicture;
    // What one client may hold of the server (request time and size, connections).
    ConnectionLimits limits;
};

// One request as it arrived, for tests that check what the client sent.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;  // raw, still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> fields;  // decoded, in the order sent
};

// How many distinct paths keep their last request: clients choose the paths (any download
// name is one), so an unbounded record would grow with every new name.
inline constexpr std::size_t kMaxRecordedPaths = 64;

class OtpService;
class ServerStore;

class DevServer {
public:
    explicit DevServer(DevServerOptions options);
    ~DevServer();  // stops the server
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Creates DIR (0700) with its own CA (ca.pem), a server certificate for localhost,
    // 127.0.0.1 and ::1 signed by it (keys 0600), a code-signing CA (codesign-ca.pem) with
    // its signing certificate, and the database. Refuses a folder that
    // already holds a database. error gets a reason on failure (never a secret).
    static bool InitDataFolder(const std::filesystem::path& dir, std::string& error);

    // Opens the data folder (initialising it first when it does not exist), binds, and
    // serves on a thread of its own. Returns once the server accepts connections.
    bool Start();
    // Stops serving and joins the thread; safe to call more than once.
    void Stop();

    bool IsRunning() const;
    int Port() const;                         // the bound port, 0 before Start
    std::filesystem::path CaPemPath() const;  // dataDir / "ca.pem"
    std::string ErrorText() const;            // why Start or a hook failed

    void SetClock(ServerClock clock);

    // Test hooks.
    bool AddUser(const std::string& login, const std::string& password,
                 const std::string& employeeNo);
    // A download address that starts with "/" is answered as https://HOST/..., with the
    // host and port the client asked for, so it follows whatever port the server runs on.
    bool Announce(const std::string& version, const std::string& downloadUrl);
    // Signs the installer file for version with the folder's code-signing key (made first
    // when an older folder has none), stores the signed file for download over HTTPS and
    // announces version with its address. urlPath gets the path of the download.
    bool PublishInstaller(const std::filesystem::path& file, const std::string& version,
                          std::string& urlPath);
    // Only signs: writes the signed file for version to out (0644).
    bool SignInstallerFile(const std::filesystem::path& file, const std::string& version,
                           const std::filesystem::path& out);
    // The code-signing root the program must trust (its ZOTP_SIGNING_ANCHOR).
    std::filesystem::path CodeSigningCaPath() const;
    // The digits of an open captcha session, empty when none is open.
    std::string CaptchaAnswer(const std::string& sessionId) const;
    // The digits of the newest open captcha session, empty when none is open.
    std::string NewestCaptchaAnswer() const;
    // The token key (32 upper-case hex digits) of the enrolment (login, device id), or empty.
    std::string TokenKey(const std::string& login, const std::string& deviceId) const;
    // The token seed handed out for the enrolment (login, device id), or empty.
    std::string TokenSeed(const std::string& login, const std::string& deviceId) const;
    // The last client time (milliseconds text) reported for the enrolment, or empty.
    std::string LastClientTime(const std::string& login, const std::string& deviceId) const;
    // Checks a six-digit code against the login's enrolment at steps -1, 0 and +1.
    bool VerifyCode(const std::string& login, const std::string& code,
                    std::int64_t utcSeconds) const;
    // Gives the login's enrolment a new seed: the PC's device check then finds a mismatch.
    bool MakeEnrolmentStale(const std::string& login);
    // Whether the data folder was made by InitDataFolder for development use.
    bool IsDevelopmentData() const;
    // The last request seen on a path (for example "/otp/pcotp/pcotp!cancelPC64.action"),
    // kept for the kMaxRecordedPaths paths most recently asked for.
    std::optional<RecordedRequest> LastRequest(const std::string& path) const;
    std::vector<std::pair<std::string, std::string>> LastFields(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zotp::devserver
