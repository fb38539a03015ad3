/*
 * Builds the status of a time sync: "OK" gives the success text, while "E1" with the failure text
 * "failed" gives "E1,failed".
 */
#include "pages/InfoPageRules.h"

namespace zotp {

std::u16string SyncStatusText(const std::u16string& result, const std::u16string& successText,
                              const std::u16string& failText) {
    if (result == u"OK") {
        return successText;
    }
    return result + u"," + failText;
}

}  // namespace zotp
