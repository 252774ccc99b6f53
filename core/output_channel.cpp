// The output channel's kinds: the file channel collects 1024 bytes and writes
// them with one DOS call; the ports take one byte per BIOS call, the serial
// port with XON/XOFF, and a port that is not ready at open is reported to the
// critical-error handler so the user can make the printer ready and retry.
#include "core/output_channel.h"

#include <cstring>
#include <initializer_list>

#include "core/arithmetic.h"
#include "core/reports.h"

namespace zok {

namespace {

constexpr uint8_t kSerialParameters9600_8N1 = 0xE3;   // 9600 baud, no parity, 1 stop, 8 bits
constexpr uint8_t kXoff = 19;
constexpr uint8_t kXon = 17;
constexpr uint8_t kSeekFromEnd = 2;
// Parallel status bits that make a printer not ready at open, and refuse a byte.
constexpr uint8_t kParallelNotReadyBits = kParallelIoError | kParallelOutOfPaper;
constexpr uint8_t kParallelRefusedBits = kParallelTimeOut | kParallelIoError | kParallelOutOfPaper;
// Error class of a character-device error: bit 7 set, no allowed-action bits.
constexpr uint8_t kCharacterDeviceErrorClass = 0x80;
// The error code passed with it: 2, drive (device) not ready.
constexpr uint16_t kNotReadyErrorCode = 2;

constexpr DefaultSelection kDefaultSelections[8] = {
    {DeviceKind::parallel, 0}, {DeviceKind::parallel, 1}, {DeviceKind::parallel, 2},
    {DeviceKind::serial, 0},   {DeviceKind::serial, 1},   {DeviceKind::discard, 0},
    {DeviceKind::file, 0},     {DeviceKind::file, 0},
};

uint8_t line_status(uint16_t bios_result) { return static_cast<uint8_t>(bios_result >> 8); }

// A failure of the output: counted for the job, and reported when the
// channel closes.
void count_output_failure(DataArea& d) {
    d.error_count = add16(d.error_count, 1);
    d.channel.output_lost = 1;
}

// "output to C:\OUT.PS failed: 4096 of 10240 bytes reached it", "... COM1 ...".
void report_lost_output(DataArea& d) {
    const OutputChannel& ch = d.channel;
    char target[kOutputFileNameBytes] = "";
    if (ch.kind == DeviceKind::file) {
        std::memcpy(target, ch.output_file_name, sizeof target);
        target[sizeof target - 1] = '\0';
    } else {
        const char* device = ch.kind == DeviceKind::serial ? "COM" : "LPT";
        std::memcpy(target, device, 3);
        target[3] = static_cast<char>('1' + ch.port_number);
        target[4] = '\0';
    }
    char counts[32];
    const DecimalText delivered = decimal_text(ch.bytes_delivered);
    const DecimalText offered = decimal_text(ch.bytes_offered);
    int n = 0;
    for (const char* t : {delivered.text, " of ", offered.text}) {
        while (*t != '\0') counts[n++] = *t++;
    }
    counts[n] = '\0';
    report(d, ReportKind::output_failed, target, counts);
}

bool parallel_ready(uint8_t status) {
    return (status & kParallelNotReadyBits) == 0 && (status & kParallelNotBusy) != 0 &&
           (status & kParallelSelected) != 0;
}

// True while the port may still be waited on; once the bound has passed the
// byte is given up and the failure counted, so put_char always returns. A
// port already given up in this job (its time-out ran out, or the platform
// says its target failed for good) is not waited on again, not even for the
// trailer at close workstation.
bool within_port_timeout(DataArea& d, uint32_t started) {
    const bool serial = d.channel.kind == DeviceKind::serial;
    if (d.channel.port_timed_out == 0 && !d.platform->port_failed(serial, d.channel.port_number) &&
        d.platform->clock_ms() - started < d.channel.port_timeout_ms)
        return true;
    d.channel.port_timed_out = 1;
    count_output_failure(d);
    return false;
}

void open_file_channel(DataArea& d) {
    OutputChannel& ch = d.channel;
    ch.output_buffer = d.platform->allocate_paragraphs(kOutputBufferParagraphs);
    if (ch.output_buffer == nullptr) {
        ch.file_handle = 0;
        d.error_count = add16(d.error_count, 1);
        return;
    }
    ch.buffer_fill = 0;
    ch.file_handle = d.platform->create_file(ch.output_file_name);
    if (ch.file_handle == 0) {
        d.platform->free_memory(ch.output_buffer);
        ch.output_buffer = nullptr;
        d.error_count = add16(d.error_count, 1);
    }
}

// A port that fails its readiness test is put to the user until it is ready
// or the user gives up.
template <typename ReadyTest>
void wait_until_ready(DataArea& d, ReadyTest ready) {
    while (!ready()) {
        if (!device_error_prompt(d)) {
            d.error_count = add16(d.error_count, 1);
            return;
        }
    }
}

void open_serial_channel(DataArea& d) {
    Platform& p = *d.platform;
    const uint8_t port = d.channel.port_number;
    // A line that reports a time-out at initialisation (no printer at the far
    // end of a socket, a device that cannot be opened) is put to the user as
    // a parallel printer that is not ready is.
    wait_until_ready(d, [&] {
        return (line_status(p.serial_initialise(port, kSerialParameters9600_8N1)) & kSerialTimeOut) == 0;
    });
}

void open_parallel_channel(DataArea& d) {
    Platform& p = *d.platform;
    const uint8_t port = d.channel.port_number;
    wait_until_ready(d, [&] { return parallel_ready(p.parallel_status(port)); });
}

// Reads what the printer sent; on XOFF waits for XON, throwing away every
// other character. False when the wait ran past the bound.
bool serial_flow_control(DataArea& d) {
    Platform& p = *d.platform;
    const uint8_t port = d.channel.port_number;
    if ((line_status(p.serial_status(port)) & kSerialReceivedReady) == 0) return true;
    const uint16_t received = p.serial_receive(port);
    if ((line_status(received) & kSerialTimeOut) != 0 || (received & 0xFF) != kXoff) return true;
    const uint32_t started = p.clock_ms();
    for (;;) {
        const uint16_t next = p.serial_receive(port);
        if ((line_status(next) & kSerialTimeOut) == 0 && (next & 0xFF) == kXon) return true;
        if (!within_port_timeout(d, started)) return false;
    }
}

void put_char_serial(DataArea& d, uint8_t c) {
    Platform& p = *d.platform;
    const uint32_t started = p.clock_ms();
    for (;;) {
        if (d.error_count != 0) return;
        if (!serial_flow_control(d)) return;
        if ((line_status(p.serial_send(d.channel.port_number, c)) & kSerialTimeOut) == 0) {
            ++d.channel.bytes_delivered;
            return;
        }
        if (!within_port_timeout(d, started)) return;
    }
}

void put_char_parallel(DataArea& d, uint8_t c) {
    Platform& p = *d.platform;
    const uint32_t started = p.clock_ms();
    for (;;) {
        if (d.error_count != 0) return;
        if ((p.parallel_print(d.channel.port_number, c) & kParallelRefusedBits) == 0) {
            ++d.channel.bytes_delivered;
            return;
        }
        if (!within_port_timeout(d, started)) return;
    }
}

// Flushes and closes the file, or lets the port go.
void close_target(DataArea& d) {
    OutputChannel& ch = d.channel;
    switch (ch.kind) {
        case DeviceKind::file:
            if (ch.file_handle == 0) return;
            flush_buffer(d);
            // The job is complete in the file when the channel closes: a
            // platform that holds written bytes back writes them now, and a
            // failure counts as a failed write of the job.
            if (!d.platform->commit_file(ch.file_handle)) count_output_failure(d);
            // What a lost job left in its file is the file's length: a
            // platform may have taken bytes it could not write after all.
            if (ch.output_lost != 0) {
                const int32_t length = d.platform->seek_file(ch.file_handle, 0, kSeekFromEnd);
                if (length >= 0) ch.bytes_delivered = static_cast<uint32_t>(length);
            }
            d.platform->free_memory(ch.output_buffer);
            ch.output_buffer = nullptr;
            d.platform->close_file(ch.file_handle);
            ch.file_handle = 0;
            return;
        case DeviceKind::serial: d.platform->release_port(true, ch.port_number); return;
        case DeviceKind::parallel: d.platform->release_port(false, ch.port_number); return;
        case DeviceKind::discard: return;
    }
}

}  // namespace

const uint8_t printer_device_header[18] = {
    0xFF, 0xFF, 0xFF, 0xFF,   // no next device
    0x00, 0x80,               // character device
    0x00, 0x00, 0x00, 0x00,   // strategy and interrupt: a routine that returns at once
    'P', 'R', 'I', 'N', 'T', 'E', 'R', ' ',
};

DefaultSelection default_selection(uint8_t output_selection) {
    // Only 0..7 are valid; any other byte acts as the value the driver file stores.
    constexpr uint8_t kStoredSelection = 3;
    return kDefaultSelections[output_selection <= 7 ? output_selection : kStoredSelection];
}

void open_channel(DataArea& d) {
    d.channel.port_timed_out = 0;
    d.channel.bytes_offered = 0;
    d.channel.bytes_delivered = 0;
    d.channel.output_lost = 0;
    d.channel.is_open = 1;
    switch (d.channel.kind) {
        case DeviceKind::file: open_file_channel(d); break;
        case DeviceKind::serial: open_serial_channel(d); break;
        case DeviceKind::parallel: open_parallel_channel(d); break;
        case DeviceKind::discard: break;
    }
}

void flush_buffer(DataArea& d) {
    OutputChannel& ch = d.channel;
    if (ch.buffer_fill != 0) {
        const uint16_t written = d.platform->write_file(ch.file_handle, ch.output_buffer, ch.buffer_fill);
        ch.bytes_offered += ch.buffer_fill;
        ch.bytes_delivered += written < ch.buffer_fill ? written : ch.buffer_fill;
        if (written < ch.buffer_fill) count_output_failure(d);
    }
    ch.buffer_fill = 0;
}

void put_bytes_unbuffered(DataArea& d, const uint8_t* bytes, int32_t n) {
    OutputChannel& ch = d.channel;
    if (ch.kind != DeviceKind::file) {
        for (int32_t i = 0; i < n; ++i) put_char(d, bytes[i]);
        return;
    }
    if (ch.file_handle == 0) return;
    while (n > 0) {
        if (ch.buffer_fill == kOutputBufferBytes) flush_buffer(d);
        const int32_t room = kOutputBufferBytes - ch.buffer_fill;
        const int32_t k = n < room ? n : room;
        std::memcpy(ch.output_buffer + ch.buffer_fill, bytes, static_cast<size_t>(k));
        ch.buffer_fill = static_cast<uint16_t>(ch.buffer_fill + k);
        bytes += k;
        n -= k;
    }
}

void close_channel(DataArea& d) {
    OutputChannel& ch = d.channel;
    ch.is_open = 0;
    close_target(d);
    if (ch.output_lost != 0) report_lost_output(d);
    ch.output_lost = 0;
}

bool device_error_prompt(DataArea& d) {
    const CriticalAnswer answer =
        d.platform->critical_error(kCharacterDeviceErrorClass, kNotReadyErrorCode, printer_device_header);
    return answer == CriticalAnswer::ignore || answer == CriticalAnswer::retry;
}

void put_char_port(DataArea& d, uint8_t c) {
    // Between jobs (after close workstation, or an open that failed) the
    // port is released: nothing reaches it.
    if (d.channel.is_open == 0) return;
    ++d.channel.bytes_offered;
    if (d.channel.kind == DeviceKind::serial) {
        put_char_serial(d, c);
    } else {
        put_char_parallel(d, c);
    }
}

}  // namespace zok
