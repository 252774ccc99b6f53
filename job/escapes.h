// The escapes that only store job settings: landscape, copies, the
// initialisation value and the scale choice. The deferred header and the
// trailer read what they store.
#pragma once

#include "core/data_area.h"

namespace zok {

void set_landscape(DataArea& d);        // escape 27
void set_copies(DataArea& d);           // escape 28
void set_init_option(DataArea& d);      // escape 29
void set_scale_choice(DataArea& d);     // escape 31

}  // namespace zok
