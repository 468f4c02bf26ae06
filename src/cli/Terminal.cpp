#include "cli/Terminal.h"

#include <algorithm>
#include <cstdio>

#include "platform/Codepage.h"
#include "platform/Terminal.h"
#include "text/Ascii.h"

namespace cli {

namespace {

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    out += "\\x";
    text::appendHex(out, c, text::HexCase::Lower);
}

}  // namespace

Terminal::Terminal() : charset_(platform::localeCharset()) {}

std::string Terminal::fromGbk(std::string_view gbk) const {
    // Control bytes first: they are ASCII in both character sets.
    std::string printable;
    std::string out;
    // ASCII is the same in every character set a locale can name, so a text of ASCII only (a
    // host name, most replies) needs no converter; loading one costs a noticeable part of a run.
    std::optional<platform::CharsetConversion> converter;
    if (std::any_of(gbk.begin(), gbk.end(), [](char c) { return (c & 0x80) != 0; })) {
        converter.emplace(charset_ + "//TRANSLIT", platform::kCodePage936);
    }
    auto flush = [&] {
        if (printable.empty()) return;
        if (!converter || !converter->ok()) {
            out += printable;
        } else {
            out += (*converter)(printable, [](std::string& o, std::string_view bad) {
                       o += '?';
                       // A lead byte without its trail byte, or a pair GBK does not define.
                       const auto lead = static_cast<unsigned char>(bad.front());
                       return std::size_t(lead >= 0x81 && lead <= 0xFE && bad.size() > 1 ? 2 : 1);
                   }).value_or(std::string());
        }
        printable.clear();
    };
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x20 || c == 0x7F) {
            flush();
            appendEscaped(out, c);
        } else if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size() &&
                   static_cast<unsigned char>(gbk[i + 1]) >= 0x40) {
            printable += gbk.substr(i, 2);
            ++i;
        } else {
            printable += static_cast<char>(c);
        }
    }
    flush();
    return out;
}

std::optional<std::string> Terminal::toGbk(std::string_view text) const {
    const platform::CharsetConversion converter(platform::kCodePage936, charset_);
    return converter(text, [](std::string&, std::string_view) { return std::size_t(0); });
}

bool Terminal::inputIsTerminal() { return platform::inputIsTerminal(); }

std::optional<std::string> Terminal::readLine(bool echo) { return platform::readInputLine(echo); }

void print(std::FILE* stream, std::string_view text) {
    // What went to standard output before stays before it, also when both go to one file.
    if (stream != stdout) std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string clip(std::string_view gbk, std::size_t limit) {
    if (gbk.size() <= limit) return std::string(gbk);
    std::size_t end = 0;
    while (end < limit) {
        const auto c = static_cast<unsigned char>(gbk[end]);
        const std::size_t width = c >= 0x81 && c <= 0xFE ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return std::string(gbk.substr(0, end)) + "...";
}

}  // namespace cli
