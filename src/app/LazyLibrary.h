// Libraries that the tray program needs only for some operations (TLS for server requests,
// CMS for the installer check) are opened on their first use instead of at start, so a
// start to the tray neither maps nor relocates them. The program defines the few functions
// it calls from such a library itself; each forwards to the library's own function, found
// once on first call.
#pragma once

namespace zotp {

// The address of `symbol` in the shared library `soname`, which is opened on the first
// request for it. A library or symbol that cannot be found ends the process with a message:
// the program could not have started without it before.
void* LazySymbol(const char* soname, const char* symbol);

// Whether `soname` is already part of the process (for tests and diagnostics).
bool LibraryLoaded(const char* soname);

}  // namespace zotp

// Defines `name` with C linkage as a call of the same function of library `soname`.
#define ZOTP_LAZY_FUNCTION(soname, ret, name, params, args)                       \
    extern "C" ret name params {                                                  \
        static const auto zotpLazyTarget =                                        \
            reinterpret_cast<decltype(&name)>(::zotp::LazySymbol(soname, #name)); \
        return zotpLazyTarget args;                                               \
    }
