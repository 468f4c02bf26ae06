#include "widgets/Gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace widgets {

namespace {

// Qt's own GBK converter is ICU's, whose code and conversion tables weigh about a megabyte of
// the window's memory once touched; the C library's converter costs a tenth of that.
class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) ::iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; a sequence the converter cannot take goes to onBad, which appends
    // its replacement and tells how many input bytes it stands for.
    template <class OnBad>
    std::string convert(std::string_view in, OnBad onBad) {
        std::string out;
        char* input = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* output = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t result = ::iconv(handle_, &input, &inLeft, &output, &outLeft);
            out.append(buffer, std::size_t(output - buffer));
            if (result != std::size_t(-1) || errno == E2BIG) continue;
            const std::size_t skip = std::min(inLeft, onBad(out, std::string_view(input, inLeft)));
            input += skip;
            inLeft -= skip;
            ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t handle_;
};

bool isAscii(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
}

// Length of the UTF-8 sequence that starts with lead; 1 for a stray byte.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string toGbk(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view in(utf8.constData(), std::size_t(utf8.size()));
    // Host names, user names and most passwords are ASCII, which is the same in GBK.
    if (isAscii(in)) return std::string(in);
    Iconv converter("GBK", "UTF-8");
    if (!converter.ok()) {
        std::string ascii;
        for (const QChar c : text) ascii += c.unicode() < 0x80 ? char(c.unicode()) : '?';
        return ascii;
    }
    // A character GBK has no code for becomes a question mark, as in any code page.
    return converter.convert(in, [](std::string& out, std::string_view bad) {
        out += '?';
        return utf8Length(static_cast<unsigned char>(bad.front()));
    });
}

QString fromGbk(std::string_view bytes) {
    if (isAscii(bytes)) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    Iconv converter("UTF-8", "GBK");
    if (!converter.ok()) {
        QString ascii;
        for (const char c : bytes)
            ascii += (c & 0x80) ? QChar(QChar::ReplacementCharacter) : QChar(c);
        return ascii;
    }
    const std::string utf8 = converter.convert(bytes, [](std::string& out, std::string_view bad) {
        out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
        // A lead byte with a trail byte GBK does not pair it with stands for both; a lone lead
        // byte at the end, or any other byte, for itself.
        const auto lead = static_cast<unsigned char>(bad.front());
        return std::size_t(lead >= 0x81 && lead <= 0xFE && bad.size() > 1 &&
                                   static_cast<unsigned char>(bad[1]) >= 0x40
                               ? 2
                               : 1);
    });
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace widgets
