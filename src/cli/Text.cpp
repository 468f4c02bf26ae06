#include "cli/Text.h"

#include "platform/Files.h"
#include "platform/Paths.h"

namespace cli {

namespace {

// Whether folder holds this program's catalogue for one of the languages it ships.
bool holdsCatalogue(const std::string& folder) {
    std::string_view languages = DALVANE_LANGUAGES;
    while (!languages.empty()) {
        const std::size_t end = languages.find(',');
        const std::string_view language = languages.substr(0, end);
        if (platform::pathExists(folder + "/" + std::string(language) +
                                 "/LC_MESSAGES/" DALVANE_TEXT_DOMAIN ".mo")) {
            return true;
        }
        languages = end == std::string_view::npos ? std::string_view() : languages.substr(end + 1);
    }
    return false;
}

// Where the catalogues of this copy of the program are, or empty for the system's default.
std::string catalogueFolder() {
    const std::string exeDir = platform::executableDir();
    if (exeDir.empty()) return {};
    // An installed program, or one unpacked with its prefix's layout: a folder that merely
    // exists there (/usr/local/share/locale) may hold other programs' catalogues only.
    const std::string prefixed = exeDir + DALVANE_BIN_TO_LOCALE_DIR;
    if (holdsCatalogue(prefixed)) return prefixed;
    // The build tree puts the catalogues beside the program, and a copy may bring them along.
    const std::string beside = exeDir + "locale";
    return platform::isFolder(beside) ? beside : std::string();
}

}  // namespace

std::string translated(const text::Phrase& phrase) {
    // gettext("") is the catalogue's header, not a translation.
    if (!*phrase.pattern) return phrase.english();
    return fill(::gettext(phrase.pattern), phrase.values);
}

void openCatalogue() {
    const std::string folder = catalogueFolder();
    if (!folder.empty()) ::bindtextdomain(DALVANE_TEXT_DOMAIN, folder.c_str());
    ::textdomain(DALVANE_TEXT_DOMAIN);
}

}  // namespace cli
