#include <clocale>

#include "cli/Text.h"
#include "cli/Updater.h"

int main(int argc, char* argv[]) {
    // The user's character set for the terminal's text, and the user's language for the
    // program's own messages and the system's (strerror). Nothing else here depends on the
    // locale, so the other categories, each a file to load, stay "C".
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    cli::openCatalogue();
    return cli::run(argc, argv);
}
