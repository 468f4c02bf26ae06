#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    // The directory with its final separator, as the program builds its settings path.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// The text as a file saved as UTF-16LE: the byte order mark FF FE, then two bytes per unit.
std::string utf16le(std::u16string_view text);
