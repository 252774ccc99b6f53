// The PostScript writers. Every number is a signed decimal integer followed
// by exactly one space; every line feed of a composed text leaves as CR LF.
#include "core/ps_writer.h"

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
    d.hex_text[0] = kHexDigits[byte >> 4];
    d.hex_text[1] = kHexDigits[byte & 0x0Fu];
    d.hex_text[2] = '\0';
    put_char(d, d.hex_text[0]);
    put_char(d, d.hex_text[1]);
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
