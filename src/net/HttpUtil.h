// The one object through which every conversation with the OTP server goes, and the
// record of the last answer read from it.
#pragma once

#include <json/value.h>

#include <memory>
#include <mutex>
#include <string>

#include "net/HttpTransport.h"

namespace zotp {

struct DeploymentSettings;

class HttpUtil {
public:
    // Result codes of the request layer; never shown, ResultText turns them into text.
    static constexpr int ERR_NET_CONNECT = 1001;  // no answer, or a status other than 200
    static constexpr int ERR_NET_PRASE = 1002;    // status 200, body not readable
    static constexpr int ERR_NET_RETURN = 1003;   // "return_code" not exactly "0"

    class CResult {
    public:
        virtual ~CResult() = default;
        int dataCount = 0;
        std::string returnCode;
        std::string returnMessage;
        std::string errNum;
        Json::Value data;
    };

    // clientKey is mixed into the captcha check value and never sent.
    HttpUtil(const HttpSettings& settings, std::string clientKey);
    virtual ~HttpUtil();
    HttpUtil(const HttpUtil&) = delete;
    HttpUtil& operator=(const HttpUtil&) = delete;

    static std::string UrlEncode(const std::string& value);
    static std::string MakeParam(const std::string& key, const std::string& value);

    // 0 when the body was read into the result, -1 when it is not a readable answer
    // (the result then keeps the previous answer).
    int praseResJson(const std::string& body);
    // The message for a result code; 1003 uses the return code of the last answer.
    std::u16string ResultText(int code) const;

    // The server operations: each returns "OK" or the text for the user, and writes its
    // out-arguments only on success.
    std::u16string GetVersion(std::string& newestVersion, std::string& downloadUrl);
    std::u16string GetCaptcha(std::string& pictureBase64);
    std::u16string verifyPC64User(const std::string& login, const std::string& password,
                                  const std::string& employeeNo, const std::string& captchaCode);
    // The device check; serverDate, when given, gets the Date header of its answer (empty
    // when the server sent none).
    std::u16string GetDeviceID(std::string& serverKeyCheck, std::string* serverDate = nullptr);
    std::u16string SyncTime();
    std::u16string cancelUser();

    // Copies taken under the operation lock, for callers and tests.
    CResult LastResult() const;
    std::string SessionId() const;

private:
    // Reads an answer into `into`: 0, or -1 when it is not a readable answer.
    static int ReadAnswer(const std::string& body, CResult& into);
    // The text for a code given the answer it came with.
    static std::u16string TextFor(int code, const CResult& answer);
    // Sends one request (GET when body is null) and reads its answer into `answer`: 0 or a
    // result code. Runs without m_lock, so other operations go on meanwhile.
    // date, when given, gets the answer's Date header.
    int Exchange(const char* name, const char* path, const std::string* body, CResult& answer,
                 std::string* date = nullptr);
    // With m_lock held: records a readable answer as the last one, and gives the result.
    std::u16string Outcome(const char* name, int code, const CResult& answer);

    CResult m_result;
    std::string m_sessionId;
    std::unique_ptr<HttpTransport> m_client;
    std::string m_appId = "6006";
    std::string m_clientKey;
    // Guards the last answer, the session identifier and the open credential; never held
    // while waiting for the server.
    mutable std::mutex m_lock;
    // Held for the whole of a captcha or registration, the operations that carry the
    // session identifier from one answer to the next request, so they never overlap.
    std::mutex m_sessionLock;
};

HttpSettings HttpSettingsFrom(const DeploymentSettings& deployment);

// The process-wide instance, built on first use from the deployment settings.
HttpUtil& GetHttpUtil();

}  // namespace zotp
