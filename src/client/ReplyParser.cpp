#include "client/ReplyParser.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

#include "client/HttpError.h"
#include "text/Ascii.h"

namespace client {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// After the header, what the parser cannot use yet is part of one chunk-size line or of the
// trailer; with the line ends around a chunk-size line that is at most a line and four bytes.
constexpr std::size_t kLineEndSlack = 4;

using Parser = http::response_parser<http::string_body>;

// Transfer codings other than a single "chunked" would hand us bytes we cannot decode.
bool acceptableFraming(const Parser& parser) {
    const auto& fields = parser.get().base();
    auto codings = fields.equal_range(http::field::transfer_encoding);
    int count = 0;
    for (auto it = codings.first; it != codings.second; ++it) {
        ++count;
        std::string_view value(it->value().data(), it->value().size());
        value = text::trimBlanks(value);
        if (!boost::beast::iequals(boost::beast::string_view(value.data(), value.size()),
                                   "chunked")) {
            return false;
        }
    }
    if (count > 1) return false;
    return count == 0 || fields.count(http::field::content_length) == 0;
}

}  // namespace

struct ReplyParser::Impl {
    Impl(Limits l, CookieSink c) : limits(l), cookies(std::move(c)) { freshReply(); }

    Limits limits;
    CookieSink cookies;
    std::optional<Parser> parser;
    std::string input;  // received bytes the parser has not consumed yet
    std::string statusLine;
    int interimReplies = 0;
    bool headerSeen = false;
    // Before the header is complete the parser consumes nothing, so the header's lines are
    // checked as they arrive: lines before this offset of the input have been checked.
    std::size_t checkedUpTo = 0;
    bool headerLinesChecked = false;

    void freshReply() {
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(limits.header));
        parser->body_limit(limits.body);
        statusLine.clear();
        headerSeen = false;
        checkedUpTo = 0;
        headerLinesChecked = false;
    }

    // Fails on an over-long line before the whole header has to arrive, and takes the status
    // line from the raw bytes as soon as it is complete.
    void checkHeaderLines() {
        while (!headerLinesChecked) {
            const auto end = input.find("\r\n", checkedUpTo);
            if (end == std::string::npos) {
                std::size_t partial = input.size() - checkedUpTo;
                // A CR at the very end may yet turn out to be half of the line end.
                if (partial > 0 && input.back() == '\r') --partial;
                if (partial > limits.line)
                    throw HttpError("reply header line longer than the limit");
                return;
            }
            const std::size_t length = end - checkedUpTo;
            if (length > limits.line) throw HttpError("reply header line longer than the limit");
            if (checkedUpTo == 0 && input.compare(0, 5, "HTTP/") == 0) {
                statusLine = input.substr(0, length);
            }
            headerLinesChecked = length == 0;
            checkedUpTo = end + 2;
        }
    }

    // The final reply's header is complete: its cookies are kept whatever its status, then
    // anything but a 2xx reply we can decode fails.
    void acceptHeader() {
        const auto& reply = parser->get();
        if (cookies) {
            for (auto it = reply.find(http::field::set_cookie);
                 it != reply.end() && it->name() == http::field::set_cookie; ++it) {
                cookies(std::string_view(it->value().data(), it->value().size()));
            }
        }
        if (reply.result_int() / 100 != 2) {
            throw HttpError("reply status " + std::to_string(reply.result_int()),
                            HttpError::Kind::Status);
        }
        if (!acceptableFraming(*parser)) throw HttpError("unsupported reply framing");
        parser->eager(true);
    }

    void consume() {
        while (!input.empty() && !parser->is_done()) {
            std::size_t offered = input.size();
            if (headerSeen) {
                // Offered in windows, so a chunk-size line or trailer that does not fit one fails
                // the same way however the bytes were sliced on the way.
                offered = std::min(offered, limits.line + kLineEndSlack);
            } else {
                // The parser sees a header only once it is complete: how far it gets into an
                // incomplete one depends on how the bytes were sliced, and so would the outcome.
                checkHeaderLines();
                // checkedUpTo is the size of the header so far, or of the whole header once its
                // blank line has arrived.
                if (checkedUpTo > limits.header ||
                    (!headerLinesChecked && input.size() > limits.header)) {
                    throw HttpError("reply header too large");
                }
                if (!headerLinesChecked) return;
            }
            error_code error;
            const std::size_t used = parser->put(boost::asio::buffer(input.data(), offered), error);
            input.erase(0, used);
            if (error == http::error::need_more) {
                if (used > 0) continue;
                if (headerSeen && offered == limits.line + kLineEndSlack) {
                    throw HttpError("reply line longer than the limit");
                }
                return;
            }
            if (error) throw HttpError("malformed reply: " + error.message());
            if (parser->is_header_done() && !headerSeen) {
                if (parser->get().result_int() / 100 == 1) {
                    if (++interimReplies > limits.interimReplies) {
                        throw HttpError("too many interim replies");
                    }
                    freshReply();
                    continue;
                }
                headerSeen = true;
                acceptHeader();
            } else if (used == 0) {
                return;
            }
        }
    }
};

ReplyParser::ReplyParser(Limits limits, CookieSink cookies)
    : impl_(std::make_unique<Impl>(limits, std::move(cookies))) {}

ReplyParser::~ReplyParser() = default;

void ReplyParser::feed(std::string_view bytes) {
    if (impl_->parser->is_done()) return;
    impl_->input.append(bytes);
    impl_->consume();
}

void ReplyParser::finish() {
    auto& parser = *impl_->parser;
    if (parser.is_done()) return;
    if (!parser.got_some()) throw HttpError("connection closed before the reply");
    error_code error;
    parser.put_eof(error);
    if (error || !parser.is_done()) {
        throw HttpError(impl_->headerSeen ? "reply body cut short"
                                          : "connection closed before the reply");
    }
}

bool ReplyParser::done() const { return impl_->parser->is_done(); }

const std::string& ReplyParser::statusLine() const { return impl_->statusLine; }

std::string ReplyParser::takeBody() { return impl_->parser->release().body(); }

}  // namespace client
