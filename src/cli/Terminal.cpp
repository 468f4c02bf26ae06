#include "cli/Terminal.h"

#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

class Converter {
public:
    Converter(const std::string& to, const char* from) : handle_(::iconv_open(to.c_str(), from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; a byte sequence it cannot take is handed to onBad, which
    // appends a replacement and tells how many input bytes it stands for (0 to give up).
    template <class OnBad>
    bool convert(std::string_view in, std::string& out, OnBad onBad) {
        char* input = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[512];
        while (inLeft > 0) {
            char* output = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t result = ::iconv(handle_, &input, &inLeft, &output, &outLeft);
            out.append(buffer, std::size_t(output - buffer));
            if (result != std::size_t(-1)) continue;
            if (errno == E2BIG) continue;
            const std::size_t skip = onBad(out, std::string_view(input, inLeft));
            if (skip == 0) return false;
            input += skip;
            inLeft -= skip;
            ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return true;
    }

private:
    iconv_t handle_;
};

std::string terminalCharset() {
    const char* codeset = ::nl_langinfo(CODESET);
    // The C locale names plain ASCII; mail from cron and most terminals are UTF-8 anyway.
    if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return "UTF-8";
    return codeset;
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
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
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

// Where the echo was switched off, so an interrupt can switch it back on.
termios savedTerminal{};
volatile std::sig_atomic_t echoOff = 0;

extern "C" void restoreEchoAndDie(int signal) {
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

Terminal::Terminal() : charset_(terminalCharset()) {}

std::string Terminal::fromGbk(std::string_view gbk) const {
    // Control bytes first: they are ASCII in both character sets.
    std::string printable;
    std::string out;
    // ASCII is the same in every character set a locale can name, so a text of ASCII only (a
    // host name, most replies) needs no converter; loading one costs a noticeable part of a run.
    std::optional<Converter> converter;
    if (std::any_of(gbk.begin(), gbk.end(), [](char c) { return (c & 0x80) != 0; })) {
        converter.emplace(charset_ + "//TRANSLIT", "GBK");
    }
    auto flush = [&] {
        if (printable.empty()) return;
        if (!converter || !converter->ok()) {
            out += printable;
        } else {
            converter->convert(printable, out, [](std::string& o, std::string_view bad) {
                o += '?';
                // A lead byte without its trail byte, or a pair GBK does not define.
                const auto lead = static_cast<unsigned char>(bad.front());
                return std::size_t(lead >= 0x81 && lead <= 0xFE && bad.size() > 1 ? 2 : 1);
            });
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
    Converter converter("GBK", charset_.c_str());
    if (!converter.ok()) return std::nullopt;
    std::string out;
    if (!converter.convert(text, out, [](std::string&, std::string_view) { return 0; })) {
        return std::nullopt;
    }
    return out;
}

bool Terminal::inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> Terminal::readLine(bool echo) {
    const bool hide = !echo && inputIsTerminal() && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (hide) {
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, restoreEchoAndDie);
        std::signal(SIGTERM, restoreEchoAndDie);
        std::signal(SIGHUP, restoreEchoAndDie);
        echoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Up to and without the line end; nothing at all read means the input has ended.
    std::string line;
    bool got = false;
    for (int c; (c = std::getc(stdin)) != EOF;) {
        got = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoOff = 0;
    }
    if (!got && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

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
