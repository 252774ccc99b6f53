// The escape opcode: the table of escapes 20 to 31 and 101, and the escapes
// that only store job settings.
#pragma once

#include "core/data_area.h"

namespace zok {

void escape(DataArea& d);   // opcode 5, escape number in control[5]

void set_landscape(DataArea& d);        // escape 27
void set_copies(DataArea& d);           // escape 28
void set_init_option(DataArea& d);      // escape 29
void set_scale_choice(DataArea& d);     // escape 31

}  // namespace zok
