// The window's fixed texts carry a UTF-8 form for UTF-8 terminals beside their GBK form: both must
// say the same, or a terminal would show another text than the window.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "window/FixedText.h"
#include "window/StartUp.h"
#include "window/UpdateClick.h"

namespace {

using window::FixedText;
using Kind = client::UpdateOutcome::Kind;

// Returns a marker text instead of throwing, so a missing converter or bytes that are not GBK show
// up as a mismatch in the comparison.
std::string gbkToUtf8(const std::string& gbk) {
    iconv_t converter = ::iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "(no GBK converter)";
    // Three output bytes per input byte is enough: a one-byte GBK character stays one byte, and a
    // two-byte one becomes at most three bytes of UTF-8.
    std::string out(gbk.size() * 3, '\0');
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    char* next = out.data();
    std::size_t outLeft = out.size();
    const bool converted = ::iconv(converter, &in, &inLeft, &next, &outLeft) != std::size_t(-1);
    ::iconv_close(converter);
    if (!converted) return "(not GBK)";
    // outLeft counts the bytes iconv did not fill, so this trims the buffer to the converted text.
    out.resize(out.size() - outLeft);
    return out;
}

FixedText outcome(Kind kind) {
    client::UpdateOutcome o;
    o.kind = kind;
    return window::outcomeText(o);
}

TEST(FixedText, UtfFormSaysWhatTheGbkFormSays) {
    const std::vector<std::pair<const char*, FixedText>> texts = {
        {"good", outcome(Kind::Good)},          {"bad credentials", outcome(Kind::BadAuth)},
        {"unchanged", outcome(Kind::NoChange)}, {"other reply", outcome(Kind::Reply)},
        {"no reply", outcome(Kind::NoReply)},   {"lookup failed", window::lookupFailedText()},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gbkToUtf8(text.gbk), text.utf8Text());
        // A GBK form holding only ASCII would pass the first check unchanged; this one makes sure
        // it really holds other bytes.
        EXPECT_NE(std::string(text.gbk), text.utf8Text()) << "the GBK form is GBK, not UTF-8";
    }
}

}  // namespace
