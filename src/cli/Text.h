#pragma once

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

// A user-visible English text of the updater, in the user's language: the catalogue's
// translation, already in the locale's character set, or the English itself.
#define _(text) ::gettext(text)
// Marks a text for the catalogue where it cannot be translated yet (a static table); _() or
// gettext() translates it where it is shown.
#define N_(text) (text)

namespace cli {

// pattern with {1}, {2}, ... replaced by the values in that order. Translations may move the
// placeholders, so a sentence is never put together from translated pieces.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// Binds the program's text domain to its catalogues, found from the executable's folder:
// <exe dir>/../share/locale when it holds them (an installed or otherwise prefixed program),
// else <exe dir>/locale when there is one (the build tree, or a copy that brought it along),
// else the system's default folder. Call after setlocale().
void openCatalogue();

}  // namespace cli
