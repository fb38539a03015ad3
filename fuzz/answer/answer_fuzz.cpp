// The server's answer as hostile text: the answer parser never fails hard, a readable
// answer is taken member by member, an unreadable one leaves the last answer as it was,
// and every result code still has a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "i18n/CurrentLanType.h"
#include "net/HttpUtil.h"

namespace {

zotp::HttpUtil* g_util = nullptr;

bool SameResult(const zotp::HttpUtil::CResult& a, const zotp::HttpUtil::CResult& b) {
    return a.returnCode == b.returnCode && a.returnMessage == b.returnMessage &&
           a.errNum == b.errNum && a.dataCount == b.dataCount && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zotp::fuzz::PrepareScratchFolder();
    zotp::SetLanType("chs");
    // Nothing is ever sent: only the parser and the texts are used.
    zotp::HttpSettings settings;
    settings.host = "localhost";
    g_util = new zotp::HttpUtil(settings, "00000000000000000000000000000000");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const zotp::HttpUtil::CResult before = g_util->LastResult();
    if (g_util->praseResJson(body) != 0) {
        FUZZ_CHECK(SameResult(g_util->LastResult(), before));
    } else {
        const zotp::HttpUtil::CResult after = g_util->LastResult();
        FUZZ_CHECK(after.dataCount >= 0);
        FUZZ_CHECK(after.dataCount == 0 || after.data.isArray() || after.data.isObject());
    }
    for (const int code : {zotp::HttpUtil::ERR_NET_CONNECT, zotp::HttpUtil::ERR_NET_PRASE,
                           zotp::HttpUtil::ERR_NET_RETURN}) {
        FUZZ_CHECK(!g_util->ResultText(code).empty());
    }
    return 0;
}
