// The password travels only in the request's Authorization header: a failed update prints
// nothing of it and shows nothing of it in the window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "client/HttpClient.h"
#include "client/Service.h"
#include "support/FakeServer.h"
#include "support/RefusingPort.h"
#include "support/Replies.h"
#include "window/UpdateClick.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testsupport::Connection;
using testsupport::FakeServer;

// Everything written to file descriptors 1 and 2 while it lives, whoever writes it: iostreams,
// stdio, or a plain write().
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        file_ = std::tmpfile();
        savedOut_ = ::dup(1);
        savedErr_ = ::dup(2);
        if (!file_ || savedOut_ < 0 || savedErr_ < 0 || ::dup2(::fileno(file_), 1) < 0 ||
            ::dup2(::fileno(file_), 2) < 0) {
            restore();
            ok_ = false;
        }
    }
    ~CapturedOutput() {
        restore();
        if (file_) std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    bool ok() const { return ok_; }

    // Puts the descriptors back and returns what was written meanwhile.
    std::string finish() {
        restore();
        std::string text;
        if (!file_) return text;
        std::rewind(file_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    void restore() {
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        if (savedOut_ >= 0) {
            ::dup2(savedOut_, 1);
            ::close(savedOut_);
            savedOut_ = -1;
        }
        if (savedErr_ >= 0) {
            ::dup2(savedErr_, 2);
            ::close(savedErr_);
            savedErr_ = -1;
        }
    }

    std::FILE* file_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
    bool ok_ = true;
};

client::HttpOptions quickUpdateOptions() {
    return testsupport::quick(client::updateClientOptions(), 400ms, 3s);
}

}  // namespace

TEST(Secrets, FailedUpdatesNeitherPrintNorShowThePassword) {
    const std::string password = "S3cret-pw";
    // Worked out by hand, not with the client's own encoder.
    const std::string encodedPassword = "UzNjcmV0LXB3";             // S3cret-pw
    const std::string encodedCredentials = "YWxpY2U6UzNjcmV0LXB3";  // alice:S3cret-pw
    const std::string authorization = "Basic " + encodedCredentials;

    // A server error, a refusal of the credentials, a body that stalls, and no server at all.
    FakeServer failing;
    failing.reply("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nfail");
    failing.reply(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dyndns\"\r\n"
        "Content-Length: 7\r\n\r\nbadauth");
    failing.script([](Connection& connection) {
        connection.readRequest();
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nnoho");
        connection.waitForPeerClose(5s);
    });
    testsupport::RefusingPort refusing;
    const std::vector<std::string> endpoints = {
        failing.url("/dyndns/update"), failing.url("/dyndns/update"), failing.url("/dyndns/update"),
        refusing.url("/dyndns/update")};

    std::vector<std::string> shown;
    std::string printed;
    {
        CapturedOutput output;
        ASSERT_TRUE(output.ok());
        for (const auto& endpoint : endpoints) {
            FakeWindow window;
            window.user = "alice";
            window.pass = password;
            client::HttpClient http(quickUpdateOptions());
            window::updateIP(window, http, endpoint);
            shown.insert(shown.end(), window.statusHistory.begin(), window.statusHistory.end());
        }
        printed = output.finish();
    }

    // The secret really was in play: each served request carried it.
    const auto requests = failing.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_THAT(request, HasSubstr("Authorization: " + authorization + "\r\n"));
    }
    ASSERT_EQ(shown.size(), endpoints.size());

    for (const std::string& secret :
         {password, encodedPassword, encodedCredentials, authorization}) {
        EXPECT_THAT(printed, Not(HasSubstr(secret)));
        for (const auto& text : shown) EXPECT_THAT(text, Not(HasSubstr(secret)));
    }
}
