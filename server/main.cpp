// zentrel-otp-devserver: the development OTP server and its admin commands.
#include <iostream>
#include <string>
#include <vector>

#include "AdminCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return zotp::devserver::RunAdminCommand(args, std::cin, std::cout, std::cerr);
}
