#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace client {

// Reads one HTTP/1.1 reply from the bytes of a connection as they arrive, however they are sliced:
// interim (1xx) replies are skipped, the status line is kept as it came, and the body is decoded by
// its length, by chunked coding or up to the end of the connection. Everything that makes the
// request fail is an HttpError: a status outside 2xx, a malformed reply, a framing we cannot
// decode, and any limit exceeded. What the parser holds at any time is bounded by the limits.
class ReplyParser {
public:
    struct Limits {
        std::size_t line = 8192;         // one status, header or chunk-size line
        std::size_t header = 64 * 1024;  // a whole reply header
        std::size_t body = 1024 * 1024;  // the decoded body
        int interimReplies = 8;          // 1xx replies before the real one
    };
    // Receives the value of each Set-Cookie header line of the final reply, whatever its status.
    using CookieSink = std::function<void(std::string_view)>;

    explicit ReplyParser(Limits limits, CookieSink cookies = {});
    ~ReplyParser();
    ReplyParser(const ReplyParser&) = delete;
    ReplyParser& operator=(const ReplyParser&) = delete;

    // Takes the next bytes received. Bytes after the end of the reply are ignored.
    void feed(std::string_view bytes);
    // The peer closed its side: that ends a body delimited by the close and fails anything else.
    void finish();
    // The whole reply has arrived.
    bool done() const;
    // The status line of the reply being read, without its line end, once it has arrived in
    // full: the final reply's, or an interim one's when the failure came before the final reply.
    const std::string& statusLine() const;
    // The decoded body, once done().
    std::string takeBody();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace client
