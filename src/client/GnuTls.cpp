/*
 * Loads the GnuTLS shared library by soname and fills one function pointer for each name in
 * DALVANE_GNUTLS_FUNCTIONS, plus the deallocator variable. If the library cannot be opened or any
 * symbol is missing, nothing is returned and problem holds the first failure met.
 */
#include "client/GnuTls.h"

#include "platform/SharedLibrary.h"

namespace client {

std::optional<GnuTls> GnuTls::load(const std::string& soname, std::string& problem) {
    // Never unloaded: the library keeps global state from its first use to the exit.
    const auto library = platform::SharedLibrary::open(soname);
    if (!library) {
        problem = library.error().message;
        return std::nullopt;
    }
    problem.clear();
    GnuTls functions;
    // Only the first lookup failure is recorded, so problem names the earliest one. A symbol that
    // resolves to null also counts as missing.
    const auto find = [&](const char* name) -> void* {
        auto symbol = library.value().symbol(name);
        if (symbol && symbol.value()) return symbol.value();
        if (problem.empty()) {
            problem = symbol ? soname + " has no " + name : symbol.error().message;
        }
        return nullptr;
    };
#define DALVANE_GNUTLS_FIND(name) functions.name = reinterpret_cast<decltype(&::name)>(find(#name));
    DALVANE_GNUTLS_FUNCTIONS(DALVANE_GNUTLS_FIND)
#undef DALVANE_GNUTLS_FIND
    functions.free = static_cast<gnutls_free_function*>(find("gnutls_free"));
    // Every lookup runs even after a failure, but any failure means no result.
    if (!problem.empty()) return std::nullopt;
    return functions;
}

}  // namespace client
