// The bytes of one output file gathered into large writes: the driver hands
// its file buffer over 1024 bytes at a time, the disk gets 64 KiB a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zok {

class WriteGather {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    WriteGather();

    // Takes the bytes, writing the block to fd each time it fills. False
    // when such a write did not take the whole block: what it left unwritten
    // is dropped, and with it whatever of these bytes was not yet written.
    bool add(int fd, const uint8_t* bytes, std::size_t count);
    // Writes what is gathered; false when it could not all be written (what
    // could not be is dropped, as a failed write of the driver drops it).
    bool flush(int fd);
    std::size_t gathered() const { return fill_; }

private:
    std::unique_ptr<uint8_t[]> block_;
    std::size_t fill_ = 0;
};

// Writes all n bytes to fd, going on after interruptions and short writes;
// the number that reached it.
std::size_t write_fully(int fd, const uint8_t* bytes, std::size_t n);

}  // namespace zok
