/*
 * Wraps the system's descriptor calls so that a signal does not show up as a failure. The single
 * reads, writes and sends and the wait for a child repeat through again_on_signal, and write_all
 * builds on write_some. Polling and sleeping keep loops of their own, because a repeat there may
 * use only the time that is left.
 */
#include "posix/io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace zok::posix {

namespace {

// Makes the call again for as long as a signal interrupts it.
template <typename Call>
auto again_on_signal(Call call) {
    for (;;) {
        auto result = call();
        // errno counts only after a negative result; a call that succeeds can leave an old EINTR
        // in it.
        if (result >= 0 || errno != EINTR) return result;
    }
}

uint64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

ssize_t read_some(int fd, void* to, std::size_t count) {
    return again_on_signal([&] { return ::read(fd, to, count); });
}

ssize_t read_some_at(int fd, void* to, std::size_t count, off_t offset) {
    return again_on_signal([&] { return ::pread(fd, to, count, offset); });
}

ssize_t write_some(int fd, const void* bytes, std::size_t count) {
    return again_on_signal([&] { return ::write(fd, bytes, count); });
}

ssize_t send_some(int fd, const void* bytes, std::size_t count) {
    return again_on_signal([&] { return ::send(fd, bytes, count, MSG_NOSIGNAL); });
}

bool write_all(int fd, const void* bytes, std::size_t count, int* error) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t done = write_some(fd, at, count);
        if (done <= 0) {
            // A write that returns 0 sets no errno, so one is supplied here for the caller to
            // read.
            if (done == 0) errno = ENOSPC;
            if (error) *error = errno;
            return false;
        }
        at += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool wait_until_ready(int fd, short events, int wait_ms) {
    pollfd pfd{fd, events, 0};
    // A wait cut short by a signal goes on for what is left of it, not for
    // the whole time again: signals that come often do not make it endless.
    const uint64_t deadline = monotonic_ms() + static_cast<uint64_t>(wait_ms < 0 ? 0 : wait_ms);
    for (;;) {
        const int r = ::poll(&pfd, 1, wait_ms);
        if (r >= 0 || errno != EINTR) return r > 0;
        if (wait_ms < 0) continue;
        const uint64_t now = monotonic_ms();
        // With 500 ms asked and a signal after 200, the next poll gets 300; past the deadline it
        // gets 0 and looks once without waiting.
        wait_ms = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
}

void sleep_ms(int ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep stores the time not slept in left, so a repeat sleeps just the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool wait_for_child(pid_t child, int* status) {
    return again_on_signal([&] { return ::waitpid(child, status, 0); }) >= 0;
}

}  // namespace zok::posix
