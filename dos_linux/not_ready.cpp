#include "dos_linux/not_ready.h"

#include <ctime>

#include "posix/io.h"

namespace zok {

namespace {

uint64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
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
    const uint64_t now = monotonic_ms();
    if (!waiting_) {
        waiting_ = true;
        started_ms_ = now;
    }
    const uint64_t spent = now - started_ms_;
    if (spent >= retry_ms_) {
        waiting_ = false;
        return CriticalAnswer::fail;
    }
    const uint64_t left = retry_ms_ - spent;
    posix::sleep_ms(static_cast<int>(left < pause_ms_ ? left : pause_ms_));
    return CriticalAnswer::retry;
}

}  // namespace zok
