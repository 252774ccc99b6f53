/*
 * Gathered bytes pass through one fixed block to write_fully whenever it fills. The caller must
 * flush the remainder, since destruction writes nothing.
 */
#include "dos_linux/write_gather.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zok {

std::size_t write_fully(int fd, const uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // Zero ends the loop as an error does, since retrying without progress could spin forever.
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    return done;
}

WriteGather::WriteGather() : block_(std::make_unique<uint8_t[]>(kBlockBytes)) {}

bool WriteGather::add(int fd, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t room = kBlockBytes - fill_;
        const std::size_t k = count < room ? count : room;
        std::memcpy(block_.get() + fill_, bytes, k);
        fill_ += k;
        bytes += k;
        count -= k;
        if (fill_ == kBlockBytes && !flush(fd)) return false;
    }
    return true;
}

bool WriteGather::flush(int fd) {
    const std::size_t n = fill_;
    // Emptied before the write, so a failed block is not sent again.
    fill_ = 0;
    return write_fully(fd, block_.get(), n) == n;
}

}  // namespace zok
