// The development server's command line: init, add-user, announce, serve, verify and
// captcha-answer, each on a data folder given with --data.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zotp::devserver {

// args excludes the program name. Returns the process exit code: 0 success, 1 refused or
// failed, 2 a usage error.
int RunAdminCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace zotp::devserver
