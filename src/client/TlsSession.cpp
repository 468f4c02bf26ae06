#include "client/TlsSession.h"

#include <dlfcn.h>

#include <array>

#include "client/HttpError.h"
#include "client/TlsModule.h"
#include "settings/ConfigLocation.h"

namespace client {

namespace {

struct Module {
    const dalvane_tls_functions* functions = nullptr;
    std::string problem;
};

// Loaded on the first https request and kept for the life of the process.
const dalvane_tls_functions& functions() {
    static const Module module = [] {
        Module loaded;
        loaded.functions = TlsSession::load(TlsSession::modulePath(), loaded.problem);
        return loaded;
    }();
    if (!module.functions) throw HttpError("TLS: " + module.problem);
    return *module.functions;
}

TlsSession::Step step(int result) {
    switch (result) {
        case DALVANE_TLS_DONE:
            return TlsSession::Step::Done;
        case DALVANE_TLS_WANT_INPUT:
            return TlsSession::Step::WantInput;
        case DALVANE_TLS_CLOSED:
            return TlsSession::Step::Closed;
        default:
            return TlsSession::Step::Failed;
    }
}

}  // namespace

std::string TlsSession::modulePath() {
    const std::string buildTree = DALVANE_BUILD_DIR "/";
    if (settings::executableDir().starts_with(buildTree)) return DALVANE_TLS_MODULE;
    return DALVANE_TLS_MODULE_INSTALLED;
}

const dalvane_tls_functions* TlsSession::load(const std::string& path, std::string& problem) {
    // Never unloaded: OpenSSL does not survive being unloaded and loaded again.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        problem = "cannot load the TLS module: " + std::string(reason ? reason : path);
        return nullptr;
    }
    auto entry = reinterpret_cast<dalvane_tls_entry>(::dlsym(handle, DALVANE_TLS_ENTRY));
    const dalvane_tls_functions* functions = entry ? entry() : nullptr;
    if (!functions || functions->version != DALVANE_TLS_INTERFACE_VERSION) {
        ::dlclose(handle);
        problem = path + " is not this program's TLS module";
        return nullptr;
    }
    return functions;
}

TlsSession::TlsSession(const std::string& host, bool hostIsAddress)
    : functions_(&functions()), session_(nullptr) {
    std::array<char, 256> error{};
    session_ = functions_->open(host.c_str(), hostIsAddress ? 1 : 0, error.data(), error.size());
    if (!session_) throw HttpError("TLS: " + std::string(error.data()));
}

TlsSession::~TlsSession() { functions_->close(session_); }

TlsSession::Step TlsSession::handshake() { return step(functions_->handshake(session_)); }

TlsSession::Step TlsSession::write(std::string_view plaintext) {
    return step(functions_->write(session_, plaintext.data(), plaintext.size()));
}

TlsSession::Step TlsSession::read(char* buffer, std::size_t size, std::size_t& received) {
    received = 0;
    return step(functions_->read(session_, buffer, size, &received));
}

TlsSession::Step TlsSession::feed(const char* data, std::size_t size) {
    return step(functions_->feed(session_, data, size));
}

void TlsSession::takeOutput(std::string& out) {
    std::array<char, 4096> chunk;
    while (const std::size_t n = functions_->take(session_, chunk.data(), chunk.size())) {
        out.append(chunk.data(), n);
    }
}

std::string TlsSession::message() const { return functions_->message(session_); }

}  // namespace client
