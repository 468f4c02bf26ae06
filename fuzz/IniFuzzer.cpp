// Feeds arbitrary INI text to the reader and writes one arbitrary value into it, checking the
// promise the settings file rests on: whatever the writer accepts, the reader gives back, and
// nothing else that could be read before reads differently afterwards. A text that starts with
// FF FE is taken as UTF-16; there the writer refuses more, names included.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Require.h"
#include "settings/IniFile.h"

namespace {

// Names the program could use: letters, digits, punctuation and code page 936 bytes, never a
// byte that gives a name a meaning of its own on a line ('=', ';', '[', ']', blanks, line ends).
std::string name(FuzzedDataProvider& in) {
    static constexpr char kAlphabet[] = "aAbBkKzZ09_.-\x81\xA7\xD6\xF7\xFE";
    std::string out;
    const auto length = in.ConsumeIntegralInRange<std::size_t>(1, 6);
    for (std::size_t i = 0; i < length; ++i) {
        out += kAlphabet[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kAlphabet - 2)];
    }
    return out;
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = name(in);
    const std::string key = name(in);
    const std::string neighbour = name(in);
    const std::string otherSection = name(in);
    const std::string value = in.ConsumeRandomLengthString(300);
    settings::IniFile ini(in.ConsumeRemainingBytesAsString());

    const auto neighbourBefore = ini.value(section, neighbour);
    const auto elsewhereBefore = ini.value(otherSection, key);

    if (!ini.canCarry(value) || !ini.canCarry(section) || !ini.canCarry(key)) {
        const std::string before = ini.bytes();
        bool refused = false;
        try {
            ini.setValue(section, key, value);
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        require(refused, "a value or name the writer cannot carry is refused");
        require(ini.bytes() == before, "a refused value leaves the text as it was");
        return 0;
    }

    ini.setValue(section, key, value);
    require(ini.value(section, key) == value, "the reader gives back what the writer wrote");
    if (!sameName(neighbour, key)) {
        require(ini.value(section, neighbour) == neighbourBefore, "a neighbouring key is kept");
    }
    if (!sameName(otherSection, section)) {
        require(ini.value(otherSection, key) == elsewhereBefore, "another section is kept");
    }

    const std::string once = ini.bytes();
    ini.setValue(section, key, value);
    require(ini.bytes() == once, "writing the same value again changes nothing");
    return 0;
}
