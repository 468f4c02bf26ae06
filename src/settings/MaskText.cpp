/*
 * XOR-masks each byte with kMaskByte, so masking twice restores the text.
 */
#include "settings/MaskText.h"

namespace settings {

std::string MaskText(std::string_view text) {
    std::string masked(text);
    for (char& byte : masked) {
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^ kMaskByte);
    }
    return masked;
}

}  // namespace settings
