// The library's answer when a port's printer is not ready: give up at once
// (the default) or try again for a time the embedder sets. The library
// never asks anyone and says nothing on the process's streams; the failed
// open says why through zok_last_error.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/host_access.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_directory.h"
#include "zok/zok_driver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut off and not rounded: 399.9 ms counts as 399 and misses a lower bound of
// 400. The steady clock keeps changes of the system time out of the result.
int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A driver whose COM1 goes to a socket printer on port of 127.0.0.1.
class DriverOnComPort {
public:
    // The directory comes first, since a home that is no directory is refused. It gets no
    // prologue, because these tests look at whether the open succeeds and not at the job. A failed
    // create leaves driver_ null, which each test checks through get() before it goes on.
    explicit DriverOnComPort(int port) {
        fs::create_directory(home());
        driver_ = zok_driver_create_host(home().c_str());
        if (driver_ != nullptr)
            zok::host::host_platform(*driver_).ports().map_port("COM1", "tcp:127.0.0.1:" + std::to_string(port));
    }
    ~DriverOnComPort() { zok_driver_destroy(driver_); }
    ZokDriver* get() const { return driver_; }

    // Open workstation with its output on COM1: 1 when it opened.
    int16_t open_workstation() {
        static const uint8_t descriptor[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};
        std::vector<int16_t> control(12, 0), int_in(128, 0), pts_in(256, 0), int_out(45, 0), pts_out(12, 0);
        // Word 11 is 1 for a serial port and word 12 is 0 for COM1, which makes thirteen words,
        // the count given in control[3].
        const int16_t args[13] = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 1, 0};
        std::copy(std::begin(args), std::end(args), int_in.begin());
        control[0] = 1;
        control[3] = 13;
        control[6] = 1;
        const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
        return zok_entry(driver_, &params, 0, descriptor);
    }

private:
    fs::path home() const { return root_ / "ZOKDRV"; }
    // Declared before driver_, so home() can be used in the constructor. The destructor's body
    // destroys the driver while this directory object is still alive.
    zok::test::TempDirectory root_{"zoknotready"};
    ZokDriver* driver_ = nullptr;
};

// Starts listening on port of 127.0.0.1 after delay_ms: the printer that
// comes ready while the library retries. Accepts one connection and reads
// it to its end.
class LatePrinter {
public:
    // The thread gets copies of both numbers and serve is static, so it touches nothing of this
    // object while it runs.
    LatePrinter(int port, int delay_ms) : thread_([port, delay_ms] { serve(port, delay_ms); }) {}
    // Waits for serve to finish, as a std::thread destroyed while joinable ends the process. The
    // receive timeouts in serve keep this wait bounded.
    ~LatePrinter() { thread_.join(); }

private:
    static void serve(int port, int delay_ms) {
        // Nothing listens during the delay, so connection attempts are refused and the library has
        // to try again.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0) {
            // Five seconds, applied to accept as well as to read: if the library never connects,
            // the thread still ends and the join returns.
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            const int connection = ::accept(fd, nullptr, nullptr);
            if (connection >= 0) {
                ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                char buffer[4096];
                // Ends at the connection's close (0) or after five seconds without data (-1). The
                // data is dropped, but reading it keeps the sender from blocking.
                while (::read(connection, buffer, sizeof buffer) > 0) {
                }
                ::close(connection);
            }
        }
        ::close(fd);
    }
    std::thread thread_;
};

TEST(LibraryNotReady, GivesUpAtOnceOrRetriesForTheTimeSetSayingNothing) {
    struct Case {
        const char* what;
        bool set;            // the policy is set (else the default)
        int policy;
        unsigned retry_ms;
        int64_t at_least_ms; // the open takes at least this long
    };
    const Case cases[] = {
        {"the default", false, 0, 0, 0},
        {"give up", true, ZOK_NOT_READY_GIVE_UP, 5000, 0},
        {"retry for no time", true, ZOK_NOT_READY_RETRY, 0, 0},
        {"retry for 400 ms", true, ZOK_NOT_READY_RETRY, 400, 400},
    };
    // The upper bound carries the give up row: its 5000 ms must be ignored, since the open has to
    // be back within 3000. The 400 ms row must take from 400 up to but not including 3400. Each
    // row uses its own port and driver, so no policy carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int refused = zok::test::unused_loopback_port();
        DriverOnComPort driver(refused);
        ASSERT_NE(driver.get(), nullptr) << zok_last_error();
        if (c.set) {
            ASSERT_EQ(zok_driver_set_not_ready(driver.get(), c.policy, c.retry_ms), 1);
        }
        // Nothing between here and the matching GetCapturedStderr may leave the test, or the
        // capture would stay on; the ASSERTs therefore come earlier.
        testing::internal::CaptureStderr();
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(driver.open_workstation(), 0);
        const int64_t took = ms_since(start);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the library prompts and reports nothing itself";
        EXPECT_GE(took, c.at_least_ms);
        EXPECT_LT(took, c.at_least_ms + 3000);
        EXPECT_EQ(std::string(zok_last_error()),
                  "open workstation failed: cannot connect to tcp:127.0.0.1:" + std::to_string(refused) +
                      ": Connection refused");
    }
}

TEST(LibraryNotReady, APrinterThatComesReadyWhileRetryingTakesTheJob) {
    const int port = zok::test::unused_loopback_port();
    DriverOnComPort driver(port);
    ASSERT_NE(driver.get(), nullptr) << zok_last_error();
    ASSERT_EQ(zok_driver_set_not_ready(driver.get(), ZOK_NOT_READY_RETRY, 10000), 1);
    // Declared after the driver and so destroyed before it: the thread is joined while the driver
    // still exists.
    LatePrinter printer(port, 300);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(driver.open_workstation(), 1) << zok_last_error();
    // Well below the 10000 ms allowed for retrying, so an open that sat out the whole time would
    // fail here, though the printer appears after about 300 ms.
    EXPECT_LT(ms_since(start), 5000) << "the open goes on as soon as the printer is there";
    // Lets go of COM1 before the printer's destructor joins its thread, so that the reader can see
    // the end of the connection without sitting out its timeout.
    zok::host::host_platform(*driver.get()).ports().release_all();
}

TEST(LibraryNotReady, APolicyNotNamedOrNoDriverIsRefused) {
    DriverOnComPort driver(zok::test::unused_loopback_port());
    ASSERT_NE(driver.get(), nullptr);
    // One number above the named policies and one below zero; the reason repeats the number with
    // its sign.
    EXPECT_EQ(zok_driver_set_not_ready(driver.get(), 7, 100), 0);
    EXPECT_STREQ(zok_last_error(), "zok_driver_set_not_ready: no such policy: 7");
    EXPECT_EQ(zok_driver_set_not_ready(driver.get(), -1, 100), 0);
    EXPECT_STREQ(zok_last_error(), "zok_driver_set_not_ready: no such policy: -1");
    EXPECT_EQ(zok_driver_set_not_ready(nullptr, ZOK_NOT_READY_GIVE_UP, 0), 0);
    EXPECT_STREQ(zok_last_error(), "zok_driver_set_not_ready: no driver");
}

}  // namespace
