#include "widgets/Gbk.h"

#include <QSysInfo>
#include <algorithm>
#include <cstring>

#include "platform/Codepage.h"
#include "text/Ascii.h"

namespace widgets {

namespace {

// QString's units as they lie in memory.
constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

char16_t unitAt(std::string_view bytes, std::size_t index) {
    char16_t unit = 0;
    std::memcpy(&unit, bytes.data() + 2 * index, sizeof unit);
    return unit;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Qt's own GBK converter is ICU's, whose code and conversion tables weigh about a megabyte of the
// window's memory once touched; the C library's converter costs a tenth of that.
std::string toGbk(const QString& text) {
    // Host names, user names and most passwords are ASCII, which is the same in code page 936.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        return text.toLatin1().toStdString();
    }
    const std::string_view units(reinterpret_cast<const char*>(text.utf16()),
                                 2 * std::size_t(text.size()));
    const platform::CharsetConversion convert(platform::kCodePage936, kUtf16);
    // A character code page 936 has no code for becomes a question mark, as in any code page;
    // a character beyond the BMP is one, though UTF-16 spends two units on it.
    auto gbk = convert(units, [](std::string& out, std::string_view bad) {
        out += '?';
        const bool pair =
            bad.size() >= 4 && isHighSurrogate(unitAt(bad, 0)) && isLowSurrogate(unitAt(bad, 1));
        return std::size_t(pair ? 4 : 2);
    });
    if (gbk) return std::move(*gbk);
    std::string ascii;
    for (const QChar c : text) ascii += c.unicode() < 0x80 ? char(c.unicode()) : '?';
    return ascii;
}

QString fromGbk(std::string_view bytes) {
    if (text::isAscii(bytes)) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    const platform::CharsetConversion convert(kUtf16, platform::kCodePage936);
    const auto utf16 = convert(bytes, [](std::string& out, std::string_view bad) {
        const char16_t replacement = QChar::ReplacementCharacter;
        out.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
        // A lead byte with a trail byte code page 936 does not pair it with stands for both; a
        // lone lead byte at the end, or any other byte, for itself.
        const auto lead = static_cast<unsigned char>(bad.front());
        return std::size_t(lead >= 0x81 && lead <= 0xFE && bad.size() > 1 &&
                                   static_cast<unsigned char>(bad[1]) >= 0x40
                               ? 2
                               : 1);
    });
    if (!utf16) {
        QString ascii;
        for (const char c : bytes)
            ascii += (c & 0x80) ? QChar(QChar::ReplacementCharacter) : QChar(c);
        return ascii;
    }
    QString text(qsizetype(utf16->size() / 2), Qt::Uninitialized);
    std::memcpy(text.data(), utf16->data(), 2 * std::size_t(text.size()));
    return text;
}

}  // namespace widgets
