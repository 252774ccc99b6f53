// The PostScript writers. Every number is a signed decimal integer followed
// by exactly one space; every line feed of a composed text leaves as CR LF.
#include "core/ps_writer.h"

#include <cstring>

#include "core/arithmetic.h"
#include "core/output_channel.h"

namespace zok {

void ps_write_text(DataArea& d, const char* s) {
    for (; *s != '\0'; ++s) {
        if (*s == '\n') put_char(d, '\r');
        put_char(d, static_cast<uint8_t>(*s));
    }
}

const char* int_to_text(DataArea& d, Word v) {
    // The magnitude is taken in unsigned arithmetic, so -32768 needs no
    // special case.
    UWord magnitude = v < 0 ? static_cast<UWord>(0u - static_cast<UWord>(v)) : static_cast<UWord>(v);
    char digits[5];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude = static_cast<UWord>(magnitude / 10);
    } while (magnitude != 0);
    char* out = d.number_text;
    if (v < 0) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    *out++ = ' ';
    *out = '\0';
    return d.number_text;
}

void ps_write_int(DataArea& d, Word v) {
    const char* text = int_to_text(d, v);
    while (*text != '\0') put_char(d, static_cast<uint8_t>(*text++));
}

void ps_write_point(DataArea& d, Word x, Word y) {
    ps_write_int(d, x);
    ps_write_int(d, sub16(d.page_height, y));
}

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

void ps_write_hex_byte(DataArea& d, Word b) {
    const unsigned byte = static_cast<UWord>(b) & 0xFFu;
    const char high = kHexDigits[byte >> 4];
    const char low = kHexDigits[byte & 0x0Fu];
    d.hex_text[0] = high;
    d.hex_text[1] = low;
    d.hex_text[2] = '\0';
    // Image data is almost all hex digits: when the file buffer has room for
    // both, they go in with no further test, as two put_char calls would
    // store them.
    OutputChannel& ch = d.channel;
    if (ch.kind == DeviceKind::file && ch.file_handle != 0 && ch.buffer_fill <= kOutputBufferBytes - 2) {
        uint8_t* at = ch.output_buffer + ch.buffer_fill;
        at[0] = static_cast<uint8_t>(high);
        at[1] = static_cast<uint8_t>(low);
        ch.buffer_fill = static_cast<uint16_t>(ch.buffer_fill + 2);
        return;
    }
    put_char(d, high);
    put_char(d, low);
}

namespace {

// The two digits of every byte value, "00" to "ff".
struct HexPairs {
    char digits[256][2];
};

constexpr HexPairs make_hex_pairs() {
    HexPairs t{};
    for (int b = 0; b < 256; ++b) {
        t.digits[b][0] = kHexDigits[b >> 4];
        t.digits[b][1] = kHexDigits[b & 0x0F];
    }
    return t;
}

constexpr HexPairs kHexPairs = make_hex_pairs();

}  // namespace

void ps_write_hex_bytes(DataArea& d, const uint8_t* bytes, int32_t n, uint8_t flip) {
    OutputChannel& ch = d.channel;
    int32_t i = 0;
    while (i < n) {
        if (ch.kind != DeviceKind::file || ch.file_handle == 0 || ch.buffer_fill > kOutputBufferBytes - 2) {
            // A port, no file, or a byte whose digits straddle a flush: one
            // byte the ordinary way.
            ps_write_hex_byte(d, static_cast<Word>(bytes[i] ^ flip));
            ++i;
            continue;
        }
        // As many whole bytes as the buffer has room for, straight in.
        const int32_t room = (kOutputBufferBytes - ch.buffer_fill) / 2;
        const int32_t k = n - i < room ? n - i : room;
        uint8_t* out = ch.output_buffer + ch.buffer_fill;
        const uint8_t* in = bytes + i;
        for (int32_t j = 0; j < k; ++j) std::memcpy(out + 2 * j, kHexPairs.digits[static_cast<uint8_t>(in[j] ^ flip)], 2);
        ch.buffer_fill = static_cast<uint16_t>(ch.buffer_fill + 2 * k);
        i += k;
        const char* last = kHexPairs.digits[static_cast<uint8_t>(bytes[i - 1] ^ flip)];
        d.hex_text[0] = last[0];
        d.hex_text[1] = last[1];
        d.hex_text[2] = '\0';
    }
}

void ps_escape_string(int n, const Word* codes, char* out) {
    for (int i = 0; i < n; ++i) {
        const Word c = codes[i];
        if (c == '(' || c == ')' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            const unsigned byte = static_cast<UWord>(c) & 0xFFu;
            *out++ = '\\';
            *out++ = static_cast<char>('0' + (byte >> 6));
            *out++ = static_cast<char>('0' + ((byte >> 3) & 7u));
            *out++ = static_cast<char>('0' + (byte & 7u));
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    *out = '\0';
}

}  // namespace zok
