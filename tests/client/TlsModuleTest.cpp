// The TLS engine lives in a module that the client loads on the first https request: plain http
// must never load it, and a module that cannot be loaded must fail the request with a reason.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>

#include <string>
#include <vector>

#include "client/HttpClient.h"
#include "client/Service.h"
#include "client/TlsModule.h"
#include "client/TlsSession.h"
#include "support/FakeServer.h"

namespace {

using client::TlsSession;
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

TEST(TlsModule, PlainHttpLeavesItUnloaded) {
    const std::string module = "/libdalvane-tls.so";
    if (isMapped(module)) GTEST_SKIP() << "an earlier test in this process made an https request";
    testsupport::FakeServer server;
    server.reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood");
    client::HttpClient http(client::updateClientOptions());
    EXPECT_EQ(http.fetch(server.url("/nic/update")).body(), "good");
    EXPECT_FALSE(isMapped(module));
}

TEST(TlsModule, LoadsOnlyTheProgramsOwnModule) {
    struct Case {
        const char* name;
        std::string path;
        bool loads;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"the module built with this program", TlsSession::modulePath(), true, ""},
        {"no file there", "/nonexistent/libdalvane-tls.so", false,
         "cannot load the TLS module: /nonexistent/libdalvane-tls.so"},
        {"a library without the module's entry", "libc.so.6", false,
         "libc.so.6 is not this program's TLS module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const dalvane_tls_functions* functions = TlsSession::load(c.path, problem);
        if (c.loads) {
            ASSERT_NE(functions, nullptr) << problem;
            EXPECT_EQ(functions->version, DALVANE_TLS_INTERFACE_VERSION);
        } else {
            EXPECT_EQ(functions, nullptr);
            EXPECT_THAT(problem, HasSubstr(c.reason));
        }
    }
}

}  // namespace
