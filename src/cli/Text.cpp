#include "cli/Text.h"

#include <sys/stat.h>

#include "settings/ConfigLocation.h"

namespace cli {

namespace {

bool isDirectory(const std::string& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the catalogues of this copy of the program are, or empty for the system's default.
std::string catalogueFolder() {
    const std::string exeDir = settings::executableDir();
    if (exeDir.empty()) return {};
    struct stat here {
    }, built{}, found{};
    if (!isDirectory(exeDir, here)) return {};
    // The program in the build tree has no share/ beside it: the build compiles its catalogues
    // into a folder of its own.
    if (isDirectory(DALVANE_BUILD_PROGRAM_DIR, built) && sameFile(here, built)) {
        return DALVANE_BUILD_LOCALE_DIR;
    }
    const std::string prefixed = exeDir + "../share/locale";
    return isDirectory(prefixed, found) ? prefixed : std::string();
}

}  // namespace

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t index = std::size_t(pattern[i + 1] - '1');
            if (index < values.size()) {
                out += values.begin()[index];
                i += 2;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

void openCatalogue() {
    const std::string folder = catalogueFolder();
    if (!folder.empty()) ::bindtextdomain(DALVANE_TEXT_DOMAIN, folder.c_str());
    ::textdomain(DALVANE_TEXT_DOMAIN);
}

}  // namespace cli
