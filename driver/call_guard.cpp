// The driver's one-call-at-a-time guard, and its destruction.
#include "driver/call_guard.h"

#include "driver/api_errors.h"
#include "driver/driver_handle.h"

namespace zok::api {

namespace {

void destroy_now(ZokDriver* driver) {
    // Bytes a port still holds reach their target before it closes; a file
    // job left open was cut short and is not given its name.
    driver->platform.ports().release_all();
    delete driver;
}

}  // namespace

CallGuard::CallGuard(ZokDriver& driver) : driver_(&driver) {
    DriverUse idle = DriverUse::idle;
    held_ = driver.use.compare_exchange_strong(idle, DriverUse::in_call, std::memory_order_acquire);
    // The holder's thread only words a refusal; the use word orders the rest,
    // so no fence of its own.
    if (held_) driver.user.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool CallGuard::refused(const char* function) const {
    if (driver_->user.load(std::memory_order_relaxed) != std::this_thread::get_id())
        fail(function, ": refused, the driver is inside another call (of another thread: a driver takes one thread "
                       "at a time)");
    else if (driver_->delivering)
        fail(function, ": refused, called from the report callback");
    else
        fail(function, ": refused, the driver is inside another call");
    return false;
}

CallGuard::~CallGuard() {
    if (!held_) return;
    driver_->user.store(std::thread::id{}, std::memory_order_relaxed);
    DriverUse in_call = DriverUse::in_call;
    if (driver_->use.compare_exchange_strong(in_call, DriverUse::idle, std::memory_order_release)) return;
    destroy_now(driver_);   // a destroy came while the call ran
}

void destroy_driver(ZokDriver* driver) {
    DriverUse seen = DriverUse::idle;
    for (;;) {
        if (seen == DriverUse::idle &&
            driver->use.compare_exchange_weak(seen, DriverUse::destroying, std::memory_order_acquire)) {
            destroy_now(driver);
            return;
        }
        if (seen == DriverUse::in_call &&
            driver->use.compare_exchange_weak(seen, DriverUse::destroy_after_call, std::memory_order_acq_rel))
            return;
        if (seen == DriverUse::destroy_after_call || seen == DriverUse::destroying) return;
    }
}

}  // namespace zok::api
