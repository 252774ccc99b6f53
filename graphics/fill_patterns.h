// Fill selection: the fill attributes turned into a gray or a 16 by 16 bit
// pattern, each pattern defined once per save level.
#pragma once

#include "core/data_area.h"

namespace zok {

constexpr int kBuiltInPatterns = 28;
// Hatch styles 1..12 are the last twelve built-in patterns; the device
// description reports the same count.
constexpr Word kHatchStyleCount = 12;
extern const uint8_t fill_patterns[kBuiltInPatterns][kPatternBytes];
extern const uint8_t initial_user_pattern[kPatternBytes];

void select_fill(DataArea& d);

}  // namespace zok
