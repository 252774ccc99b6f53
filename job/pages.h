// Pages and the end of the job: page ends and close workstation's trailer.
#pragma once

#include "core/data_area.h"

namespace zok {

void page_end(DataArea& d);

void close_workstation(DataArea& d);   // opcode 2
void clear_workstation(DataArea& d);   // opcode 3

}  // namespace zok
