// The assembly of the data area: every subsystem's state as the driver is
// loaded, before the first call.
#pragma once

#include "core/data_area.h"

namespace zok {

// Puts the area in the state it has when the driver is loaded.
void initialise_data_area(DataArea& d, Platform& platform);

}  // namespace zok
