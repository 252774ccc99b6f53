// Names in structuring comments. A file name comes from the caller and a font
// name from a font information file; either may hold a line end, which would
// start a comment line of its own (an "%%EOF" that ends the job for a reader),
// so such a name goes out as an escaped string.
#include "core/dsc_comments.h"

#include "core/output_channel.h"
#include "core/ps_writer.h"

namespace zok {

namespace {

constexpr uint8_t kFirstPrintable = 0x21;
constexpr uint8_t kLastPrintable = 0x7E;

bool is_plain_word(const char* name) {
    if (name[0] == '\0' || name[0] == '(') return false;
    for (const char* c = name; *c != '\0'; ++c) {
        const auto b = static_cast<uint8_t>(*c);
        if (b < kFirstPrintable || b > kLastPrintable) return false;
    }
    return true;
}

void put_octal(DataArea& d, uint8_t b) {
    put_char(d, '\\');
    put_char(d, static_cast<uint8_t>('0' + ((b >> 6) & 7)));
    put_char(d, static_cast<uint8_t>('0' + ((b >> 3) & 7)));
    put_char(d, static_cast<uint8_t>('0' + (b & 7)));
}

void put_string_character(DataArea& d, uint8_t b) {
    if (b == '(' || b == ')' || b == '\\') {
        put_char(d, '\\');
        put_char(d, b);
    } else if (b < ' ' || b > kLastPrintable) {
        put_octal(d, b);
    } else {
        put_char(d, b);
    }
}

}  // namespace

void write_comment_number(DataArea& d, Word value) {
    // The number text without the space behind it.
    char text[kNumberTextBytes];
    put_bytes(d, text, write_number_text(value, text) - 1);
}

void write_comment_text(DataArea& d, const char* name) {
    if (is_plain_word(name)) {
        for (const char* c = name; *c != '\0'; ++c) put_char(d, static_cast<uint8_t>(*c));
        return;
    }
    put_char(d, '(');
    for (const char* c = name; *c != '\0'; ++c) put_string_character(d, static_cast<uint8_t>(*c));
    put_char(d, ')');
}

}  // namespace zok
