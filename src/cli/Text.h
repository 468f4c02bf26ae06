#pragma once

// Marks a user-visible English text of the updater for translation. Today the text itself.
#define _(text) (text)
