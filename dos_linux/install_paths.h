// Where an installation keeps the bundle's driver directory (the prologue,
// the configuration file, the font files): beside the library or program
// that holds this code, as the install laid them out, and where the build
// meant to install them.
#pragma once

#include <string>
#include <vector>

namespace zok {

// The places looked at, in order.
std::vector<std::string> installed_driver_directory_candidates();

// The first candidate that is a directory; empty when none is.
std::string installed_driver_directory();

}  // namespace zok
