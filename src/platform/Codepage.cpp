#include "platform/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

iconv_t descriptor(void* handle) { return static_cast<iconv_t>(handle); }
const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

// glibc converts between two outside character sets in two steps. When the second step meets a
// character it cannot take, the first one is run again over the pending input to find where that
// character began, so a call's cost after an error grows with the input handed to it. So after
// an error iconv gets a small piece, and while it converts cleanly ever larger ones: a text full
// of characters without a form stays linear, a clean one goes in a few large calls.
constexpr std::size_t kSmallestPiece = 16;
constexpr std::size_t kLargestPiece = std::size_t(1) << 16;

}  // namespace

CharsetConversion::CharsetConversion(const std::string& to, const std::string& from)
    : handle_(::iconv_open(to.c_str(), from.c_str())) {}

CharsetConversion::~CharsetConversion() {
    if (ok()) ::iconv_close(descriptor(handle_));
}

bool CharsetConversion::ok() const { return descriptor(handle_) != kFailed; }

std::optional<std::string> CharsetConversion::operator()(std::string_view in,
                                                         const OnBad& onBad) const {
    if (!ok()) return std::nullopt;
    const iconv_t cd = descriptor(handle_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size());
    char buffer[4096];
    std::size_t pos = 0;
    std::size_t piece = kLargestPiece;
    while (pos < in.size()) {
        const std::size_t end = std::min(in.size(), pos + piece);
        char* input = const_cast<char*>(in.data() + pos);  // iconv's signature; it only reads
        std::size_t inLeft = end - pos;
        char* output = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = ::iconv(cd, &input, &inLeft, &output, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(output - buffer));
        pos = static_cast<std::size_t>(input - in.data());
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) {
            piece = std::min(2 * piece, kLargestPiece);
            continue;
        }
        // A character cut at the end of a piece is whole in the next one.
        if (error == EINVAL && end < in.size()) continue;
        piece = kSmallestPiece;
        const std::size_t skip = onBad(out, in.substr(pos));
        if (skip == 0) return std::nullopt;
        pos += std::min(skip, in.size() - pos);
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* output = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &output, &outLeft);  // a stateful target's closing shift
    out.append(buffer, static_cast<std::size_t>(output - buffer));
    return out;
}

std::string codePage936FromUtf16le(std::string_view utf16le) {
    const CharsetConversion convert(kCodePage936, "UTF-16LE");
    const std::string_view units = utf16le.substr(0, utf16le.size() & ~std::size_t(1));
    auto converted = convert(units, [](std::string& out, std::string_view) {
        out += '?';
        return std::size_t(2);
    });
    return converted ? std::move(*converted) : std::string(units.size() / 2, '?');
}

std::optional<std::string> utf16leFromCodePage936(std::string_view text) {
    const CharsetConversion convert("UTF-16LE", kCodePage936);
    return convert(text, [](std::string&, std::string_view) { return std::size_t(0); });
}

std::optional<std::string> utf8FromCodePage936(std::string_view text) {
    const CharsetConversion convert("UTF-8", kCodePage936);
    return convert(text, [](std::string&, std::string_view) { return std::size_t(0); });
}

std::optional<std::string> codePage936FromUtf8(std::string_view text) {
    const CharsetConversion convert(kCodePage936, "UTF-8");
    return convert(text, [](std::string&, std::string_view) { return std::size_t(0); });
}

}  // namespace platform
