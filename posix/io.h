// Reading, writing and waiting on descriptors, with an interrupting signal
// (EINTR) handled here, once, for every caller: each call is made again
// until it does something or fails for another reason.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zok::posix {

// One read of at most count bytes: the bytes read (0 at the end), or -1
// with errno set.
ssize_t read_some(int fd, void* to, std::size_t count);
// One read at offset (pread).
ssize_t read_some_at(int fd, void* to, std::size_t count, off_t offset);
// One write of at most count bytes: the bytes written, or -1 with errno.
ssize_t write_some(int fd, const void* bytes, std::size_t count);
// One send on a socket that never raises SIGPIPE (a printer that went away
// is EPIPE).
ssize_t send_some(int fd, const void* bytes, std::size_t count);

// Writes all count bytes. False when a write fails, with its errno in
// *error (ENOSPC for a write that took nothing); errno is set as well.
bool write_all(int fd, const void* bytes, std::size_t count, int* error = nullptr);

// Waits up to wait_ms (-1: no limit) until fd can take more (events
// POLLOUT) or has some (POLLIN); true when it can. Signals do not make the
// wait longer than wait_ms.
bool wait_until_ready(int fd, short events, int wait_ms);

// Sleeps the whole of ms milliseconds, whatever signals come.
void sleep_ms(int ms);

// Waits for the child to end: true with its status, false with errno.
bool wait_for_child(pid_t child, int* status);

}  // namespace zok::posix
