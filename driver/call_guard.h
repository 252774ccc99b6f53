// One call at a time on a driver: an entry call holds the driver from its
// first look at the caller's arrays to the last report it hands over. A
// second entry meanwhile (from a memory accessor, the report callback or
// another thread) is refused; a destroy meanwhile is done when the holding
// call returns. The state is one atomic word, so misuse from two threads
// fails cleanly instead of racing.
#pragma once

struct ZokDriver;

namespace zok::api {

class CallGuard {
public:
    explicit CallGuard(ZokDriver& driver);
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    // Whether this call holds the driver; when not, zok_last_error says why.
    bool held(const char* function) const { return held_ || refused(function); }

private:
    // Says in zok_last_error why the call was refused; false.
    bool refused(const char* function) const;

    ZokDriver* driver_;
    bool held_ = false;
};

// Destroys the driver now, or when the call that holds it returns.
void destroy_driver(ZokDriver* driver);

}  // namespace zok::api
