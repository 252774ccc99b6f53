// One driver, one call at a time, through the public header only: a call
// made while another is inside the driver (from a memory accessor of the
// far entry, or from a second thread) is refused and says so, and a destroy
// from inside a call waits for that call to return. The scripts/test pass
// under ThreadSanitizer runs this program against the static library; the
// sanitizer builds catch a use of a destroyed driver.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zok/zok_driver.h"

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what);
}

bool refused_as_busy() { return std::strstr(zok_last_error(), "inside another call") != nullptr; }

// The arrays of one call: set_polyline_line_type 2, which needs no job.
struct Call {
    int16_t control[12] = {15, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    int16_t int_in[1] = {2};
    int16_t pts_in[2] = {};
    int16_t int_out[45] = {};
    int16_t pts_out[12] = {};
    ZokParamBlock block{control, int_in, pts_in, int_out, pts_out};
};

// Whether the driver ran the call: it answers with the line type set.
bool ran(const Call& call) { return call.control[4] == 1 && call.int_out[0] == 2; }

int16_t call_once(ZokDriver* driver) {
    Call call;
    return zok_entry(driver, &call.block, 1, nullptr);
}

// A driver on a home directory of its own.
class Home {
public:
    Home() {
        char pattern[] = "/tmp/zok-threads-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~Home() { ::rmdir(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The emulated memory is all zeros; the accessor does what the test asks
// the first time it runs.
struct Accessor {
    ZokDriver* driver = nullptr;
    const ZokMemory* memory = nullptr;
    enum class Then { reenter_native, reenter_far, destroy } then = Then::reenter_native;
    bool done = false;
    int16_t reentry_value = -1;
    bool reentry_refused = false;
};

void far_call(ZokDriver* driver, const ZokMemory* memory) { zok_entry_far(driver, memory, 0x1000, 0, 1, 0, 0); }

uint8_t accessor_read(void* context, uint32_t) {
    Accessor& a = *static_cast<Accessor*>(context);
    if (a.done) return 0;
    a.done = true;
    switch (a.then) {
        case Accessor::Then::reenter_native:
            a.reentry_value = call_once(a.driver);
            a.reentry_refused = refused_as_busy();
            break;
        case Accessor::Then::reenter_far:
            a.reentry_value = zok_entry_far(a.driver, a.memory, 0x1000, 0, 1, 0, 0);
            a.reentry_refused = refused_as_busy();
            break;
        case Accessor::Then::destroy: zok_driver_destroy(a.driver); break;
    }
    return 0;
}
void accessor_write(void*, uint32_t, uint8_t) {}

void reentry_from_an_accessor_is_refused() {
    for (Accessor::Then then : {Accessor::Then::reenter_native, Accessor::Then::reenter_far}) {
        Home home;
        Accessor accessor;
        accessor.then = then;
        accessor.driver = zok_driver_create_host(home.path());
        expect(accessor.driver != nullptr, "a driver is made");
        if (accessor.driver == nullptr) return;
        const ZokMemory memory{&accessor, accessor_read, accessor_write};
        accessor.memory = &memory;
        far_call(accessor.driver, &memory);
        expect(accessor.done, "the accessor ran");
        expect(accessor.reentry_value == 0, "the entry from an accessor returns 0");
        expect(accessor.reentry_refused, "the entry from an accessor is refused as inside another call");
        // Once the call is over the driver takes calls again.
        Call call;
        zok_entry(accessor.driver, &call.block, 1, nullptr);
        expect(ran(call), "a call after the far call runs");
        zok_driver_destroy(accessor.driver);
    }
}

void destroy_from_an_accessor_waits_for_the_call() {
    Home home;
    Accessor accessor;
    accessor.then = Accessor::Then::destroy;
    accessor.driver = zok_driver_create_host(home.path());
    if (accessor.driver == nullptr) return expect(false, "a driver is made");
    const ZokMemory memory{&accessor, accessor_read, accessor_write};
    // The far entry goes on reading and writing the driver after the
    // accessor's destroy: it must still be there until the call returns.
    far_call(accessor.driver, &memory);
    expect(accessor.done, "the accessor ran");
}

// Two threads on one driver: every call either runs alone or is refused.
void two_threads_take_turns() {
    Home home;
    ZokDriver* driver = zok_driver_create_host(home.path());
    if (driver == nullptr) return expect(false, "a driver is made");
    constexpr int kCalls = 4000;
    std::atomic<int> refused{0}, neither{0};
    auto work = [&] {
        for (int i = 0; i < kCalls; ++i) {
            Call call;
            zok_entry(driver, &call.block, 1, nullptr);
            if (ran(call)) continue;
            if (refused_as_busy())
                ++refused;
            else
                ++neither;
        }
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    expect(neither == 0, "every call of two threads either runs or is refused as inside another call");
    std::printf("two threads: %d of %d calls refused as inside another call\n", refused.load(), 2 * kCalls);
    Call call;
    zok_entry(driver, &call.block, 1, nullptr);
    expect(ran(call), "alone again, a call runs");
    zok_driver_destroy(driver);
}

}  // namespace

int main() {
    reentry_from_an_accessor_is_refused();
    destroy_from_an_accessor_waits_for_the_call();
    two_threads_take_turns();
    if (failures != 0) return 1;
    std::puts("driver threads: all passed");
    return 0;
}
