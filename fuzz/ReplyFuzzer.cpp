// Feeds arbitrary bytes to the reply parser as a server's reply, sliced into reads of varying
// sizes, and checks that the slicing changes nothing: the same bytes give the same outcome, the
// same status line and the same body whether they arrive at once or piece by piece. Also checks
// that the body stays within its limit and the status line within the line limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Require.h"
#include "client/HttpError.h"
#include "client/ReplyParser.h"

namespace {

struct Outcome {
    bool succeeded = false;
    std::string statusLine;
    std::string body;
    std::size_t cookies = 0;
};

// Small limits, so the fuzzer reaches them with short inputs.
client::ReplyParser::Limits limits() {
    client::ReplyParser::Limits l;
    l.line = 64;
    l.header = 512;
    l.body = 1024;
    l.interimReplies = 3;
    return l;
}

// Delivers the reply in the given read sizes (cycled), then the close if the reply is not done.
Outcome run(const std::string& reply, const std::vector<std::size_t>& reads) {
    Outcome outcome;
    client::ReplyParser parser(limits(), [&](std::string_view) { ++outcome.cookies; });
    try {
        std::size_t at = 0;
        for (std::size_t i = 0; at < reply.size() && !parser.done(); ++i) {
            const std::size_t n = reads.empty() ? reply.size() : reads[i % reads.size()];
            parser.feed(std::string_view(reply).substr(at, n));
            at += n;
        }
        if (!parser.done()) parser.finish();
        require(parser.done(), "a reply that did not fail is complete");
        outcome.body = parser.takeBody();
        outcome.succeeded = true;
    } catch (const client::HttpError&) {
    }
    outcome.statusLine = parser.statusLine();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::size_t> reads;
    const auto slices = in.ConsumeIntegralInRange<std::size_t>(1, 8);
    for (std::size_t i = 0; i < slices; ++i) {
        reads.push_back(in.ConsumeIntegralInRange<std::size_t>(1, 97));
    }
    const std::string reply = in.ConsumeRemainingBytesAsString();

    const Outcome whole = run(reply, {});
    const Outcome sliced = run(reply, reads);
    const Outcome bytewise = run(reply, {1});

    require(whole.succeeded == sliced.succeeded && whole.succeeded == bytewise.succeeded,
            "slicing does not change success");
    require(whole.statusLine == sliced.statusLine && whole.statusLine == bytewise.statusLine,
            "slicing does not change the status line");
    require(whole.body == sliced.body && whole.body == bytewise.body,
            "slicing does not change the body");
    require(whole.cookies == sliced.cookies && whole.cookies == bytewise.cookies,
            "slicing does not change the cookies seen");
    require(whole.body.size() <= limits().body, "the body stays within its limit");
    require(whole.statusLine.size() <= limits().line,
            "the status line stays within the line limit");
    if (whole.succeeded) {
        require(whole.statusLine.size() >= 12 && whole.statusLine.compare(0, 5, "HTTP/") == 0,
                "a success has a status line");
        require(whole.statusLine[9] == '2', "only a 2xx reply succeeds");
    }
    return 0;
}
