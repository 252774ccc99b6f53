// The text opcode and the text state every text-writing operation sends
// first: font choice and download, re-encoding, colour, size, rotation,
// alignment, underline.
#pragma once

#include "core/data_area.h"

namespace zok {

void text(DataArea& d);   // opcode 8

// mode: 0 text, -1 alpha text, 10 and 11 the text primitives. Returns the
// plain-text flag.
Word emit_text_state(DataArea& d, Word mode);

}  // namespace zok
