// Diagnostics of the server connection for zentrel-otp-cli: "check-server" asks the
// server for its newest version; "request NAME" runs one server operation with the
// program's own request layer and prints what it returned.
#pragma once

#include <string>
#include <vector>

namespace zotp::cli {

// Both print the result text on the first line of standard output, then one line per
// value; they return 0 only when the result text is "OK".
int RunCheckServer(const std::vector<std::string>& args);
int RunRequest(const std::vector<std::string>& args);

// Splits "--save FILE" off the arguments; false when it has no file name.
bool TakeSaveOption(std::vector<std::string>& args, std::string& file);

// Writes the JPEG bytes of a Base64 captcha picture to a new file of this user only.
bool SaveCaptchaPicture(const std::string& base64, const std::string& file);

// The operations "request" knows, by their program names.
const std::vector<std::string>& RequestNames();

}  // namespace zotp::cli
