// A private temporary file that a reader fills once and then reads back from
// the start, as often as it likes: the host keeps what is proportional to its
// input there rather than in memory. The file is created in $TMPDIR (else
// /tmp) with no name left behind, readable by this process alone, and is gone
// when the descriptor closes, however the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zok::host {

// How much of a stream a copy takes: the bytes already read from it (put
// first), and where it stops early so that no endless stream is copied
// without end: past most_bytes, or once a line (bytes without LF) is longer
// than longest_line (0: lines are not watched). What stops it is kept, so
// that the reader meets it.
struct CopyBounds {
    const uint8_t* prefix = nullptr;
    std::size_t prefix_bytes = 0;
    uint64_t most_bytes = UINT64_MAX;
    std::size_t longest_line = 0;
};

// A private temporary file as above, holding everything read from `from` to
// its end (or to a bound), its offset at the start; -1 with the reason.
int copy_to_private_file(int from, std::string* why, const CopyBounds& bounds = {});

class SpoolFile {
public:
    // A new empty spool, or std::nullopt with the reason.
    static std::optional<SpoolFile> create(std::string* why);

    SpoolFile(SpoolFile&& other) noexcept;
    SpoolFile& operator=(SpoolFile&& other) noexcept;
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    ~SpoolFile();

    // Appends bytes; a failed write is remembered and reported by finish_writing().
    void write(const void* bytes, std::size_t count);
    // Writes what is buffered; false with the reason when any write failed
    // (a full disk). Reading starts at the beginning afterwards.
    bool finish_writing(std::string* why);

    // Copies the next `count` bytes; false when fewer remain.
    bool read(void* bytes, std::size_t count);
    // Back to the first byte.
    void rewind();

    uint64_t size() const { return written_; }

private:
    explicit SpoolFile(int fd);
    bool flush();
    bool refill();

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    std::size_t fill_ = 0;    // bytes in the buffer
    std::size_t taken_ = 0;   // of them, read already
    uint64_t written_ = 0;
    int write_error_ = 0;
};

}  // namespace zok::host
