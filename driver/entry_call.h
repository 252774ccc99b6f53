// One call of the driver's entry as both C entries (native and far) make it,
// with the bookkeeping an open workstation needs around it: the thread's
// last error says why an open failed, with the host's reason, and an open
// whose home directory holds no prologue is said at once.
#pragma once

#include <cstdint>

#include "driver/driver_handle.h"
#include "driver/entry.h"

namespace zok::api {

int16_t call_entry(ZokDriver& driver, const ParamBlock& block, uint16_t mode, const uint8_t* home_directory);

}  // namespace zok::api
