/*
 * Opens shared libraries on demand and looks up functions in them. LazySymbol gets the library's
 * handle from Open, which keeps each handle in a map guarded by a mutex, and then asks the loader
 * for the symbol. A failure in either step goes to Fail, which prints the loader's reason and
 * aborts, so callers need no null check. LibraryLoaded stands apart: it asks the loader itself and
 * neither reads nor fills the map.
 */
#include "app/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace zotp {

namespace {

[[noreturn]] void Fail(const char* what, const char* name) {
    // dlerror() clears its message once read, so it is called a single time and the result kept;
    // it returns null when there is no pending error.
    const char* reason = ::dlerror();
    std::fprintf(stderr, "zentrel-otp: cannot load %s %s: %s\n", what, name,
                 reason != nullptr ? reason : "not found");
    std::abort();
}

void* Open(const char* soname) {
    // Workers may ask for their first symbols at the same time.
    static std::mutex lock;
    // Handles are kept open for the life of the process, because the wrappers made by
    // ZOTP_LAZY_FUNCTION hold on to addresses inside these libraries.
    static std::map<std::string, void*> opened;
    std::lock_guard hold(lock);
    // A reference into the map: the first request for a name creates a null entry, and the
    // assignment below fills that same entry for later calls.
    void*& handle = opened[soname];
    if (handle == nullptr) {
        // RTLD_NOW resolves the library's undefined functions here, so an unusable library fails
        // at opening and not in the middle of a later call. RTLD_LOCAL keeps its symbols out of
        // the lookups of libraries loaded afterwards.
        handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            Fail("library", soname);
        }
    }
    return handle;
}

}  // namespace

void* LazySymbol(const char* soname, const char* symbol) {
    void* handle = Open(soname);
    // Searching through the handle matters: the program defines a wrapper of the same name, and a
    // search of the global scope could find that wrapper, which would then call itself. The handle
    // limits the search to the library and its dependencies.
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
        Fail("function", symbol);
    }
    return address;
}

bool LibraryLoaded(const char* soname) {
    // With RTLD_NOLOAD nothing is loaded: the result is null unless the library is already in the
    // process. A handle that does come back counts as one more reference, which the dlclose below
    // gives up again.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

}  // namespace zotp
