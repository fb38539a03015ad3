/*
 * Answers the OTP client's requests: an operation that takes fields first checks that they were
 * sent, then works on ServerStore and returns a ServiceAnswer. Enrolling starts with GetCaptcha,
 * which stores a digit code under a new session id. VerifyUser takes that code back, checks
 * captcha, password and employee number, and stores an enrolment with a fresh seed and the key
 * derived from it. GetDeviceId, SyncTime, Cancel and VerifyCode then work on that enrolment.
 * Between calls the state lives in the store; the object itself holds only its settings, the clock
 * and the picture function.
 */
#include "OtpService.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>

#include "CaptchaPicture.h"
#include "ServerCrypto.h"
#include "ServerStore.h"

namespace zotp::devserver {

namespace {

// Announce writes these two settings and CheckVersion reads them, so both must go on using the
// same names.
constexpr char kVersionSetting[] = "announced_version";
constexpr char kUrlSetting[] = "download_url";
constexpr std::size_t kSeedBytes = 16;
constexpr std::size_t kSessionBytes = 16;
constexpr std::size_t kCaptchaDigits = 4;

// A refusal is still HTTP 200: the reason travels in the return code and errnum stays empty.
// Status 500 is kept for ServerFault.
ServiceAnswer Refuse(const char* code, const char* message) {
    return {200, code, message, ""};
}

ServiceAnswer Success(std::string message, std::string errnum) {
    return {200, kCodeOk, std::move(message), std::move(errnum)};
}

ServiceAnswer ServerFault() {
    return {500, "", "", ""};
}

// True when every named field was sent (an empty value still counts as sent).
bool HasAll(const FormFields& fields, std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(),
                       [&](const char* name) { return FindField(fields, name) != nullptr; });
}

// An unsent field reads as empty here, so callers that must tell the two apart call HasAll first.
std::string Field(const FormFields& fields, const char* name) {
    const std::string* value = FindField(fields, name);
    return value == nullptr ? std::string() : *value;
}

// Empty text is ruled out explicitly because all_of is true for an empty range. Signs, spaces and
// points fail too.
bool IsDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// CRYPTO_memcmp takes the same time wherever the texts differ but needs equal lengths, so the
// sizes are compared first. Letter case counts.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The pointer leads into fields, so it is valid only while that vector lives unchanged.
const std::string* FindField(const FormFields& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

OtpService::OtpService(ServerStore& store, std::string clientKey,
                       std::function<std::int64_t()> clock, int captchaLifetimeSeconds)
    : m_store(store),
      m_clientKey(std::move(clientKey)),
      m_captchaLifetime(captchaLifetimeSeconds),
      m_clock(std::move(clock)) {}

void OtpService::SetClock(std::function<std::int64_t()> clock) {
    std::lock_guard lock(m_clockMutex);
    m_clock = std::move(clock);
}

// m_clockMutex does not cover this function, so set it before GetCaptcha can run on another
// thread.
void OtpService::SetCaptchaPicture(std::function<std::string(const std::string&)> picture) {
    m_captchaPicture = std::move(picture);
}

// The clock runs with m_clockMutex held, so it must not call Now or SetClock itself: the mutex is
// not recursive. An empty function falls back to the system clock.
std::int64_t OtpService::Now() {
    std::lock_guard lock(m_clockMutex);
    return m_clock ? m_clock() : SystemSeconds();
}

// The version travels in the message and the download URL in errnum.
ServiceAnswer OtpService::CheckVersion() {
    return Success(m_store.GetSetting(kVersionSetting), m_store.GetSetting(kUrlSetting));
}

// An empty sessionId means there is no earlier captcha to drop, but the field must still be sent.
// On success the message holds the picture in Base64 and errnum the new session id, which
// VerifyUser needs.
ServiceAnswer OtpService::GetCaptcha(const FormFields& fields) {
    const std::string* previous = FindField(fields, "sessionId");
    if (previous == nullptr)
        return Refuse(kCodeIncomplete, "incomplete request");
    const std::int64_t now = Now();
    m_store.DropExpiredCaptchas(now);
    // Only the newest captcha of a client can be answered.
    if (!previous->empty())
        m_store.DropCaptcha(*previous);

    std::string sessionId = RandomHex(kSessionBytes);
    std::string code = RandomDigits(kCaptchaDigits);
    // A failed RandomDigits gives an empty code; it is turned into an empty picture here so that
    // the check below ends in ServerFault.
    std::string jpeg = code.empty()       ? std::string()
                       : m_captchaPicture ? m_captchaPicture(code)
                                          : MakeCaptchaJpeg(code);
    // The expiry is an absolute time: with now at 1000 and a lifetime of 120, the captcha is
    // stored with 1120.
    if (sessionId.empty() || jpeg.empty() ||
        !m_store.PutCaptcha(sessionId, code, now + m_captchaLifetime)) {
        return ServerFault();
    }
    return Success(Base64Encode(jpeg), sessionId);
}

// The first check that fails decides the return code, and no enrolment is written until all have
// passed.
ServiceAnswer OtpService::VerifyUser(const FormFields& fields) {
    if (!HasAll(fields, {"appId", "username", "password", "clienttime", "deviceid", "captchaCode",
                         "captchaMAC", "employeeNo", "sessionId"})) {
        return Refuse(kCodeIncomplete, "incomplete request");
    }
    const std::string login = Field(fields, "username");
    const std::string deviceId = Field(fields, "deviceid");
    if (login.empty() || deviceId.empty())
        return Refuse(kCodeIncomplete, "incomplete request");

    // The captcha comes first and is consumed by any answer, right or wrong, so logins and
    // passwords cannot be tried without solving a new picture each time.
    const std::string sessionId = Field(fields, "sessionId");
    std::optional<std::string> code = m_store.TakeCaptcha(sessionId, Now());
    if (!code)
        return Refuse(kCodeCaptchaExpired, "captcha expired");
    const std::string typed = Field(fields, "captchaCode");
    const std::string mac = Field(fields, "captchaMAC");
    // The MAC is computed over the typed code with the session id and client key. CaptchaMac gives
    // uppercase hex and SameText is case-sensitive, so a lowercase MAC is refused.
    if (!SameText(typed, *code) || !SameText(mac, CaptchaMac(m_clientKey, sessionId, typed))) {
        return Refuse(kCodeWrongCaptcha, "wrong captcha");
    }

    std::optional<UserRecord> user = m_store.FindUser(login);
    if (!user)
        return Refuse(kCodeUnknownUser, "unknown user");
    if (!CheckPassword(Field(fields, "password"), user->passwordHash)) {
        return Refuse(kCodeWrongPassword, "wrong password");
    }
    // A user without a number compares as empty text, so the client must then send an empty
    // employeeNo; anything else is refused.
    if (Field(fields, "employeeNo") != user->employeeNo.value_or("")) {
        return Refuse(kCodeEmployeeNo, "employee number");
    }

    std::string seed = RandomHex(kSeedBytes);
    EnrolmentRecord record{login, deviceId, seed, DeriveTokenKey(login, deviceId, seed),
                           Field(fields, "clienttime")};
    // An empty seed means RandomHex failed; the record built from it is dropped instead of stored.
    if (seed.empty() || !m_store.PutEnrolment(record))
        return ServerFault();
    // The answer carries the seed, not the key: the PC has to derive the key from the same login,
    // device id and seed.
    return Success(seed, "");
}

// dversion must be sent, but its value is not used.
ServiceAnswer OtpService::GetDeviceId(const FormFields& fields) {
    if (!HasAll(fields, {"username", "dversion", "deviceid"})) {
        return Refuse(kCodeIncomplete, "incomplete request");
    }
    const std::string login = Field(fields, "username");
    if (login.empty())
        return Refuse(kCodeIncomplete, "incomplete request");
    if (!m_store.FindUser(login))
        return Refuse(kCodeUnknownUser, "unknown user");
    std::optional<EnrolmentRecord> enrolment =
        m_store.FindEnrolment(login, Field(fields, "deviceid"));
    if (!enrolment)
        return Refuse(kCodeUnknownDevice, "unknown device");
    // The short check value lets the PC compare its key with the server's without the key being
    // sent.
    return Success(KeyCheckValue(enrolment->tokenKey), "");
}

// Stores the client's time as the text received. VerifyCode does not use it; it works from the
// seconds its caller passes.
ServiceAnswer OtpService::SyncTime(const FormFields& fields) {
    if (!HasAll(fields, {"username", "deviceid", "clienttime"})) {
        return Refuse(kCodeIncomplete, "incomplete request");
    }
    const std::string login = Field(fields, "username");
    const std::string clientTime = Field(fields, "clienttime");
    if (login.empty() || !IsDecimal(clientTime)) {
        return Refuse(kCodeIncomplete, "incomplete request");
    }
    if (!m_store.FindUser(login))
        return Refuse(kCodeUnknownUser, "unknown user");
    if (!m_store.SetClientTime(login, Field(fields, "deviceid"), clientTime)) {
        return Refuse(kCodeUnknownDevice, "unknown device");
    }
    return Success("", "");
}

ServiceAnswer OtpService::Cancel(const FormFields& fields) {
    if (!HasAll(fields, {"appId", "deviceid", "username"})) {
        return Refuse(kCodeIncomplete, "incomplete request");
    }
    const std::string login = Field(fields, "username");
    if (login.empty())
        return Refuse(kCodeIncomplete, "incomplete request");
    if (!m_store.FindUser(login))
        return Refuse(kCodeUnknownUser, "unknown user");
    // Cancelling is idempotent: an enrolment that is already gone (replaced by a newer
    // one, or the data reset) counts as cancelled, so the PC can still register again.
    m_store.RemoveEnrolment(login, Field(fields, "deviceid"));
    return Success("", "");
}

bool OtpService::AddUser(const std::string& login, const std::string& password,
                         const std::string& employeeNo) {
    if (login.empty())
        return false;
    // An empty hash means hashing failed, and then no user is written.
    std::string hash = HashPassword(password);
    if (hash.empty())
        return false;
    std::optional<std::string> number;
    if (!employeeNo.empty())
        number = employeeNo;
    return m_store.PutUser(login, hash, number);
}

// The URL is written only after the version has been stored.
bool OtpService::Announce(const std::string& version, const std::string& downloadUrl) {
    return m_store.SetSetting(kVersionSetting, version) &&
           m_store.SetSetting(kUrlSetting, downloadUrl);
}

bool OtpService::MakeEnrolmentStale(const std::string& login) {
    std::optional<EnrolmentRecord> enrolment = m_store.FindEnrolmentOfLogin(login);
    if (!enrolment)
        return false;
    std::string seed = RandomHex(kSeedBytes);
    if (seed.empty())
        return false;
    // Seed and key must change together, since the key is derived from the seed. Login and device
    // id stay as they were.
    enrolment->seed = seed;
    enrolment->tokenKey = DeriveTokenKey(enrolment->login, enrolment->deviceId, seed);
    return m_store.PutEnrolment(*enrolment);
}

bool OtpService::VerifyCode(const std::string& login, const std::string& code,
                            std::int64_t utcSeconds) {
    std::optional<EnrolmentRecord> enrolment = m_store.FindEnrolmentOfLogin(login);
    return enrolment && TotpAccepts(enrolment->tokenKey, code, utcSeconds);
}

}  // namespace zotp::devserver
