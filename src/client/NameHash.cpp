/*
 * Computes the OpenSSL-style subject hash of a DER-encoded X.509 name. canonicalName rebuilds the
 * name: each string value is converted to UTF-8, trimmed, has its blank runs collapsed and its
 * ASCII lower-cased, and is re-encoded as a UTF8String. The members of each set are then sorted by
 * their encoding. subjectHashName takes the first four bytes of the SHA-1 of that encoding as
 * eight hex digits. Malformed DER or an invalid string makes both return nothing.
 */
#include "client/NameHash.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "client/Der.h"
#include "text/Ascii.h"

namespace client {

namespace {

// The string types OpenSSL brings to canonical form; any other value is hashed as it stands.
enum : unsigned char {
    // Universal ASN.1 tag numbers of the string types.
    kUtf8String = 0x0c,
    kPrintableString = 0x13,
    kT61String = 0x14,
    kIa5String = 0x16,
    kVisibleString = 0x1a,
    kUniversalString = 0x1c,
    kBmpString = 0x1e,
};

// Writes code as one to four UTF-8 bytes, chosen by its size. For example, 0xE9 gives C3 A9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Whether bytes are well-formed UTF-8 of code points up to U+10FFFF, as OpenSSL checks.
bool validUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            extra = 1;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        // bytes.size() - i counts the lead byte too, so <= extra means too few continuation bytes
        // remain. For example, a lead 0xE2 with only one byte after it fails.
        if (bytes.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        // Overlong forms and values past Unicode's end.
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by the continuation count. C0 80 decodes to 0 with one continuation
        // byte, which is below 0x80, so it is rejected as overlong.
        if (code < kLeast[extra] || code > 0x10ffff) return false;
        i += extra + 1;
    }
    return true;
}

// A string value as UTF-8, as ASN1_STRING_to_UTF8 gives it: the one-byte types byte by byte as
// Latin-1, BMPString in two-byte and UniversalString in four-byte big-endian units.
std::optional<std::string> toUtf8(unsigned char tag, std::string_view content) {
    std::string out;
    switch (tag) {
        case kUtf8String:
            if (!validUtf8(content)) return std::nullopt;
            return std::string(content);
        case kBmpString:
        case kUniversalString: {
            // Each unit is read big-endian, so the BMPString units 00 E9 give U+00E9. A length
            // that is not a whole number of units is malformed.
            const std::size_t unit = tag == kBmpString ? 2 : 4;
            if (content.size() % unit) return std::nullopt;
            for (std::size_t i = 0; i < content.size(); i += unit) {
                std::uint32_t code = 0;
                for (std::size_t k = 0; k < unit; ++k) {
                    code = code << 8 | static_cast<unsigned char>(content[i + k]);
                }
                // Only a four-byte UniversalString unit can exceed this; a BMPString unit is at
                // most 0xFFFF.
                if (code > 0x10ffff) return std::nullopt;
                appendUtf8(out, code);
            }
            return out;
        }
        default:
            // The one-byte types map each byte to the code point of the same value, so 0xE9
            // becomes U+00E9, written as two bytes.
            for (const char c : content) appendUtf8(out, static_cast<unsigned char>(c));
            return out;
    }
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trimmed, blank runs made one space, ASCII letters in lower case; other bytes as they are.
std::string canonicalText(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    // The ends are trimmed first, so every blank run is followed by a non-blank and no space is
    // left at the end. For example, " A\t\tB " gives "a b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (blank(c)) {
            out += ' ';
            while (i + 1 < text.size() && blank(text[i + 1])) ++i;
        } else {
            out += text::asciiLower(c);
        }
    }
    return out;
}

// The canonical encoding of one AttributeTypeAndValue ::= SEQUENCE { type, value }.
std::optional<std::string> canonicalEntry(std::string_view entry) {
    // The type's whole element, header included, is copied unchanged into the output.
    const auto type = der::whole(entry, der::kObjectIdentifier);
    if (!type) return std::nullopt;
    entry.remove_prefix(type->size());
    const auto value = der::element(entry);
    // The value must fill the rest of the entry exactly; trailing bytes make the entry malformed.
    if (!value || entry.size() - value->header != value->length) return std::nullopt;
    const std::string_view content = entry.substr(value->header);
    std::string encoded(*type);
    switch (value->tag) {
        case kUtf8String:
        case kPrintableString:
        case kT61String:
        case kIa5String:
        case kVisibleString:
        case kUniversalString:
        case kBmpString: {
            const auto text = toUtf8(value->tag, content);
            if (!text) return std::nullopt;
            // Every string type becomes a UTF8String of its canonical text. So a PrintableString
            // "Example" and a UTF8String " example " encode, and hash, the same.
            encoded += der::encode(kUtf8String, canonicalText(*text));
            break;
        }
        default:
            // Values of other types keep their tag and bytes. Here entry holds exactly the value's
            // whole element.
            encoded += entry;
            break;
    }
    // The entry is rewrapped with a freshly computed length, since canonicalising may have changed
    // the value's length.
    return der::encode(der::kSequence, encoded);
}

}  // namespace

std::optional<std::string> canonicalName(std::string_view name) {
    const auto outer = der::whole(name, der::kSequence);
    // The name must be a single SEQUENCE with no trailing bytes. Its content is a run of SETs, one
    // per relative distinguished name.
    if (!outer || outer->size() != name.size()) return std::nullopt;
    std::string_view rdns = name.substr(der::element(name)->header);
    std::string out;
    while (!rdns.empty()) {
        const auto rdn = der::whole(rdns, der::kSet);
        if (!rdn) return std::nullopt;
        rdns.remove_prefix(rdn->size());
        std::string_view entries = rdn->substr(der::element(*rdn)->header);
        std::vector<std::string> canonical;
        while (!entries.empty()) {
            const auto entry = der::whole(entries, der::kSequence);
            if (!entry) return std::nullopt;
            entries.remove_prefix(entry->size());
            auto encoded = canonicalEntry(entry->substr(der::element(*entry)->header));
            if (!encoded) return std::nullopt;
            canonical.push_back(std::move(*encoded));
        }
        // DER orders the members of a SET OF by their encodings.
        std::sort(canonical.begin(), canonical.end(),
                  [](const std::string& a, const std::string& b) {
                      // Bytes compare as unsigned, so 0x80 and above sort after ASCII, as DER's
                      // byte order requires.
                      return std::lexicographical_compare(
                          a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                              return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                          });
                  });
        std::string set;
        for (const auto& entry : canonical) set += entry;
        // No enclosing SEQUENCE is ever added: the canonical form is just the sets one after
        // another.
        out += der::encode(der::kSet, set);
    }
    return out;
}

std::optional<std::string> subjectHashName(std::string_view name, const Sha1& sha1) {
    const auto canonical = canonicalName(name);
    // An invalid name or an empty hash function gives no result.
    if (!canonical || !sha1) return std::nullopt;
    const std::string digest = sha1(*canonical);
    // A SHA-1 digest has twenty bytes; the hash needs only the first four.
    if (digest.size() < 4) return std::nullopt;
    // The first four digest bytes are read little-endian. A digest starting 01 02 03 04 gives
    // 0x04030201, printed as 04030201.
    const unsigned long hash =
        static_cast<unsigned char>(digest[0]) |
        static_cast<unsigned long>(static_cast<unsigned char>(digest[1])) << 8 |
        static_cast<unsigned long>(static_cast<unsigned char>(digest[2])) << 16 |
        static_cast<unsigned long>(static_cast<unsigned char>(digest[3])) << 24;
    // Eight hex digits plus the terminating NUL; the value never exceeds 32 bits.
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", hash);
    return std::string(text);
}

}  // namespace client
