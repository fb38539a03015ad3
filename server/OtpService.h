// The six operations of the OTP server, from decoded form fields to the answer's members,
// independent of HTTP. Return codes: "0" success, "1" unknown user, "2" wrong password,
// "3" wrong captcha, "4" captcha expired or unknown session, "5" employee number missing or
// wrong, "6" unknown device, "8" incomplete request. "7" is never given.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zotp::devserver {

class ServerStore;

inline constexpr char kVersionPath[] = "/otp/pcotp/pcotp!checkPC64Version.action";
inline constexpr char kCaptchaPath[] = "/otp/pcotp/pcotp!getPC64Captcha.action";
inline constexpr char kVerifyUserPath[] = "/otp/pcotp/pcotp!verifyPC64User.action";
inline constexpr char kDeviceIdPath[] = "/otp/pcotp/pcotp!getPC64DeviceId.action";
inline constexpr char kSyncTimePath[] = "/otp/pcotp/pcotp!syncTimePC64.action";
inline constexpr char kCancelPath[] = "/otp/pcotp/pcotp!cancelPC64.action";

inline constexpr char kCodeOk[] = "0";
inline constexpr char kCodeUnknownUser[] = "1";
inline constexpr char kCodeWrongPassword[] = "2";
inline constexpr char kCodeWrongCaptcha[] = "3";
inline constexpr char kCodeCaptchaExpired[] = "4";
inline constexpr char kCodeEmployeeNo[] = "5";
inline constexpr char kCodeUnknownDevice[] = "6";
inline constexpr char kCodeIncomplete[] = "8";

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct ServiceAnswer {
    int httpStatus = 200;  // 500 when the server itself failed (no answer members then)
    std::string returnCode;
    std::string returnMessage;
    std::string errnum;
};

class OtpService {
public:
    OtpService(ServerStore& store, std::string clientKey, std::function<std::int64_t()> clock,
               int captchaLifetimeSeconds);

    ServiceAnswer CheckVersion();
    ServiceAnswer GetCaptcha(const FormFields& fields);
    ServiceAnswer VerifyUser(const FormFields& fields);
    ServiceAnswer GetDeviceId(const FormFields& fields);
    ServiceAnswer SyncTime(const FormFields& fields);
    ServiceAnswer Cancel(const FormFields& fields);

    // An empty employee number means the user has none.
    bool AddUser(const std::string& login, const std::string& password,
                 const std::string& employeeNo);
    bool Announce(const std::string& version, const std::string& downloadUrl);
    bool VerifyCode(const std::string& login, const std::string& code, std::int64_t utcSeconds);
    // Gives the login's enrolment a new seed, so the PC's key no longer matches the server's;
    // false when the login has no enrolment.
    bool MakeEnrolmentStale(const std::string& login);

    void SetClock(std::function<std::int64_t()> clock);
    // Replaces the drawing of the captcha pictures (JPEG bytes of the digits).
    void SetCaptchaPicture(std::function<std::string(const std::string& digits)> picture);
    std::int64_t Now();

private:
    ServerStore& m_store;
    const std::string m_clientKey;
    const int m_captchaLifetime;
    std::mutex m_clockMutex;
    std::function<std::int64_t()> m_clock;
    std::function<std::string(const std::string&)> m_captchaPicture;
};

// The fields of a form body (application/x-www-form-urlencoded), decoded, in the order
// sent: "+" is a space and "%XY" a byte; a malformed escape stays as it is.
FormFields ParseForm(const std::string& body);

// The value of the first field of that name, or nullptr when it was not sent.
const std::string* FindField(const FormFields& fields, const std::string& name);

}  // namespace zotp::devserver
