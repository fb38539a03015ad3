/*
 * Turns each operation of the OTP server into one request and one text for the user. An operation
 * builds its form fields, sends them through Exchange, then takes m_lock so that Outcome can
 * record the answer and pick the text. Shared state is copied into the body under m_lock, which is
 * released before the wait for the server and taken again afterwards. The captcha and registration
 * calls also hold m_sessionLock throughout, taken before m_lock; new code must keep that order or
 * two threads can block each other. Answers are parsed into locals first, so an unreadable one
 * never disturbs the last result.
 */
#include "net/HttpUtil.h"

#include <memory>
#include <sstream>

#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "deploy/DeploymentSettings.h"
#include "i18n/Language.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/DeviceId.h"
#include "storage/JsonText.h"
#include "storage/ParamEx.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

const char kPathVersion[] = "/otp/pcotp/pcotp!checkPC64Version.action";
const char kPathCaptcha[] = "/otp/pcotp/pcotp!getPC64Captcha.action";
const char kPathVerify[] = "/otp/pcotp/pcotp!verifyPC64User.action";
const char kPathDeviceId[] = "/otp/pcotp/pcotp!getPC64DeviceId.action";
const char kPathSyncTime[] = "/otp/pcotp/pcotp!syncTimePC64.action";
const char kPathCancel[] = "/otp/pcotp/pcotp!cancelPC64.action";
const char kFormType[] = "application/x-www-form-urlencoded";

// A member read as text: missing or null is empty, strings and booleans read as
// themselves; anything else cannot be read.
bool MemberText(const Json::Value& root, const char* name, std::string& text) {
    // The lookup on a const value yields null for a missing name and adds nothing, but root must
    // be an object, which ReadAnswer checks first. A number is refused: {"return_code":0} makes
    // the whole answer unreadable, while {"return_code":"0"} is a success.
    const Json::Value& member = root[name];
    if (member.isNull()) {
        text.clear();
        return true;
    }
    if (member.isString()) {
        text = member.asString();
        return true;
    }
    if (member.isBool()) {
        text = member.asBool() ? "true" : "false";
        return true;
    }
    return false;
}

// Fields must arrive already encoded, as MakeParam leaves them, because an '&' inside a value
// would split it here.
std::string JoinFields(std::initializer_list<std::string> fields) {
    std::string body;
    for (const std::string& field : fields) {
        if (!body.empty()) {
            body += '&';
        }
        body += field;
    }
    return body;
}

// Every code but the first two gets the last name, 0 included, so Outcome calls this only after
// success has returned.
const char* CodeName(int code) {
    switch (code) {
        case HttpUtil::ERR_NET_CONNECT:
            return "ERR_NET_CONNECT";
        case HttpUtil::ERR_NET_PRASE:
            return "ERR_NET_PRASE";
        default:
            return "ERR_NET_RETURN";
    }
}

}  // namespace

HttpUtil::HttpUtil(const HttpSettings& settings, std::string clientKey)
    : m_client(std::make_unique<HttpTransport>(settings)), m_clientKey(std::move(clientKey)) {}

HttpUtil::~HttpUtil() = default;

// Works on bytes, not characters, and keeps only ASCII letters, digits and the dot. "a b-1"
// becomes "a%20b%2D1", and a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9". The loop
// variable is unsigned because a negative char would index outside kHex.
std::string HttpUtil::UrlEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three output characters per input byte is the worst case, so the string does not grow again.
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Only the value is encoded; the key goes in as given and must need no escaping.
std::string HttpUtil::MakeParam(const std::string& key, const std::string& value) {
    return key + "=" + UrlEncode(value);
}

// Parsing happens before the lock is taken, so m_lock covers only the move.
int HttpUtil::praseResJson(const std::string& body) {
    CResult next;
    if (ReadAnswer(body, next) != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_result = std::move(next);
    return 0;
}

// `into` is assigned only after every member has been read, so it is unchanged on -1. An empty
// object counts as readable: its return code is empty, which Exchange then reports as
// ERR_NET_RETURN.
int HttpUtil::ReadAnswer(const std::string& body, CResult& into) {
    Json::Value root;
    if (!ParseJsonText(body, root)) {
        return -1;
    }
    // Only an object has members; any other document is as unreadable as bad text.
    if (!root.isObject()) {
        return -1;
    }
    CResult next;
    if (!MemberText(root, "return_code", next.returnCode) ||
        !MemberText(root, "errnum", next.errNum) ||
        !MemberText(root, "return_message", next.returnMessage)) {
        return -1;
    }
    TraceLog("praseResJson = " + next.returnCode);
    next.data = root["data"];
    // Only containers have a count: [1,2,3] gives 3, an object gives its number of members, and a
    // single text or null gives 0.
    next.dataCount =
        (next.data.isArray() || next.data.isObject()) ? static_cast<int>(next.data.size()) : 0;
    into = std::move(next);
    return 0;
}

std::u16string HttpUtil::ResultText(int code) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return TextFor(code, m_result);
}

// Takes no lock, since Outcome calls it with m_lock held and a std::mutex cannot be locked twice
// by one thread. A return code "7" looks up "err_7"; when that text is empty, the general
// unknown-error text is used.
std::u16string HttpUtil::TextFor(int code, const CResult& answer) {
    std::u16string text;
    if (code == ERR_NET_CONNECT) {
        text = GetLanguageText("err_netConnect");
    } else if (code == ERR_NET_PRASE) {
        text = GetLanguageText("err_netPrase");
    } else if (code == ERR_NET_RETURN) {
        text = GetLanguageText("err_" + answer.returnCode);
    }
    if (text.empty()) {
        text = GetLanguageText("err_netUnknown");
    }
    return text;
}

int HttpUtil::Exchange(const char* name, const char* path, const std::string* body, CResult& answer,
                       std::string* date) {
    HttpAnswer reply;
    const bool answered = body == nullptr ? m_client->Get(path, reply)
                                          : m_client->Post(path, *body, kFormType, reply);
    TraceLog(std::string(name) + " post over");
    if (!answered || reply.status != 200) {
        return ERR_NET_CONNECT;
    }
    // Set before the body is read, so the date may be filled although the call then fails.
    if (date != nullptr) {
        *date = reply.date;
    }
    if (ReadAnswer(reply.body, answer) != 0) {
        return ERR_NET_PRASE;
    }
    // Compared as text, so "00", "false" and an empty code are all refusals. The answer stays
    // filled, because Outcome needs its return code for the message.
    if (answer.returnCode != "0") {
        return ERR_NET_RETURN;
    }
    return 0;
}

// The answer is stored before TextFor reads m_result, so a refusal is explained by its own return
// code and not by an earlier one.
std::u16string HttpUtil::Outcome(const char* name, int code, const CResult& answer) {
    // A readable answer becomes the last one, whatever its return code.
    if (code == 0 || code == ERR_NET_RETURN) {
        m_result = answer;
    }
    if (code == 0) {
        return u"OK";
    }
    TraceLog(std::string(name) + " " + CodeName(code));
    return TextFor(code, m_result);
}

std::u16string HttpUtil::GetVersion(std::string& newestVersion, std::string& downloadUrl) {
    TraceLog("GetVersion start");
    CResult answer;
    const int code = Exchange("GetVersion", kPathVersion, nullptr, answer);
    std::lock_guard<std::mutex> hold(m_lock);
    if (code == 0) {
        // For this operation return_message carries the version and errnum the download address.
        newestVersion = answer.returnMessage;
        downloadUrl = answer.errNum;
    }
    return Outcome("GetVersion", code, answer);
}

std::u16string HttpUtil::GetCaptcha(std::string& pictureBase64) {
    std::lock_guard<std::mutex> session(m_sessionLock);
    TraceLog("GetCaptcha start");
    std::string body;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        body = MakeParam("sessionId", m_sessionId);
    }
    CResult answer;
    const int code = Exchange("GetCaptcha", kPathCaptcha, &body, answer);
    std::lock_guard<std::mutex> hold(m_lock);
    if (code == 0) {
        // The answer's errnum is the session identifier for the next captcha or registration
        // request. Before the first success it is empty, and the request carries "sessionId=".
        m_sessionId = answer.errNum;
        pictureBase64 = answer.returnMessage;
    }
    return Outcome("GetCaptcha", code, answer);
}

std::u16string HttpUtil::verifyPC64User(const std::string& login, const std::string& password,
                                        const std::string& employeeNo,
                                        const std::string& captchaCode) {
    std::lock_guard<std::mutex> session(m_sessionLock);
    TraceLog("verifyPC64User start");
    const std::string deviceId = NewDeviceId();
    std::string body;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        CurrentCredential.itCode = login;
        CurrentCredential.deviceId = deviceId;
        // The digest covers client key, session identifier and typed code, in that order. The
        // identifier is read under the same lock hold as the sessionId field below, so both match.
        const std::string captchaMac = Md5Hex8(m_clientKey + m_sessionId + captchaCode);
        body = JoinFields({
            MakeParam("appId", m_appId),
            MakeParam("username", login),
            MakeParam("password", password),
            MakeParam("clienttime", WideToUtf8(NowMillisText())),
            MakeParam("deviceid", deviceId),
            MakeParam("captchaCode", captchaCode),
            MakeParam("captchaMAC", captchaMac),
            MakeParam("employeeNo", employeeNo),
            MakeParam("sessionId", m_sessionId),
        });
    }
    CResult answer;
    const int code = Exchange("verifyPC64User", kPathVerify, &body, answer);
    std::lock_guard<std::mutex> hold(m_lock);
    if (code == 0) {
        // The key is derived from the local login and device identifier, exactly as sent, since
        // CurrentCredential could have changed while m_lock was free. Both are written again for
        // the same reason, so key and identity belong together.
        CurrentCredential.SetOpenKey(Sha1Hex32(login, deviceId, answer.returnMessage));
        CurrentCredential.deviceId = deviceId;
        CurrentCredential.itCode = login;
    }
    return Outcome("verifyPC64User", code, answer);
}

std::u16string HttpUtil::GetDeviceID(std::string& serverKeyCheck, std::string* serverDate) {
    TraceLog("GetDeviceID start");
    std::string body;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        body = JoinFields({
            MakeParam("username", CurrentCredential.itCode),
            MakeParam("dversion", "PC" + GetOwnFileVersion()),
            MakeParam("deviceid", CurrentCredential.deviceId),
        });
    }
    CResult answer;
    // A local takes the date first, so the caller's string is touched only on success.
    std::string date;
    const int code = Exchange("GetDeviceID", kPathDeviceId, &body, answer, &date);
    std::lock_guard<std::mutex> hold(m_lock);
    if (code == 0) {
        serverKeyCheck = answer.returnMessage;
        if (serverDate != nullptr) {
            *serverDate = date;
        }
    }
    return Outcome("GetDeviceID", code, answer);
}

std::u16string HttpUtil::SyncTime() {
    TraceLog("SyncTime start");
    std::string body;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        body = JoinFields({
            MakeParam("username", CurrentCredential.itCode),
            MakeParam("deviceid", CurrentCredential.deviceId),
            MakeParam("clienttime", WideToUtf8(NowMillisText())),
        });
    }
    CResult answer;
    const int code = Exchange("SyncTime", kPathSyncTime, &body, answer);
    std::lock_guard<std::mutex> hold(m_lock);
    return Outcome("SyncTime", code, answer);
}

// The identity comes from the record loaded here, not from CurrentCredential, so building the body
// needs no m_lock.
std::u16string HttpUtil::cancelUser() {
    TraceLog("cancelUser start");
    CParamEx record;
    record.LoadConfig();
    const std::string body = JoinFields({
        MakeParam("appId", m_appId),
        MakeParam("deviceid", record.deviceId),
        MakeParam("username", record.itCode),
    });
    CResult answer;
    const int code = Exchange("cancelUser", kPathCancel, &body, answer);
    std::lock_guard<std::mutex> hold(m_lock);
    return Outcome("cancelUser", code, answer);
}

// Another thread's operation may replace the answer between a call and this copy, so it need not
// belong to the caller's own request.
HttpUtil::CResult HttpUtil::LastResult() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_result;
}

std::string HttpUtil::SessionId() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessionId;
}

// The connect and read timeouts and the answer cap keep their defaults of 300 s, 15 s and 256 KiB;
// the deployment's deadline still bounds the whole request.
HttpSettings HttpSettingsFrom(const DeploymentSettings& deployment) {
    HttpSettings settings;
    settings.host = deployment.serverHost;
    settings.port = deployment.serverPort;
    settings.trustAnchorPem = deployment.trustAnchorPem;
    settings.deadlineSec = deployment.requestDeadlineSec;
    return settings;
}

// Initialisation of the local static runs once even if several threads arrive together, and the
// settings are read only then.
HttpUtil& GetHttpUtil() {
    // Never destroyed: a worker still waiting for the server when the program quits must
    // not find its client gone.
    static HttpUtil* instance =
        new HttpUtil(HttpSettingsFrom(GetDeploymentSettings()), GetDeploymentSettings().clientKey);
    return *instance;
}

}  // namespace zotp
