// The reason the last failing call of the C API failed, one per thread, as
// zok_last_error hands it out.
#pragma once

#include <string_view>

namespace zok::api {

// Keeps `why` and `detail` after it (cut to the store's size) as the calling
// thread's last error.
void fail(std::string_view why, std::string_view detail = {});
const char* last_error();

}  // namespace zok::api
