// The reason the last failing call of the C API failed, one per thread, as
// zok_last_error hands it out.
#pragma once

#include <string_view>

#include "driver/driver_handle.h"

namespace zok::api {

// Keeps `why` and `detail` after it (cut to the store's size) as the calling
// thread's last error.
void fail(std::string_view why, std::string_view detail = {});
const char* last_error();

// Around one call of the driver's entry: an open workstation's reason
// starts empty, so what the host says afterwards is about this open.
void before_call(ZokDriver& driver, int16_t opcode);
// A failed open workstation becomes the thread's last error, with the host's
// reason (which file or port, and why) when it gave one.
void after_call(const ZokDriver& driver, int16_t opcode, int16_t return_value);

}  // namespace zok::api
