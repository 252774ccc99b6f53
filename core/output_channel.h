// The output channel: every byte of the job leaves the driver through
// put_char, to a file (buffered 1024 bytes at a time), a serial port with
// XON/XOFF, a parallel port, or nowhere.
#pragma once

#include <cstring>

#include "core/data_area.h"

namespace zok {

// Kind and port of each output selection byte 0..7 of the configuration area.
struct DefaultSelection {
    DeviceKind kind;
    uint8_t port_number;
};
DefaultSelection default_selection(uint8_t output_selection);

void open_channel(DataArea& d);
void close_channel(DataArea& d);
void flush_buffer(DataArea& d);
// Asks the critical-error handler about the printer; true means retry.
bool device_error_prompt(DataArea& d);

// The 18-byte device header that names the failing device "PRINTER".
extern const uint8_t printer_device_header[18];

void put_char_port(DataArea& d, uint8_t c);

// Sends the low byte of c. The file channel is the hot path: a store into the
// buffer, with a write of 1024 bytes when it is full.
inline void put_char(DataArea& d, int c) {
    OutputChannel& ch = d.channel;
    if (ch.kind == DeviceKind::file) {
        if (ch.file_handle == 0) return;
        if (ch.buffer_fill == kOutputBufferBytes) flush_buffer(d);
        ch.output_buffer[ch.buffer_fill++] = static_cast<uint8_t>(c);
        return;
    }
    if (ch.kind == DeviceKind::discard) return;
    put_char_port(d, static_cast<uint8_t>(c));
}

// Writing in place: a writer that composes its bytes straight into the file
// buffer asks for the room there, writes at most that many bytes at the
// position and commits what it wrote. There is no room on a port or without
// a file, and none in a full buffer, which is written only when the next
// byte comes: the writer then sends that byte with put_char or put_bytes.
inline int32_t output_room(const DataArea& d) {
    const OutputChannel& ch = d.channel;
    if (ch.kind != DeviceKind::file || ch.file_handle == 0) return 0;
    return kOutputBufferBytes - ch.buffer_fill;
}
inline uint8_t* output_position(DataArea& d) { return d.channel.output_buffer + d.channel.buffer_fill; }
inline void commit_output(DataArea& d, int32_t n) {
    d.channel.buffer_fill = static_cast<uint16_t>(d.channel.buffer_fill + n);
}

// A run that does not fit the file buffer, or goes to a port, byte by byte.
void put_bytes_unbuffered(DataArea& d, const uint8_t* bytes, int32_t n);

// Sends n bytes as n put_char calls would: into the file buffer a run at a
// time, a full buffer written only when the next byte comes, so the writes
// and what a failed one loses stay the same. A run that fits the buffer is
// one copy.
inline void put_bytes(DataArea& d, const uint8_t* bytes, int32_t n) {
    if (n > 0 && n <= output_room(d)) {
        std::memcpy(output_position(d), bytes, static_cast<size_t>(n));
        commit_output(d, n);
        return;
    }
    put_bytes_unbuffered(d, bytes, n);
}

inline void put_bytes(DataArea& d, const char* text, int32_t n) {
    put_bytes(d, reinterpret_cast<const uint8_t*>(text), n);
}

}  // namespace zok
