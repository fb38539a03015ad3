#include "i18n/CurrentLanType.h"

#include <mutex>

namespace zotp {
namespace {

// The language dialog replaces the code while request workers look error texts up.
std::mutex g_lanTypeMutex;
std::string g_strLanType;

}  // namespace

std::string GetLanType() {
    std::lock_guard<std::mutex> lock(g_lanTypeMutex);
    return g_strLanType;
}

void SetLanType(const std::string& code) {
    std::lock_guard<std::mutex> lock(g_lanTypeMutex);
    g_strLanType = code;
}

}  // namespace zotp
