// The two drawing primitives of opcode 11 that set text: justified text
// (primitive 10) and text with a value per character (primitive 11). Both
// send the text state first, like every operation that writes text.
#pragma once

#include "core/data_area.h"

namespace zok {

void justified_text(DataArea& d);    // primitive 10
void positioned_text(DataArea& d);   // primitive 11

}  // namespace zok
