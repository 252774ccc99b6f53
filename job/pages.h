// Pages and the end of the job: page ends, the record of what the printer
// holds on the current save level, and close workstation's trailer.
#pragma once

#include "core/data_area.h"

namespace zok {

void page_end(DataArea& d);
void reset_emitted_state(DataArea& d);
void reset_text_cache(DataArea& d);

void close_workstation(DataArea& d);   // opcode 2
void clear_workstation(DataArea& d);   // opcode 3

}  // namespace zok
