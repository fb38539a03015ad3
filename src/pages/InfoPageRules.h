// The information page's status texts, as plain functions of the texts involved.
#pragma once

#include <string>

namespace zotp {

// The status after a time sync: the success text when the result is exactly "OK",
// otherwise the result, a comma and the failure text (no space), also when the result
// is empty.
std::u16string SyncStatusText(const std::u16string& result, const std::u16string& successText,
                              const std::u16string& failText);

}  // namespace zotp
