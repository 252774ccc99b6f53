// Alpha text: plain text set line after line like a line printer (escape
// 25), the flow moved past a drawn region (escape 21) and the alpha-text
// geometry (escape 24).
#pragma once

#include "core/data_area.h"

namespace zok {

void alpha_text(DataArea& d);       // escape 25
void alpha_advance(DataArea& d);    // escape 21
void alpha_geometry(DataArea& d);   // escape 24

// The initial alpha state, as the driver is loaded.
void initialise_alpha_state(AlphaState& alpha);

// Forgets the superscript and subscript shifts (vertical size 12 again):
// the restore of a page end, or a new job, has undone their translations.
void end_alpha_shifts(AlphaState& alpha);

}  // namespace zok
