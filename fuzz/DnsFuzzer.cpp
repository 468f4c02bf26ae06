// Feeds arbitrary bytes to the stub resolver's reply reader as the reply to a query for
// members.bench.test, and checks what a reply may claim: an answer has addresses, all of the
// family asked for and none twice; anything else has none.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Require.h"
#include "client/DnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using client::dns::RecordType;
    for (const RecordType type : {RecordType::A, RecordType::AAAA}) {
        const auto reply = client::dns::parseReply(bytes, 0x1234, "members.bench.test", type);
        if (!reply) continue;
        using Status = client::dns::Reply::Status;
        require((reply->status == Status::Answer) == !reply->addresses.empty(),
                "only an answer has addresses, and an answer has some");
        for (const auto& a : reply->addresses) {
            require(type == RecordType::A ? a.is_v4() : a.is_v6(), "addresses of the type asked");
            require(std::count(reply->addresses.begin(), reply->addresses.end(), a) == 1,
                    "each address once");
        }
    }
    return 0;
}
