/*
 * Keeps bytes in a nameless temporary file that is written front to back and then read back, as
 * often as wanted. One buffer serves both directions, so finish_writing() has to come between the
 * last write() and the first read(). A failed write is remembered, not returned, and
 * finish_writing() reports it. A separate function copies a descriptor into such a file, ending
 * early at a bound.
 */
#include "host/script/spool_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "posix/io.h"
#include "posix/temporary.h"

namespace zok::host {

namespace {

// Large enough that the system calls cost nothing beside the work on the
// bytes; small beside the memory the host may use.
constexpr std::size_t kSpoolBufferBytes = 256 * 1024;

// One read into the block: false with the error when it failed.
bool read_block(int fd, uint8_t* to, std::size_t count, std::size_t* got, int* error) {
    const ssize_t n = posix::read_some(fd, to, count);
    if (n < 0) {
        *error = errno;
        return false;
    }
    *got = static_cast<std::size_t>(n);
    // Zero bytes with true means the end of the input.
    return true;
}

}  // namespace

namespace {

// Whether a copy has reached a bound after taking n more bytes; line is the
// length of the line not yet ended, carried from block to block.
bool passed_bound(const CopyBounds& bounds, const uint8_t* bytes, std::size_t n, uint64_t copied, std::size_t& line) {
    if (copied > bounds.most_bytes) return true;
    if (bounds.longest_line == 0) return false;
    const void* last_lf = ::memrchr(bytes, '\n', n);
    // With "ab\ncde" the last LF is at 2 of 6 bytes, so 6 - 1 - 2 = 3 bytes are carried; with no
    // LF the whole block adds to the line.
    line =
        last_lf == nullptr ? line + n : n - 1 - static_cast<std::size_t>(static_cast<const uint8_t*>(last_lf) - bytes);
    // A too-long line may also lie wholly inside the block.
    for (std::size_t start = 0, i = 0; last_lf != nullptr && i < n; ++i) {
        if (bytes[i] != '\n') continue;
        if (i - start > bounds.longest_line) return true;
        start = i + 1;
    }
    return line > bounds.longest_line;
}

}  // namespace

// Gives a descriptor set to the start of the copy, which the caller must close, or -1 with the
// reason in `why` when that is not null. Reaching a bound is no failure: the shortened copy is
// returned. `from` stays open.
int copy_to_private_file(int from, std::string* why, const CopyBounds& bounds) {
    const std::string directory = posix::temporary_directory();
    const int fd = posix::make_nameless_temporary_file("zokps-spool").release();
    if (fd < 0) {
        if (why) *why = "cannot create a temporary file in " + directory + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<uint8_t> block(kSpoolBufferBytes);
    int error = 0;
    std::size_t got = 0;
    uint64_t copied = bounds.prefix_bytes;
    std::size_t line = 0;
    bool more = bounds.prefix_bytes == 0 || (posix::write_all(fd, bounds.prefix, bounds.prefix_bytes, &error) &&
                                             !passed_bound(bounds, bounds.prefix, bounds.prefix_bytes, copied, line));
    while (more && read_block(from, block.data(), block.size(), &got, &error) && got > 0) {
        copied += got;
        if (!posix::write_all(fd, block.data(), got, &error)) break;
        // Checked after the write, so the copy also holds the block that passed the bound.
        more = !passed_bound(bounds, block.data(), got, copied, line);
    }
    if (error != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (why) *why = std::strerror(error != 0 ? error : errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<SpoolFile> SpoolFile::create(std::string* why) {
    const std::string directory = posix::temporary_directory();
    const int fd = posix::make_nameless_temporary_file("zokps-spool").release();
    if (fd < 0) {
        if (why) *why = "cannot create a temporary file in " + directory + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return SpoolFile(fd);
}

SpoolFile::SpoolFile(int fd) : fd_(fd), buffer_(kSpoolBufferBytes) {}

// The source gives up its descriptor for -1, so its destructor does not close the file now owned
// here.
SpoolFile::SpoolFile(SpoolFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      fill_(other.fill_),
      taken_(other.taken_),
      written_(other.written_),
      write_error_(other.write_error_) {}

SpoolFile& SpoolFile::operator=(SpoolFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        fill_ = other.fill_;
        taken_ = other.taken_;
        written_ = other.written_;
        write_error_ = other.write_error_;
    }
    return *this;
}

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) ::close(fd_);
}

void SpoolFile::write(const void* bytes, std::size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    written_ += count;
    // A run as long as the buffer goes to the file as it is, not through it.
    if (count >= buffer_.size()) {
        // What is buffered goes out first, or the long run would land ahead of earlier bytes.
        if (flush()) posix::write_all(fd_, from, count, &write_error_);
        return;
    }
    while (count > 0) {
        if (fill_ == buffer_.size() && !flush()) return;
        // With 262000 of 262144 bytes filled, a run of 1000 is split: 144 now, 856 after the
        // flush.
        const std::size_t part = std::min(count, buffer_.size() - fill_);
        std::memcpy(buffer_.data() + fill_, from, part);
        fill_ += part;
        from += part;
        count -= part;
    }
}

bool SpoolFile::flush() {
    if (write_error_ == 0) posix::write_all(fd_, buffer_.data(), fill_, &write_error_);
    // Emptied on failure too: after the first error the bytes are dropped and the file is not
    // written again.
    fill_ = 0;
    return write_error_ == 0;
}

bool SpoolFile::finish_writing(std::string* why) {
    // Must precede rewind(), which discards whatever is still in the buffer.
    flush();
    if (write_error_ != 0) {
        if (why) *why = std::string("cannot write the temporary file: ") + std::strerror(write_error_);
        return false;
    }
    rewind();
    return true;
}

void SpoolFile::rewind() {
    ::lseek(fd_, 0, SEEK_SET);
    fill_ = 0;
    taken_ = 0;
}

bool SpoolFile::refill() {
    // Both counts are cleared before reading, so after a failure the buffer counts as empty and
    // old bytes are not given twice.
    fill_ = 0;
    taken_ = 0;
    const ssize_t got = posix::read_some(fd_, buffer_.data(), buffer_.size());
    if (got <= 0) return false;
    fill_ = static_cast<std::size_t>(got);
    return true;
}

// Gives all `count` bytes or false, in which case some may already have been copied; the end of
// the file and a read error look the same. A count of zero succeeds without touching the file.
bool SpoolFile::read(void* bytes, std::size_t count) {
    auto* to = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        if (taken_ == fill_ && !refill()) return false;
        const std::size_t part = std::min(count, fill_ - taken_);
        std::memcpy(to, buffer_.data() + taken_, part);
        taken_ += part;
        to += part;
        count -= part;
    }
    return true;
}

}  // namespace zok::host
