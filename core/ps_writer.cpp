// The PostScript writers. Every number is a signed decimal integer followed
// by exactly one space; every line feed of a composed text leaves as CR LF.
// Each writer composes its bytes in a small area of its own and sends them
// to the output channel as one run.
#include "core/ps_writer.h"

#include <cstring>

#include "core/arithmetic.h"
#include "core/output_channel.h"

namespace zok {

namespace {

constexpr char kLineEnd[] = "\r\n";

// The two digits of 0 to 99, so a number is written two digits at a time.
struct DigitPairs {
    char digits[100][2];
};

constexpr DigitPairs make_digit_pairs() {
    DigitPairs t{};
    for (int v = 0; v < 100; ++v) {
        t.digits[v][0] = static_cast<char>('0' + v / 10);
        t.digits[v][1] = static_cast<char>('0' + v % 10);
    }
    return t;
}

constexpr DigitPairs kDigitPairs = make_digit_pairs();

int decimal_digits(UWord magnitude) {
    if (magnitude < 10) return 1;
    if (magnitude < 100) return 2;
    if (magnitude < 1000) return 3;
    return magnitude < 10000 ? 4 : 5;
}

constexpr char kHexDigits[] = "0123456789abcdef";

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

// Bytes turned into hex digits per run sent.
constexpr int32_t kHexRunBytes = 128;

}  // namespace

int write_number_text(Word v, char* out) {
    // The magnitude is taken in unsigned arithmetic, so -32768 needs no
    // special case. The digits go in from the end, two at a time.
    const bool negative = v < 0;
    UWord magnitude = negative ? static_cast<UWord>(0u - static_cast<UWord>(v)) : static_cast<UWord>(v);
    const int length = (negative ? 1 : 0) + decimal_digits(magnitude) + 1;
    char* at = out + length;
    *--at = ' ';
    while (magnitude >= 100) {
        const unsigned pair = magnitude % 100u;
        magnitude = static_cast<UWord>(magnitude / 100u);
        at -= 2;
        std::memcpy(at, kDigitPairs.digits[pair], 2);
    }
    if (magnitude >= 10) {
        at -= 2;
        std::memcpy(at, kDigitPairs.digits[magnitude], 2);
    } else {
        *--at = static_cast<char>('0' + magnitude);
    }
    if (negative) *--at = '-';
    return length;
}

NumberText int_to_text(Word v) {
    NumberText t{};
    t.length = write_number_text(v, t.text);
    t.text[t.length] = '\0';
    return t;
}

void ps_write_text(DataArea& d, const char* s) {
    const char* const end = s + std::strlen(s);
    while (s != end) {
        const char* line_feed = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(end - s)));
        if (line_feed == nullptr) {
            put_bytes(d, s, static_cast<int32_t>(end - s));
            return;
        }
        put_bytes(d, s, static_cast<int32_t>(line_feed - s));
        put_bytes(d, kLineEnd, 2);
        s = line_feed + 1;
    }
}

void ps_write_int(DataArea& d, Word v) {
    char text[kNumberTextBytes];
    put_bytes(d, text, write_number_text(v, text));
}

void ps_write_point(DataArea& d, Word x, Word y) {
    char text[2 * kNumberTextBytes];
    const int x_length = write_number_text(x, text);
    const int length = x_length + write_number_text(sub16(d.page_height, y), text + x_length);
    put_bytes(d, text, length);
}

void ps_write_hex_byte(DataArea& d, Word b) {
    put_bytes(d, kHexPairs.digits[static_cast<UWord>(b) & 0xFFu], 2);
}

void ps_write_hex_bytes(DataArea& d, const uint8_t* bytes, int32_t n, uint8_t flip) {
    char digits[2 * kHexRunBytes];
    while (n > 0) {
        const int32_t k = n < kHexRunBytes ? n : kHexRunBytes;
        for (int32_t j = 0; j < k; ++j) std::memcpy(digits + 2 * j, kHexPairs.digits[static_cast<uint8_t>(bytes[j] ^ flip)], 2);
        put_bytes(d, digits, 2 * k);
        bytes += k;
        n -= k;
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
