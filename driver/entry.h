// The driver entry and the dispatch: one call of the device manager,
// from copying the caller's arrays in to copying the results back.
#pragma once

#include "core/data_area.h"

namespace zok {

// One call: mode word 0 makes home_directory the driver's home directory.
// A call while another call is running is refused: it returns 0 and touches
// nothing.
Word driver_entry(DataArea& d, const ParamBlock& params, UWord mode, const uint8_t* home_directory);

// The page mark, the deferred document setup and the handler, all from the
// row of the table of operations that the call selects.
void dispatch(DataArea& d);

}  // namespace zok
