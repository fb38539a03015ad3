// The help page the development server serves at /otp/help.html, so the program's Help link
// opens a real page in the development setup.
#pragma once

namespace zotp::devserver {

inline constexpr char kHelpPath[] = "/otp/help.html";

// The page itself: UTF-8 HTML in English and simplified Chinese.
extern const char kHelpPage[];

}  // namespace zotp::devserver
