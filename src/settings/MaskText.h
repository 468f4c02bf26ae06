#pragma once

#include <string>
#include <string_view>

namespace settings {

// The password is kept masked in Config.ini so that it does not stand in the file as typed.
//
// 0x87 has the high bit set, so every printable ASCII byte (0x20..0x7E) masks to a byte of
// 0xA0..0xFF: never NUL, CR, LF, a blank, a tab or a quote, hence every ASCII password masks to a
// text that an INI line carries unchanged. The bytes that mask to NUL, CR and LF are 0x87, 0x8A
// and 0x8D; they lie below 0xA1, so no GB2312 character (both bytes in 0xA1..0xFE) runs into them
// either: only rarer GBK extension characters holding one of those bytes can.
// A Config.ini saved as UTF-16 asks more: there the masked text must be code page 936 text, or it
// has no UTF-16 form (IniFile::canCarry). An ASCII password of an odd number of bytes never is:
// code page 936 takes bytes of 0xA0..0xFF only in pairs.
inline constexpr unsigned char kMaskByte = 0x87;

// Each byte XOR kMaskByte; applied twice it gives back its input. Any length.
std::string MaskText(std::string_view text);

}  // namespace settings
