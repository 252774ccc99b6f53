// The per-thread store behind zok_last_error: a fixed buffer, so that noting
// a failure takes nothing from the heap.
#include "driver/api_errors.h"

#include <cstring>
#include <initializer_list>


namespace zok::api {

namespace {

constexpr std::size_t kErrorTextBytes = 512;   // a host path and its reason fit

thread_local char error_text[kErrorTextBytes] = "";

}  // namespace

void fail(std::string_view why, std::string_view detail) {
    std::size_t used = 0;
    for (std::string_view part : {why, detail}) {
        const std::size_t room = kErrorTextBytes - 1 - used;
        const std::size_t n = part.size() < room ? part.size() : room;
        if (n != 0) std::memcpy(error_text + used, part.data(), n);
        used += n;
    }
    error_text[used] = '\0';
}

const char* last_error() { return error_text; }

}  // namespace zok::api
