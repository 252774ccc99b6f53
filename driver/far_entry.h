// What the driver handle keeps for the far entry.
#pragma once

#include <cstdint>

#include "core/data_area.h"

namespace zok::far {

// The copy of an emulated caller's HomeDirectory descriptor: the drive byte,
// the directory text and its NUL. A text as long as a whole path can never be
// part of one, so a longer text is cut there and still fails every lookup.
constexpr int kHomeDirectoryCopyBytes = 1 + kPathBytes + 1;

}  // namespace zok::far
