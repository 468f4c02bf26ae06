#pragma once

// The updater's state file still reaches the private file functions through settings; they live
// in platform/Files.h, and this header goes once the updater includes that instead.
#include "platform/Files.h"

namespace settings {

using platform::FileBytes;
using platform::Flush;
using platform::readFileBytes;
using platform::replaceFile;

}  // namespace settings
