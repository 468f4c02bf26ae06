#include "client/GnuTls.h"

#include <dlfcn.h>

namespace client {

namespace {

std::string lastDlError() {
    const char* reason = ::dlerror();
    return reason ? reason : "no reason given";
}

}  // namespace

std::optional<GnuTls> GnuTls::load(const std::string& soname, std::string& problem) {
    // Never unloaded: the library keeps global state from its first use to the exit.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        problem = "cannot load " + soname + " from the system's library directories (" +
                  lastDlError() + ")";
        return std::nullopt;
    }
    GnuTls library;
    const auto find = [&](const char* name) -> void* {
        void* symbol = ::dlsym(handle, name);
        if (!symbol && problem.empty()) {
            problem = soname + " has no " + name + " (" + lastDlError() + ")";
        }
        return symbol;
    };
    problem.clear();
#define DALVANE_GNUTLS_FIND(name) library.name = reinterpret_cast<decltype(&::name)>(find(#name));
    DALVANE_GNUTLS_FUNCTIONS(DALVANE_GNUTLS_FIND)
#undef DALVANE_GNUTLS_FIND
    library.free = static_cast<gnutls_free_function*>(find("gnutls_free"));
    if (!problem.empty()) {
        ::dlclose(handle);
        return std::nullopt;
    }
    return library;
}

}  // namespace client
