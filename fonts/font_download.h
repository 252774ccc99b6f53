// Font download: a font file sent into the job in a save level of its own,
// PFA files as they stand, PFB files segment by segment.
#pragma once

#include "core/data_area.h"

namespace zok {

void download_font(DataArea& d, Word index);
void send_pfa(DataArea& d, Word handle);
void send_pfb(DataArea& d, Word handle);

}  // namespace zok
