// GnuTLS is loaded on the first https request: plain http must never load it, and a library that
// cannot be loaded must fail the request with a message that names what is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/GnuTls.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/TlsContext.h"
#include "support/FakeServer.h"

namespace {

using client::GnuTls;
using testing::HasSubstr;

// Whether an object whose file name ends in name is mapped into this process.
bool isMapped(const std::string& name) {
    bool found = false;
    auto visit = [](dl_phdr_info* info, std::size_t, void* data) {
        auto* wanted = static_cast<std::pair<const std::string*, bool*>*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        const std::string& suffix = *wanted->first;
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            *wanted->second = true;
        }
        return 0;
    };
    std::pair<const std::string*, bool*> data{&name, &found};
    ::dl_iterate_phdr(visit, &data);
    return found;
}

TEST(TlsLibrary, PlainHttpLeavesItUnloaded) {
    const std::string library = std::string("/") + GnuTls::kSoname;
    if (isMapped(library)) GTEST_SKIP() << "an earlier test in this process made an https request";
    testsupport::FakeServer server;
    server.reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood");
    client::HttpClient http(client::updateClientOptions());
    EXPECT_EQ(http.fetch(server.url("/nic/update")).body(), "good");
    EXPECT_FALSE(isMapped(library));
}

TEST(TlsLibrary, LoadsOrNamesWhatIsMissing) {
    struct Case {
        const char* name;
        std::string soname;
        std::string problem;  // empty when it loads
    };
    const std::vector<Case> cases = {
        {"the system's GnuTLS", GnuTls::kSoname, ""},
        {"no such library", "libgnutls-missing.so.30",
         "cannot load libgnutls-missing.so.30 from the system's library directories "
         "(libgnutls-missing.so.30: cannot open shared object file"},
        {"a library without GnuTLS's functions", "libc.so.6",
         "libc.so.6 has no gnutls_alert_get ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const std::optional<GnuTls> library = GnuTls::load(c.soname, problem);
        if (c.problem.empty()) {
            ASSERT_TRUE(library) << problem;
            EXPECT_NE(library->gnutls_handshake, nullptr);
            EXPECT_NE(library->free, nullptr);
        } else {
            EXPECT_FALSE(library);
            EXPECT_THAT(problem, HasSubstr(c.problem));
        }
    }
}

// In a process of its own, whose first https request meets a machine without the library.
TEST(TlsLibrary, WithoutItAnHttpsRequestFailsNamingWhatIsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto request = [] {
        client::TlsContext::loadLibraryNamed("libgnutls-missing.so.30");
        client::HttpClient http(client::updateClientOptions());
        const client::HttpResult result = http.fetch("https://127.0.0.1:9/nic/update");
        if (result.ok() || result.failure()->kind != client::HttpFailure::Kind::Tls) std::exit(1);
        std::fprintf(stderr, "%s\n", result.failure()->message.c_str());
        std::exit(0);
    };
    EXPECT_EXIT(request(), testing::ExitedWithCode(0),
                "TLS: cannot load libgnutls-missing.so.30 from the system's library directories "
                "\\(libgnutls-missing.so.30: cannot open shared object file");
}

}  // namespace
