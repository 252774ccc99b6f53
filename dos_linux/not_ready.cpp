#include "dos_linux/not_ready.h"

#include <ctime>

#include "posix/io.h"

namespace zok {

namespace {

// In microseconds, so that the time given is never cut short by rounding.
uint64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

std::string device_header_name(const uint8_t* device_header) {
    if (device_header == nullptr) return "PRINTER";
    std::string name;
    for (int i = 10; i < 18 && device_header[i] != 0; ++i) name += static_cast<char>(device_header[i]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

CriticalAnswer RetryForAWhilePolicy::decide(uint8_t, uint16_t, const std::string&) {
    const uint64_t now = monotonic_us();
    if (!waiting_) {
        waiting_ = true;
        started_us_ = now;
    }
    const uint64_t spent = now - started_us_;
    const uint64_t allowed = static_cast<uint64_t>(retry_ms_) * 1000u;
    if (spent >= allowed) {
        waiting_ = false;
        return CriticalAnswer::fail;
    }
    const uint64_t left_ms = (allowed - spent + 999u) / 1000u;
    posix::sleep_ms(static_cast<int>(left_ms < pause_ms_ ? left_ms : pause_ms_));
    return CriticalAnswer::retry;
}

}  // namespace zok
