#include "net/HttpUtil.h"

#include <memory>
#include <sstream>

#include "app/DeploymentSettings.h"
#include "app/TraceLog.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "i18n/Language.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/DeviceId.h"
#include "storage/JsonText.h"
#include "storage/ParamEx.h"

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

std::string HttpUtil::UrlEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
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

std::string HttpUtil::MakeParam(const std::string& key, const std::string& value) {
    return key + "=" + UrlEncode(value);
}

int HttpUtil::praseResJson(const std::string& body) {
    std::lock_guard<std::mutex> hold(m_lock);
    return ReadAnswer(body);
}

int HttpUtil::ReadAnswer(const std::string& body) {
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
    next.dataCount =
        (next.data.isArray() || next.data.isObject()) ? static_cast<int>(next.data.size()) : 0;
    m_result = std::move(next);
    return 0;
}

std::u16string HttpUtil::ResultText(int code) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return TextFor(code);
}

std::u16string HttpUtil::TextFor(int code) const {
    std::u16string text;
    if (code == ERR_NET_CONNECT) {
        text = GetLanguageText("err_netConnect");
    } else if (code == ERR_NET_PRASE) {
        text = GetLanguageText("err_netPrase");
    } else if (code == ERR_NET_RETURN) {
        text = GetLanguageText("err_" + m_result.returnCode);
    }
    if (text.empty()) {
        text = GetLanguageText("err_netUnknown");
    }
    return text;
}

int HttpUtil::Exchange(const char* name, const char* path, const std::string* body) {
    HttpAnswer answer;
    const bool answered = body == nullptr ? m_client->Get(path, answer)
                                          : m_client->Post(path, *body, kFormType, answer);
    TraceLog(std::string(name) + " post over");
    if (!answered || answer.status != 200) {
        return ERR_NET_CONNECT;
    }
    if (ReadAnswer(answer.body) != 0) {
        return ERR_NET_PRASE;
    }
    if (m_result.returnCode != "0") {
        return ERR_NET_RETURN;
    }
    return 0;
}

std::u16string HttpUtil::Outcome(const char* name, int code) {
    if (code == 0) {
        return u"OK";
    }
    TraceLog(std::string(name) + " " + CodeName(code));
    return TextFor(code);
}

std::u16string HttpUtil::GetVersion(std::string& newestVersion, std::string& downloadUrl) {
    std::lock_guard<std::mutex> hold(m_lock);
    TraceLog("GetVersion start");
    const int code = Exchange("GetVersion", kPathVersion, nullptr);
    if (code == 0) {
        newestVersion = m_result.returnMessage;
        downloadUrl = m_result.errNum;
    }
    return Outcome("GetVersion", code);
}

std::u16string HttpUtil::GetCaptcha(std::string& pictureBase64) {
    std::lock_guard<std::mutex> hold(m_lock);
    TraceLog("GetCaptcha start");
    const std::string body = MakeParam("sessionId", m_sessionId);
    const int code = Exchange("GetCaptcha", kPathCaptcha, &body);
    if (code == 0) {
        m_sessionId = m_result.errNum;
        pictureBase64 = m_result.returnMessage;
    }
    return Outcome("GetCaptcha", code);
}

std::u16string HttpUtil::verifyPC64User(const std::string& login, const std::string& password,
                                        const std::string& employeeNo,
                                        const std::string& captchaCode) {
    std::lock_guard<std::mutex> hold(m_lock);
    TraceLog("verifyPC64User start");
    const std::string deviceId = NewDeviceId();
    CurrentCredential.itCode = login;
    CurrentCredential.deviceId = deviceId;
    const std::string captchaMac = Md5Hex8(m_clientKey + m_sessionId + captchaCode);
    const std::string body = JoinFields({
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
    const int code = Exchange("verifyPC64User", kPathVerify, &body);
    if (code == 0) {
        CurrentCredential.keyHex = Sha1Hex32(login, deviceId, m_result.returnMessage);
        CurrentCredential.deviceId = deviceId;
        CurrentCredential.itCode = login;
    }
    return Outcome("verifyPC64User", code);
}

std::u16string HttpUtil::GetDeviceID(std::string& serverKeyCheck) {
    std::lock_guard<std::mutex> hold(m_lock);
    TraceLog("GetDeviceID start");
    const std::string body = JoinFields({
        MakeParam("username", CurrentCredential.itCode),
        MakeParam("dversion", "PC" + GetOwnFileVersion()),
        MakeParam("deviceid", CurrentCredential.deviceId),
    });
    const int code = Exchange("GetDeviceID", kPathDeviceId, &body);
    if (code == 0) {
        serverKeyCheck = m_result.returnMessage;
    }
    return Outcome("GetDeviceID", code);
}

std::u16string HttpUtil::SyncTime() {
    std::lock_guard<std::mutex> hold(m_lock);
    TraceLog("SyncTime start");
    const std::string body = JoinFields({
        MakeParam("username", CurrentCredential.itCode),
        MakeParam("deviceid", CurrentCredential.deviceId),
        MakeParam("clienttime", WideToUtf8(NowMillisText())),
    });
    return Outcome("SyncTime", Exchange("SyncTime", kPathSyncTime, &body));
}

std::u16string HttpUtil::cancelUser() {
    std::lock_guard<std::mutex> hold(m_lock);
    TraceLog("cancelUser start");
    CParamEx record;
    record.LoadConfig();
    const std::string body = JoinFields({
        MakeParam("appId", m_appId),
        MakeParam("deviceid", record.deviceId),
        MakeParam("username", record.itCode),
    });
    return Outcome("cancelUser", Exchange("cancelUser", kPathCancel, &body));
}

HttpUtil::CResult HttpUtil::LastResult() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_result;
}

std::string HttpUtil::SessionId() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessionId;
}

HttpSettings HttpSettingsFrom(const DeploymentSettings& deployment) {
    HttpSettings settings;
    settings.host = deployment.serverHost;
    settings.port = deployment.serverPort;
    settings.trustAnchorPem = deployment.trustAnchorPem;
    return settings;
}

HttpUtil& GetHttpUtil() {
    // Never destroyed: a worker still waiting for the server when the program quits must
    // not find its client gone.
    static HttpUtil* instance =
        new HttpUtil(HttpSettingsFrom(GetDeploymentSettings()), GetDeploymentSettings().clientKey);
    return *instance;
}

}  // namespace zotp
