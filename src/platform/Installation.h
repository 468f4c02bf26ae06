#pragma once

#include <string>

namespace platform {

// Whether the program whose executable lies in executableDir (with its final separator) is an
// installed one: its folder is the programs' folder of an install prefix that also holds the
// copyright file of one of this product's packages, found at the same place relative to the
// programs' folder as the install puts it (../share/doc/dalvane-ddns-update/copyright, or the
// window's package's, for the usual layout). Every install, whole or of one package, lays that
// file down, and neither the build tree nor a program copied or unpacked elsewhere has it there.
// The folder is taken as the kernel resolves it, so a link to the programs' folder (/bin to
// /usr/bin) counts as that folder.
bool installedAt(const std::string& executableDir);

// The same for the running program; false when its folder cannot be told.
bool isInstalled();

}  // namespace platform
