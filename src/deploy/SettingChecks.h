// The checks a deployment value passes before it is used, the same for the build's value,
// the system settings file and the environment. Each returns false with a one-sentence
// reason that never repeats a secret.
#pragma once

#include <string>

namespace zotp {

// "host", "host:port" or "[v6]:port" with a plain host name or address.
bool CheckServer(const std::string& text, std::string& host, int& port, std::string& why);

// At least one certificate, every PEM block of the text a certificate that parses.
bool CheckCertificatePem(const std::string& pem, std::string& why);

// From now on CheckCertificatePem checks only the form of certificate blocks, without
// OpenSSL: the tray program keeps OpenSSL out of its start, and parses an anchor where it
// uses it (a server request, an installer check), where one that does not parse trusts
// nothing and says so in the trace. doctor and the companion check in full.
void DeferCertificateParsing();

// An https address with a host and no blanks or control characters.
bool CheckHelpUrl(const std::string& text, std::string& why);

// Upper-case hex digits, as the build requires.
bool CheckClientKey(const std::string& text, std::string& why);

// A TPM's TCTI configuration "name" or "name:options": the name a plain TCTI name (letters,
// digits, '-'), never a library path, and the options printable without blanks.
bool CheckTcti(const std::string& text, std::string& why);

// A whole, positive number of seconds (at most 6 digits).
bool CheckSeconds(const std::string& text, int& seconds, std::string& why);

}  // namespace zotp
