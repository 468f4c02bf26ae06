#pragma once

#include <string>

namespace window {

// A fixed text of the program in both forms it is shown in: code page 936 (GBK) bytes, as the
// window and the settings use them, and UTF-8, for a UTF-8 terminal, which then needs no
// converter. Both forms come from one literal through DALVANE_FIXED_TEXT (the window's Qt-free
// sources are compiled with the GB18030 execution character set, and a u8 literal is UTF-8 whatever
// that set is), so they cannot drift apart.
struct FixedText {
    const char* gbk;
    const char8_t* utf8;

    std::string utf8Text() const { return reinterpret_cast<const char*>(utf8); }
};

#define DALVANE_FIXED_TEXT(literal) \
    ::window::FixedText { literal, u8##literal }

}  // namespace window
