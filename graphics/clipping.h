// The clip rectangle: set clipping rectangle (opcode 129) and the clip sent
// again after a font download.
#pragma once

#include "core/data_area.h"

namespace zok {

void set_clipping_rectangle(DataArea& d);   // 129
void emit_clip(DataArea& d);

}  // namespace zok
