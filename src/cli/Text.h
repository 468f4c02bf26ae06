#pragma once

#include <libintl.h>

#include <string>

#include "text/Phrase.h"

// A user-visible English text of the updater, in the user's language: the catalogue's
// translation, already in the locale's character set, or the English itself.
#define _(text) ::gettext(text)

namespace cli {

using text::fill;

// A core message in the user's language: its pattern's translation filled with its values.
std::string translated(const text::Phrase& phrase);

// Binds the program's text domain to its catalogues, found from the executable's folder:
// <exe dir>/../share/locale when it holds them (an installed or otherwise prefixed program),
// else <exe dir>/locale when there is one (the build tree, or a copy that brought it along),
// else the system's default folder. Call after setlocale().
void openCatalogue();

}  // namespace cli
