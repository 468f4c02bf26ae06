#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Windows' code page 936 by the name Windows gives it; glibc takes it for its GBK module, which
// has the euro sign at 0x80 as the code page has.
inline constexpr const char* kCodePage936 = "CP936";

// A conversion between two character sets as the C library names them ("GBK", "UTF-8",
// "UTF-16LE", a locale's codeset, optionally with "//TRANSLIT").
class CharsetConversion {
public:
    // Appends a stand-in for a sequence that cannot be converted (bad is the rest of the input
    // from that sequence on) and returns how many input bytes it stands for; 0 gives up.
    using OnBad = std::function<std::size_t(std::string& out, std::string_view bad)>;

    CharsetConversion(const std::string& to, const std::string& from);
    CharsetConversion(const CharsetConversion&) = delete;
    CharsetConversion& operator=(const CharsetConversion&) = delete;
    ~CharsetConversion();

    // Whether the C library knows both character sets; a conversion that is not ok converts
    // nothing.
    bool ok() const;

    // The whole input converted, or nullopt when onBad gave up (or the conversion is not ok).
    // An input that ends inside a character counts as a bad sequence at its end.
    std::optional<std::string> operator()(std::string_view in, const OnBad& onBad) const;

private:
    void* handle_;
};

// The code page 936 form of UTF-16LE units (a trailing odd byte is no unit); each unit without
// one becomes '?', as Windows' WideCharToMultiByte gives it: a lone surrogate, and each half of a
// pair, as code page 936 holds nothing beyond the BMP.
std::string codePage936FromUtf16le(std::string_view utf16le);

// The UTF-16LE form of code page 936 text; nullopt when the bytes are no such text.
std::optional<std::string> utf16leFromCodePage936(std::string_view text);

// Code page 936 text as UTF-8 and back; nullopt when the input is not valid in its character set
// or a character has no form in the other one.
std::optional<std::string> utf8FromCodePage936(std::string_view text);
std::optional<std::string> codePage936FromUtf8(std::string_view text);

}  // namespace platform
