// The stub resolver's two messages and its reading of the system's configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/DnsMessage.h"
#include "client/ResolverConfig.h"

namespace {

using client::dns::encodeQuery;
using client::dns::parseReply;
using client::dns::RecordType;
using Status = client::dns::Reply::Status;

// A reply as a server would build it, field by field, so each case can break one of them.
struct ReplyBuilder {
    // Must equal the id given to parseReply below, so the "another id" case only has to change
    // this.
    std::uint16_t id = 0x1234;
    std::uint16_t flags = 0x8180;  // a response, recursion desired and available, NOERROR
    // The lower-case form of the name asked for, without the trailing dot that the query passes.
    std::string question = "members.bench.test";
    // 1 matches the A type asked for below, and 28 is AAAA.
    std::uint16_t questionType = 1;
    std::vector<std::string> answers;  // each a whole resource record
    std::string tail;                  // bytes after the answers

    // Writes big-endian, for example 0x8180 becomes the bytes 0x81 then 0x80.
    static std::string shortBytes(std::uint16_t v) {
        return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
    }
    // Builds length-prefixed labels ending in a zero byte. For "a.bc", the first pass writes 1 and
    // "a", and the second writes 2 and "bc" then stops. A trailing dot adds no empty label, and ""
    // gives just the zero byte.
    static std::string name(const std::string& dotted) {
        std::string out;
        std::size_t at = 0;
        while (at < dotted.size()) {
            const std::size_t dot = std::min(dotted.find('.', at), dotted.size());
            out += static_cast<char>(dot - at);
            out += dotted.substr(at, dot - at);
            at = dot + 1;
        }
        return out + '\0';
    }
    // A record whose owner is written out (or is the bytes given, such as a pointer).
    static std::string record(const std::string& ownerBytes, std::uint16_t type,
                              const std::string& data) {
        // Owner, type, class 1, a fixed four-byte TTL, the two-byte data length, then the data.
        return ownerBytes + shortBytes(type) + shortBytes(1) + std::string("\0\0\x0e\x10", 4) +
               shortBytes(static_cast<std::uint16_t>(data.size())) + data;
    }
    std::string bytes() const {
        // The answer count comes from answers.size(), so an empty string pushed into answers is
        // counted but adds no bytes. The authority and additional counts are always zero.
        std::string out = shortBytes(id) + shortBytes(flags) + shortBytes(1) +
                          shortBytes(static_cast<std::uint16_t>(answers.size())) + shortBytes(0) +
                          shortBytes(0) + name(question) + shortBytes(questionType) + shortBytes(1);
        for (const auto& a : answers) out += a;
        return out + tail;
    }
};

// The header is 12 bytes, so the question's name starts right after it, and the top bits 0xc0 mark
// a compression pointer.
const std::string kQuestionPointer("\xc0\x0c", 2);  // the question's name, at offset 12
const std::string kLoopback("\x7f\0\0\x01", 4);
const std::string kOther("\xc6\x33\x64\x01", 4);  // 198.51.100.1

TEST(DnsQuery, EncodesHostNamesAndRefusesEverythingElse) {
    const auto query = encodeQuery(0xabcd, "Members.bench.test.", RecordType::AAAA);
    ASSERT_TRUE(query);
    // Flags 0x0100 ask for recursion; the labels keep their case, the trailing dot adds no label,
    // and 0x1c is AAAA.
    EXPECT_EQ(*query, std::string("\xab\xcd\x01\0\0\x01\0\0\0\0\0\0", 12) +
                          "\x07Members\x05"
                          "bench\x04test" +
                          std::string("\0\0\x1c\0\x01", 5));
    // Refused are an empty or root-only name, empty labels, spaces, slashes, non-ASCII bytes and
    // '%'.
    for (const char* bad : {"", ".", "a..b", ".a", "a b.test", "a/b.test", "caf\xc3\xa9.test",
                            "ends.with.two.dots..", "a%00.test"}) {
        EXPECT_FALSE(encodeQuery(1, bad, RecordType::A)) << bad;
    }
    // A 63-byte label is accepted and a 64-byte one is refused.
    EXPECT_TRUE(encodeQuery(1, std::string(63, 'a') + ".test", RecordType::A));
    EXPECT_FALSE(encodeQuery(1, std::string(64, 'a') + ".test", RecordType::A));
    std::string longest;
    while (longest.size() < 253) longest += (longest.empty() ? "" : ".") + std::string(9, 'x');
    longest.resize(253);
    EXPECT_TRUE(encodeQuery(1, longest, RecordType::A));
    // One byte more than 253 is refused.
    EXPECT_FALSE(encodeQuery(1, longest + "x", RecordType::A));
}

TEST(DnsReply, ReadsTheAnswerToTheQuestionAsked) {
    struct Case {
        const char* what;
        ReplyBuilder reply;
        // An empty status means parseReply must return nothing at all.
        std::optional<Status> status;  // empty: not a reply to the query, ignored
        std::vector<std::string> addresses;
    };
    const auto A = [](const std::string& owner, const std::string& data) {
        return ReplyBuilder::record(owner, 1, data);
    };
    const auto cname = [](const std::string& owner, const std::string& target) {
        return ReplyBuilder::record(owner, 5, ReplyBuilder::name(target));
    };
    ReplyBuilder base;
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, std::optional<Status> status,
                   std::vector<std::string> addresses = {}) {
        // Each case starts from a copy of base and changes only what its lambda sets.
        ReplyBuilder r = base;
        change(r);
        cases.push_back({what, r, status, std::move(addresses)});
    };
    add("one address", [&](ReplyBuilder& r) { r.answers = {A(kQuestionPointer, kLoopback)}; },
        Status::Answer, {"127.0.0.1"});
    // An owner written out in another case still matches, so names are compared without regard to
    // case.
    add("owner written out, other case",
        [&](ReplyBuilder& r) { r.answers = {A(ReplyBuilder::name("MEMBERS.bench.TEST"), kOther)}; },
        Status::Answer, {"198.51.100.1"});
    // A question echoed in mixed case still counts as the one asked.
    add("question in another case (0x20)",
        [&](ReplyBuilder& r) {
            r.question = "mEmBeRs.BENCH.test";
            r.answers = {A(kQuestionPointer, kLoopback)};
        },
        Status::Answer, {"127.0.0.1"});
    // The CNAME is followed and the A record is taken from its target's name.
    add("through an alias",
        [&](ReplyBuilder& r) {
            r.answers = {cname(kQuestionPointer, "edge.cdn.test"),
                         A(ReplyBuilder::name("edge.cdn.test"), kOther)};
        },
        Status::Answer, {"198.51.100.1"});
    // The only address belongs to a name that is neither the question nor an alias target, so none
    // is returned.
    add(
        "an address for another name is not ours",
        [&](ReplyBuilder& r) { r.answers = {A(ReplyBuilder::name("evil.test"), kOther)}; },
        Status::NoAddress);
    // The alias chain leads back to the question, and parsing must stop with NoAddress instead of
    // looping.
    add(
        "a CNAME loop ends",
        [&](ReplyBuilder& r) {
            r.answers = {cname(kQuestionPointer, "a.test"),
                         cname(ReplyBuilder::name("a.test"), "members.bench.test")};
        },
        Status::NoAddress);
    add("AAAA records in an A answer are skipped",
        [&](ReplyBuilder& r) {
            r.answers = {ReplyBuilder::record(kQuestionPointer, 28, std::string(16, '\x01')),
                         A(kQuestionPointer, kLoopback)};
        },
        Status::Answer, {"127.0.0.1"});
    // The low four flag bits give the response code: 3 gives NoAddress, while 2 and 5 both give
    // ServerFailure.
    add(
        "no such name", [&](ReplyBuilder& r) { r.flags = 0x8183; }, Status::NoAddress);
    add(
        "server failure", [&](ReplyBuilder& r) { r.flags = 0x8182; }, Status::ServerFailure);
    add(
        "refused", [&](ReplyBuilder& r) { r.flags = 0x8185; }, Status::ServerFailure);
    // 0x0200 is the truncation bit.
    add(
        "truncated", [&](ReplyBuilder& r) { r.flags = 0x8380; }, Status::Truncated);
    add(
        "another id", [&](ReplyBuilder& r) { r.id = 0x1235; }, std::nullopt);
    add(
        "a query, not a response", [&](ReplyBuilder& r) { r.flags = 0x0100; }, std::nullopt);
    // 0x8980 sets a nonzero opcode.
    add(
        "another opcode", [&](ReplyBuilder& r) { r.flags = 0x8980; }, std::nullopt);
    // The name is one letter short of the one asked for.
    add(
        "another question", [&](ReplyBuilder& r) { r.question = "members.bench.tes"; },
        std::nullopt);
    add(
        "another type", [&](ReplyBuilder& r) { r.questionType = 28; }, std::nullopt);
    add(
        "an address of the wrong size",
        [&](ReplyBuilder& r) { r.answers = {A(kQuestionPointer, std::string("\x7f\0\0", 3))}; },
        std::nullopt);
    add(
        "a record longer than the message",
        [&](ReplyBuilder& r) {
            r.answers = {A(kQuestionPointer, kLoopback)};
            // Removing two bytes leaves fewer data bytes than the record's length field claims.
            r.answers[0].resize(r.answers[0].size() - 2);
        },
        std::nullopt);
    // A pointer to offset 0x40, which lies beyond where this owner name starts.
    add(
        "a pointer forward",
        [&](ReplyBuilder& r) { r.answers = {A(std::string("\xc0\x40", 2), kLoopback)}; },
        std::nullopt);
    add(
        "a pointer to itself",
        [&](ReplyBuilder& r) {
            // The answer's owner starts at 36 (12 + the question's 24 bytes).
            r.answers = {A(std::string("\xc0\x24", 2), kLoopback)};
        },
        std::nullopt);
    add(
        "the message ends inside a name",
        [&](ReplyBuilder& r) { r.answers = {std::string("\x07members", 8)}; }, std::nullopt);
    add(
        "an extended label type",
        [&](ReplyBuilder& r) { r.answers = {A(std::string("\x41", 1), kLoopback)}; }, std::nullopt);
    add(
        "fewer answers than counted",
        [&](ReplyBuilder& r) {
            r.answers = {A(kQuestionPointer, kLoopback)};
            r.answers.emplace_back();  // counted, not there
        },
        std::nullopt);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name asked has a trailing dot that the reply's question lacks, and the two still
        // match.
        const auto reply =
            parseReply(c.reply.bytes(), 0x1234, "members.bench.test.", RecordType::A);
        ASSERT_EQ(reply.has_value(), c.status.has_value());
        if (!reply) continue;
        EXPECT_EQ(reply->status, *c.status);
        std::vector<std::string> got;
        for (const auto& a : reply->addresses) got.push_back(a.to_string());
        EXPECT_EQ(got, c.addresses);
    }
    // An empty message and one of 11 bytes, shorter than the 12-byte header, are both refused.
    EXPECT_FALSE(parseReply("", 0x1234, "members.bench.test", RecordType::A));
    EXPECT_FALSE(
        parseReply(base.bytes().substr(0, 11), 0x1234, "members.bench.test", RecordType::A));
}

TEST(DnsReply, ReadsAaaaRecords) {
    ReplyBuilder r;
    r.questionType = 28;
    std::string v6(16, '\0');
    v6[0] = '\x20';
    v6[1] = '\x01';
    v6[2] = '\x0d';
    v6[3] = '\xb8';
    v6[15] = '\x01';
    r.answers = {ReplyBuilder::record(kQuestionPointer, 28, v6),
                 ReplyBuilder::record(kQuestionPointer, 28, v6)};
    const auto reply = parseReply(r.bytes(), 0x1234, "members.bench.test", RecordType::AAAA);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->addresses.size(), 1u) << "a repeated address counts once";
    EXPECT_EQ(reply->addresses[0].to_string(), "2001:db8::1");
}

TEST(ResolverConfig, OnlyThePlainSetupIsTheStubs) {
    using client::dns::parseResolvConf;
    const auto plain = parseResolvConf(
        "# written by hand\nnameserver 192.0.2.53\nnameserver ::1\nnameserver 192.0.2.54\n"
        "nameserver 192.0.2.55\nsearch example.net\noptions ndots:2 timeout:3 attempts:4 edns0\n"
        "; a comment\n\n");
    ASSERT_TRUE(plain);
    // Four servers are listed, and the IPv6 one is kept in second place.
    ASSERT_EQ(plain->servers.size(), 3u) << "glibc asks three servers at most";
    EXPECT_EQ(plain->servers[1].address().to_string(), "::1");
    // A server without an explicit port gets port 53.
    EXPECT_EQ(plain->servers[0].port(), 53);
    EXPECT_EQ(plain->ndots, 2);
    EXPECT_EQ(plain->timeout.count(), 3);
    EXPECT_EQ(plain->attempts, 4);
    // A search line makes searchList true.
    EXPECT_TRUE(plain->searchList);

    // Out-of-range values are clamped: the timeout drops to 30 and attempts rise to 1.
    const auto limits = parseResolvConf("nameserver 127.0.0.1\noptions timeout:99 attempts:0\n");
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->timeout.count(), 30);
    EXPECT_EQ(limits->attempts, 1);
    // A CRLF line end is accepted.
    EXPECT_EQ(parseResolvConf("nameserver 127.0.0.1\r\n")->servers.size(), 1u);

    // Any of these makes the configuration not plain: no servers, a scoped address, the options
    // rotate, no-aaaa, use-vc and inet6, an unreadable timeout, sortlist, or a bad address.
    for (const char* other :
         {"", "# nothing\n", "nameserver fe80::1%eth0\n", "nameserver 127.0.0.1\noptions rotate\n",
          "nameserver 127.0.0.1\noptions no-aaaa\n", "nameserver 127.0.0.1\noptions use-vc\n",
          "nameserver 127.0.0.1\noptions inet6\n", "nameserver 127.0.0.1\noptions timeout:x\n",
          "nameserver 127.0.0.1\nsortlist 130.155.160.0/255.255.240.0\n",
          "nameserver not-an-address\n"}) {
        EXPECT_FALSE(parseResolvConf(other)) << other;
    }

    using client::dns::plainHostSources;
    EXPECT_TRUE(plainHostSources("passwd: files\nhosts:          files dns\nnetworks: files\n"));
    // Only the last hosts line is read, and a trailing comment is ignored.
    EXPECT_TRUE(plainHostSources("hosts: dns\nhosts: files dns # the last line counts\n"));
    // Only exactly "files dns" is plain: reversed order, a missing source, extra sources or status
    // actions all fail.
    for (const char* other : {"", "hosts: dns files\n", "hosts: files\n",
                              "hosts: files mdns4_minimal [NOTFOUND=return] dns myhostname\n",
                              "hosts: files resolve [!UNAVAIL=return] dns\n",
                              "hosts: files dns\nhosts: files myhostname dns\n"}) {
        EXPECT_FALSE(plainHostSources(other)) << other;
    }

    using client::dns::plainHostConf;
    EXPECT_TRUE(plainHostConf("multi on\n"));
    EXPECT_TRUE(plainHostConf("# Debian's\n\nmulti on\n"));
    EXPECT_FALSE(plainHostConf("multi off\n"));
    // Any line beyond "multi on" makes host.conf not plain.
    EXPECT_FALSE(plainHostConf("multi on\nreorder on\n"));

    using client::dns::hostsFileNames;
    const std::string hosts =
        "127.0.0.1 localhost\n# 10.0.0.1 commented.example\n192.0.2.7\tRouter.lan router  # x\n";
    // Names match without regard to case and a trailing dot, while commented lines, addresses and
    // longer names never match.
    EXPECT_TRUE(hostsFileNames(hosts, "router.LAN"));
    EXPECT_TRUE(hostsFileNames(hosts, "router."));
    EXPECT_FALSE(hostsFileNames(hosts, "commented.example"));
    EXPECT_FALSE(hostsFileNames(hosts, "192.0.2.7"));
    EXPECT_FALSE(hostsFileNames(hosts, "router.lan.example"));
}

}  // namespace
