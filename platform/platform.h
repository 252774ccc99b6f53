// The services the driver asks of DOS, the BIOS and the machine, behind one
// interface. The driver reaches the world only through these calls; the host
// implementation maps them onto Linux, the simulated one onto memory for tests.
#pragma once

#include <cstdint>

namespace zok {

// The 43-byte search record (disk transfer area) of find first / find next.
// Bytes 0..20 belong to the platform (its search state), 21 is the attribute
// of the file found, 22..25 time and date, 26..29 the size, 30..42 the
// NUL-terminated name.
struct SearchRecord {
    static constexpr int kSize = 43;
    static constexpr int kStateBytes = 21;
    static constexpr int kNameOffset = 30;
    static constexpr int kNameBytes = 13;
    uint8_t bytes[kSize];

    const char* found_name() const { return reinterpret_cast<const char*>(bytes + kNameOffset); }
    char* found_name() { return reinterpret_cast<char*>(bytes + kNameOffset); }
};

// BIOS serial line status bits (interrupt 14h, AH).
constexpr uint8_t kSerialReceivedReady = 0x01;
constexpr uint8_t kSerialTimeOut = 0x80;
// BIOS parallel status bits (interrupt 17h, AH).
constexpr uint8_t kParallelTimeOut = 0x01;
constexpr uint8_t kParallelIoError = 0x08;
constexpr uint8_t kParallelSelected = 0x10;
constexpr uint8_t kParallelOutOfPaper = 0x20;
constexpr uint8_t kParallelNotBusy = 0x80;

// Answers of the critical-error handler (interrupt 24h).
enum class CriticalAnswer : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// How a search pattern or path is looked up: DOS search attribute 3 finds
// normal, read-only and hidden files.
constexpr uint8_t kSearchAttributes = 3;

class Platform {
public:
    virtual ~Platform() = default;

    // DOS memory (functions 48h and 49h). Returns nullptr when DOS refuses.
    virtual uint8_t* allocate_paragraphs(uint16_t paragraphs) = 0;
    virtual void free_memory(uint8_t* block) = 0;

    // DOS files. Handles are positive; 0 means failure / no file.
    virtual int16_t create_file(const char* path) = 0;            // 3Ch, empties an existing file
    virtual int16_t open_file(const char* path) = 0;              // 3Dh, read only
    virtual uint16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count) = 0;  // 0 on error
    virtual uint16_t write_file(int16_t handle, const uint8_t* buffer, uint16_t count) = 0;
    virtual int32_t seek_file(int16_t handle, int32_t offset, uint8_t whence) = 0;  // 42h
    // 68h, commit file: what was written reaches the file before close. False
    // when it could not all be written; a platform whose writes go straight
    // to the file has nothing to do.
    virtual bool commit_file(int16_t /*handle*/) { return true; }
    virtual void close_file(int16_t handle) = 0;
    virtual bool find_first(const char* pattern, uint8_t attributes, SearchRecord& record) = 0;
    virtual bool find_next(SearchRecord& record) = 0;

    // BIOS serial port (interrupt 14h). Results as the BIOS returns them in
    // AX: line status in the high byte, modem status or the character in the low.
    virtual uint16_t serial_initialise(uint8_t port, uint8_t parameters) = 0;
    virtual uint16_t serial_send(uint8_t port, uint8_t c) = 0;
    virtual uint16_t serial_receive(uint8_t port) = 0;
    virtual uint16_t serial_status(uint8_t port) = 0;

    // BIOS parallel port (interrupt 17h). Results: the status byte.
    virtual uint8_t parallel_print(uint8_t port, uint8_t c) = 0;
    virtual uint8_t parallel_status(uint8_t port) = 0;

    // The channel is done with a port (close workstation): a host closes the
    // device or connection behind it. The BIOS has nothing to do.
    virtual void release_port(bool /*serial*/, uint8_t /*port*/) {}

    // The critical-error handler, asked about a failing character device.
    // device_header is the 18-byte DOS device header naming the device.
    virtual CriticalAnswer critical_error(uint8_t error_class, uint16_t error_code,
                                          const uint8_t* device_header) = 0;

    // A millisecond clock (the BIOS tick count on DOS), for bounded port waits.
    virtual uint32_t clock_ms() = 0;

    // Processor services around the stack switch of the entry. On the host
    // they have nothing to do.
    virtual void disable_interrupts() {}
    virtual void enable_interrupts() {}
    virtual void switch_stack(uint8_t* /*stack_top*/) {}
    virtual void restore_stack() {}
};

}  // namespace zok
