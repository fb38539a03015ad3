// Writes an enrolment into the per-user data folder ($XDG_DATA_HOME) as registration
// would leave it: the token key sealed under the PIN read from standard input.
// Usage: zotp_enrol_fixture < pin
#include <iostream>
#include <string>

#include "pin/PinOperations.h"
#include "storage/CurrentCredential.h"

int main() {
    std::string pin;
    std::getline(std::cin, pin);
    zotp::CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
    zotp::CurrentCredential.itCode = "flowtester";
    zotp::CurrentCredential.deviceId = "8888" + std::string(36, 'B');
    const bool written = zotp::SetPin(pin);
    zotp::CurrentCredential.Clear();
    if (!written) {
        std::cerr << "could not write the enrolment\n";
        return 1;
    }
    return 0;
}
