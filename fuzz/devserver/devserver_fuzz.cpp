// The development server's form decoding and operations, driven by a hostile client.
// Each input line is one request: its first byte picks the operation, the rest is the
// form body. "$SID", "$CODE" and "$MAC" stand for the newest captcha session, its digits
// and its check value, so whole enrolments can be reached. The client's own form
// encoder is the oracle of the decoder: what it encodes decodes to the same fields.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "OtpService.h"
#include "ServerCrypto.h"
#include "ServerStore.h"
#include "net/HttpUtil.h"

namespace {

using zotp::devserver::FormFields;
using zotp::devserver::OtpService;
using zotp::devserver::ServerStore;
using zotp::devserver::ServiceAnswer;

// The service gets this key in both entry points and CaptchaMac gets it for "$MAC", so a check
// value put into a request is computed under the key the service holds.
constexpr char kClientKey[] = "5A3C9E17B2D84F06A1E7C3B95D20F4E8";
// Requests after the eighth are ignored, which bounds the work done for one input.
constexpr std::size_t kMaxRequests = 8;
// The clock stands still, so a captcha cannot expire between its issue and the PeekCaptcha that
// reads it at the same instant, and a run repeats exactly.
constexpr std::int64_t kNow = 1800000000;

std::string TemplatePath() {
    return zotp::fuzz::ScratchFolder() + "template.db";
}

std::string WorkPath() {
    return zotp::fuzz::ScratchFolder() + "work.db";
}

// Compares fields rather than bodies, because one field can be spelled with different escapes and
// the original body need not come back.
void CheckEncoderAgrees(const FormFields& fields) {
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!body.empty()) {
            body += '&';
        }
        body += zotp::HttpUtil::UrlEncode(key) + "=" + zotp::HttpUtil::UrlEncode(value);
    }
    FUZZ_CHECK(zotp::devserver::ParseForm(body) == fields);
}

// A 500 answer must carry no return code. An answer that is not a 500 must be a 200 with a code
// from the set, so "7" fails the check.
void CheckAnswer(const ServiceAnswer& answer) {
    static const std::set<std::string> kCodes{"0", "1", "2", "3", "4", "5", "6", "8"};
    if (answer.httpStatus == 500) {
        FUZZ_CHECK(answer.returnCode.empty());
        return;
    }
    FUZZ_CHECK(answer.httpStatus == 200);
    FUZZ_CHECK(kCodes.count(answer.returnCode) == 1);
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again: "a" to "aa" turns "aba" into "aabaa". The pattern must not be empty, since an
// empty one is found at each position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Holds what "$SID" and "$CODE" expand to; both are empty until a captcha request has succeeded.
struct Session {
    std::string id;
    std::string code;
};

ServiceAnswer Run(OtpService& service, char op, const FormFields& fields) {
    // The cast keeps the remainder between 0 and 5 where char is signed; byte 0xFF is 255 and
    // gives 3, while -1 would fall to the default. The digits '0' to '5' pick the cases in order,
    // and 'a' (97) gives 1.
    switch (static_cast<unsigned char>(op) % 6) {
        case 0:
            return service.CheckVersion();
        case 1:
            return service.GetCaptcha(fields);
        case 2:
            return service.VerifyUser(fields);
        case 3:
            return service.GetDeviceId(fields);
        case 4:
            return service.SyncTime(fields);
        default:
            return service.Cancel(fields);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zotp::fuzz::PrepareScratchFolder();
    ServerStore store;
    std::string error;
    FUZZ_CHECK(store.Create(TemplatePath(), error));
    OtpService service(
        store, kClientKey, [] { return kNow; }, 300);
    FUZZ_CHECK(service.AddUser("alice", "secret", "E1001"));
    FUZZ_CHECK(service.AddUser("bob", "", ""));
    FUZZ_CHECK(service.Announce("2.0.3", "https://localhost/setup.bin"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::error_code ec;
    // Starting from a fresh copy keeps users, enrolments and captchas of one input out of the
    // next, so a failure depends on its own input alone.
    std::filesystem::copy_file(TemplatePath(), WorkPath(),
                               std::filesystem::copy_options::overwrite_existing, ec);
    FUZZ_CHECK(!ec);
    ServerStore store;
    std::string error;
    FUZZ_CHECK(store.Open(WorkPath(), error));
    OtpService service(
        store, kClientKey, [] { return kNow; }, 300);

    const std::string input(reinterpret_cast<const char*>(data), size);
    Session session;
    std::size_t start = 0;
    for (std::size_t n = 0; n < kMaxRequests && start < input.size(); ++n) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        const char op = input[start];
        std::string body = input.substr(start + 1, end - start - 1);
        start = end + 1;

        // Placeholders are expanded in the raw body, so the inserted text goes through ParseForm
        // like the rest.
        body = ReplaceAll(std::move(body), "$SID", session.id);
        body = ReplaceAll(std::move(body), "$CODE", session.code);
        body = ReplaceAll(std::move(body), "$MAC",
                          zotp::devserver::CaptchaMac(kClientKey, session.id, session.code));
        const FormFields fields = zotp::devserver::ParseForm(body);
        CheckEncoderAgrees(fields);

        const ServiceAnswer answer = Run(service, op, fields);
        CheckAnswer(answer);
        // Remainder 1 is GetCaptcha. A refused captcha request leaves the previous session in
        // place for later requests. The digits are read from the store, as the client would read
        // them from the picture; a session that is not found becomes an empty text and fails the
        // length check.
        if (static_cast<unsigned char>(op) % 6 == 1 && answer.returnCode == "0") {
            session.id = answer.errnum;
            session.code = store.PeekCaptcha(session.id, kNow).value_or("");
            FUZZ_CHECK(session.code.size() == 4);
        }
    }
    return 0;
}
