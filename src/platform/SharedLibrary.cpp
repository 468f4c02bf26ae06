/*
 * Loads a shared library with dlopen and looks up its symbols with dlsym. Each failure becomes an
 * Error whose text names the library and carries the reason dlerror() gives.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

namespace {

// dlerror() hands out the last failure once and then null, so a call with no failure since the
// last one gets the fallback text.
std::string lastReason() {
    const char* reason = ::dlerror();
    return reason ? reason : "no reason given";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
    // RTLD_NOW resolves every symbol while loading, so a missing dependency fails here and not at
    // a later call. RTLD_LOCAL keeps the symbols out of other libraries' lookups.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Only a name without '/' was searched for, so only then does the message say where.
        const char* where =
            name.find('/') == std::string::npos ? " from the system's library directories" : "";
        return Error{Error::Kind::System,
                     "cannot load " + name + where + " (" + lastReason() + ")"};
    }
    return SharedLibrary(name, handle);
}

Result<void*> SharedLibrary::symbol(const std::string& symbol) const {
    ::dlerror();  // a null symbol is an error only when dlerror() has one since this call
    void* address = ::dlsym(handle_, symbol.c_str());
    // A symbol whose address is null is still found; only a reason from dlerror() counts as a
    // failure.
    if (const char* reason = ::dlerror()) {
        return Error{Error::Kind::System, name_ + " has no " + symbol + " (" + reason + ")"};
    }
    return address;
}

}  // namespace platform
