// PENDING: placeholder until this subsystem is written.
#include "graphics/fill_patterns.h"

namespace zok {

void select_fill(DataArea&) {}
const uint8_t fill_patterns[kBuiltInPatterns][kPatternBytes] = {};
const uint8_t initial_user_pattern[kPatternBytes] = {};

}  // namespace zok
