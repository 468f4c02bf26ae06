/*
 * Builds DNS queries and checks replies byte by byte. encodeQuery writes the fixed header and the
 * name as length-prefixed labels. parseReply reads through Reader, which bounds every read and
 * decodes compressed names. It checks the header and question against the query, collects the
 * answer records and follows the CNAME chain from the asked name. It then keeps the A or AAAA data
 * of any name on that chain.
 */
#include "client/DnsMessage.h"

#include <algorithm>

#include "text/Ascii.h"

namespace client::dns {

namespace {

constexpr std::uint16_t kClassInternet = 1;
constexpr std::uint16_t kTypeCname = 5;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 255;  // on the wire, with the length bytes and the root
// Aliases followed before a reply counts as broken; resolvers give up far sooner than this.
constexpr int kMaxAliases = 16;

// Any other byte makes encodeQuery refuse the name.
bool hostNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Big-endian, as DNS requires.
void appendShort(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

// Reads a message front to back: 16-bit values, byte runs and names, each within bounds.
class Reader {
public:
    explicit Reader(std::string_view message) : message_(message) {}

    std::size_t offset() const { return offset_; }

    bool skip(std::size_t count) {
        // offset_ never passes the message's size, so the size minus the offset cannot wrap.
        if (message_.size() - offset_ < count) return false;
        offset_ += count;
        return true;
    }

    std::optional<std::uint16_t> shortValue() {
        if (message_.size() - offset_ < 2) return std::nullopt;
        const auto value =
            static_cast<std::uint16_t>((static_cast<unsigned char>(message_[offset_]) << 8) |
                                       static_cast<unsigned char>(message_[offset_ + 1]));
        offset_ += 2;
        return value;
    }

    std::optional<std::string_view> bytes(std::size_t count) {
        if (message_.size() - offset_ < count) return std::nullopt;
        const std::string_view out = message_.substr(offset_, count);
        offset_ += count;
        return out;
    }

    // Reads a name at the current offset as dotted text without the final dot, in lower case,
    // following compression pointers. A pointer must lead backwards, to the start of an earlier
    // label, so a message cannot make the reading loop.
    std::optional<std::string> name() {
        std::string out;
        // at walks the labels, jumps included; offset_ moves only past the part read in place, to
        // just after the first pointer or the root byte, because the rest lies elsewhere in the
        // message.
        std::size_t at = offset_;
        std::size_t wireLength = 0;
        bool jumped = false;
        for (;;) {
            if (at >= message_.size()) return std::nullopt;
            const auto length = static_cast<unsigned char>(message_[at]);
            if ((length & 0xc0) == 0xc0) {
                if (at + 1 >= message_.size()) return std::nullopt;
                // A pointer has 14 bits, the low six of the first byte and all of the second; e.g.
                // C0 0C points to offset 12, just after the header.
                const std::size_t target =
                    ((length & 0x3f) << 8) | static_cast<unsigned char>(message_[at + 1]);
                if (target >= at) return std::nullopt;
                if (!jumped) offset_ = at + 2;
                jumped = true;
                at = target;
                continue;
            }
            if (length & 0xc0) return std::nullopt;  // the obsolete and extended label types
            // Every label read adds to wireLength, after jumps too, so a name assembled through
            // pointers is still held to 255 bytes.
            wireLength += length + 1;
            if (wireLength > kMaxName) return std::nullopt;
            if (length == 0) {
                if (!jumped) offset_ = at + 1;
                return out;
            }
            if (at + 1 + length > message_.size()) return std::nullopt;
            if (!out.empty()) out += '.';
            out += text::asciiLower(message_.substr(at + 1, length));
            at += 1 + length;
        }
    }

private:
    std::string_view message_;
    std::size_t offset_ = 0;
};

// Puts the asked name in the form name() returns, lower case without a final dot, so the two
// compare equal.
std::string normalised(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return text::asciiLower(name);
}

}  // namespace

std::optional<std::string> encodeQuery(std::uint16_t id, std::string_view name, RecordType type) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return std::nullopt;
    std::string out;
    out.reserve(kHeaderSize + name.size() + 6);
    appendShort(out, id);
    appendShort(out, 0x0100);  // a standard query, recursion desired
    appendShort(out, 1);       // one question
    appendShort(out, 0);
    appendShort(out, 0);
    appendShort(out, 0);
    // A name with an empty label such as "a..b", or a label over 63 bytes, yields nothing.
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabel ||
            !std::all_of(label.begin(), label.end(), hostNameByte)) {
            return std::nullopt;
        }
        out += static_cast<char>(label.size());
        out += label;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
        if (name.empty()) return std::nullopt;  // an empty label inside the name
    }
    out += '\0';
    appendShort(out, static_cast<std::uint16_t>(type));
    appendShort(out, kClassInternet);
    return out;
}

std::optional<Reply> parseReply(std::string_view bytes, std::uint16_t id, std::string_view name,
                                RecordType type) {
    Reader reader(bytes);
    const auto gotId = reader.shortValue();
    const auto flags = reader.shortValue();
    const auto questions = reader.shortValue();
    const auto answers = reader.shortValue();
    // The authority and additional counts are skipped, and their records are never read.
    if (!gotId || !flags || !questions || !answers || !reader.skip(4)) return std::nullopt;
    // The top bit marks a response and bits 11 to 14 hold the opcode; anything but a
    // standard-query response to this id with one question is not this reply.
    const bool response = *flags & 0x8000;
    const unsigned opcode = (*flags >> 11) & 0xf;
    if (*gotId != id || !response || opcode != 0 || *questions != 1) return std::nullopt;

    const auto questionName = reader.name();
    const auto questionType = reader.shortValue();
    const auto questionClass = reader.shortValue();
    const std::string asked = normalised(name);
    if (!questionName || *questionName != asked ||
        questionType != static_cast<std::uint16_t>(type) || questionClass != kClassInternet) {
        return std::nullopt;
    }

    Reply reply;
    // Truncation is checked before the response code, so a truncated reply reports Truncated
    // whatever its code.
    if (*flags & 0x0200) {
        reply.status = Reply::Status::Truncated;
        return reply;
    }
    switch (*flags & 0xf) {
        case 0:  // NOERROR
            break;
        case 3:  // NXDOMAIN
            reply.status = Reply::Status::NoAddress;
            return reply;
        default:
            reply.status = Reply::Status::ServerFailure;
            return reply;
    }

    struct Record {
        std::string owner;
        std::uint16_t type;
        std::string_view data;
        std::size_t dataOffset;
    };
    std::vector<Record> records;
    // Each answer record is read in full, with the TTL skipped and the data bounded by its length,
    // so a short record rejects the reply; records of other classes are stepped over.
    for (unsigned i = 0; i < *answers; ++i) {
        auto owner = reader.name();
        const auto recordType = reader.shortValue();
        const auto recordClass = reader.shortValue();
        if (!owner || !recordType || !recordClass || !reader.skip(4)) return std::nullopt;
        const auto length = reader.shortValue();
        if (!length) return std::nullopt;
        const std::size_t dataOffset = reader.offset();
        const auto data = reader.bytes(*length);
        if (!data) return std::nullopt;
        if (*recordClass != kClassInternet) continue;
        records.push_back({std::move(*owner), *recordType, *data, dataOffset});
    }

    // The question's name and its aliases, in the order the CNAME records lead.
    std::vector<std::string> names{asked};
    // Following stops after kMaxAliases hops without failing, and the names reached so far still
    // count.
    for (int hop = 0; hop < kMaxAliases; ++hop) {
        const auto alias = std::find_if(records.begin(), records.end(), [&](const Record& r) {
            return r.type == kTypeCname && r.owner == names.back();
        });
        if (alias == records.end()) break;
        // The target is read by a fresh Reader on the whole message, because compression pointers
        // count from its start; the name's end must lie within the record's data.
        Reader target(bytes);
        target.skip(alias->dataOffset);
        auto canonical = target.name();
        if (!canonical || target.offset() > alias->dataOffset + alias->data.size()) {
            return std::nullopt;
        }
        if (std::find(names.begin(), names.end(), *canonical) != names.end()) break;  // a loop
        names.push_back(std::move(*canonical));
    }

    // A wrong-sized record for a name on the chain rejects the whole reply, while records for
    // other names are ignored; duplicates are kept once, in reply order.
    const std::size_t size = type == RecordType::A ? 4 : 16;
    for (const Record& r : records) {
        if (r.type != static_cast<std::uint16_t>(type)) continue;
        if (std::find(names.begin(), names.end(), r.owner) == names.end()) continue;
        if (r.data.size() != size) return std::nullopt;
        boost::asio::ip::address address;
        if (type == RecordType::A) {
            boost::asio::ip::address_v4::bytes_type raw;
            std::copy(r.data.begin(), r.data.end(), reinterpret_cast<char*>(raw.data()));
            address = boost::asio::ip::address_v4(raw);
        } else {
            boost::asio::ip::address_v6::bytes_type raw;
            std::copy(r.data.begin(), r.data.end(), reinterpret_cast<char*>(raw.data()));
            address = boost::asio::ip::address_v6(raw);
        }
        if (std::find(reply.addresses.begin(), reply.addresses.end(), address) ==
            reply.addresses.end()) {
            reply.addresses.push_back(address);
        }
    }
    reply.status = reply.addresses.empty() ? Reply::Status::NoAddress : Reply::Status::Answer;
    return reply;
}

}  // namespace client::dns
