// The PostScript writers. Every number is a signed decimal integer followed
// by exactly one space; every line feed of a composed text leaves as CR LF.
// The writers compose their bytes in place in the file buffer where it has
// room, and otherwise send them as put_char would.
#include "core/ps_writer.h"

#include <cstring>

#include "core/arithmetic.h"
#include "core/output_channel.h"

namespace zok {

namespace {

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

// 1 to 5, without a branch on the value.
int decimal_digits(unsigned magnitude) {
    return 1 + (magnitude >= 10 ? 1 : 0) + (magnitude >= 100 ? 1 : 0) + (magnitude >= 1000 ? 1 : 0) +
           (magnitude >= 10000 ? 1 : 0);
}

void put_digit_pair(char* at, unsigned value) { std::memcpy(at, kDigitPairs.digits[value], 2); }

// m / 100 as a multiplication and a shift, for every magnitude a 16-bit
// value has (0 to 32768): no division instruction on the way.
constexpr uint32_t kLargestMagnitude = 32768;
constexpr uint32_t hundreds_of(uint32_t m) { return (m * 5243u) >> 19; }

constexpr bool hundreds_exact_up_to(uint32_t largest) {
    for (uint32_t m = 0; m <= largest; ++m)
        if (hundreds_of(m) != m / 100u) return false;
    return true;
}
static_assert(hundreds_exact_up_to(kLargestMagnitude));

// The number text of v at out, written backwards from its end two digits
// at a time; its length. The magnitude is taken in unsigned arithmetic, so
// -32768 needs no special case.
inline int compose_number_text(Word v, char* out) {
    const bool negative = v < 0;
    const unsigned magnitude = negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    const int digits = decimal_digits(magnitude);
    char* const sign = out;
    if (negative) ++out;
    char* const end = out + digits;
    *end = ' ';
    const unsigned hundreds = hundreds_of(magnitude);
    const unsigned ten_thousands = hundreds_of(hundreds);
    switch (digits) {
        case 1: end[-1] = static_cast<char>('0' + magnitude); break;
        case 2: put_digit_pair(end - 2, magnitude); break;
        case 3:
            put_digit_pair(end - 2, magnitude - 100u * hundreds);
            end[-3] = static_cast<char>('0' + hundreds);
            break;
        case 4:
            put_digit_pair(end - 2, magnitude - 100u * hundreds);
            put_digit_pair(end - 4, hundreds);
            break;
        default:
            put_digit_pair(end - 2, magnitude - 100u * hundreds);
            put_digit_pair(end - 4, hundreds - 100u * ten_thousands);
            end[-5] = static_cast<char>('0' + ten_thousands);
            break;
    }
    if (negative) *sign = '-';
    return static_cast<int>(end + 1 - sign);
}

// The ready texts of 0 to kReadyNumbers - 1, built when the driver is
// built: every coordinate of a page is among them, so most numbers of a job
// are one 8-byte copy. The table fills one 64 KiB segment exactly.
struct ReadyNumbers {
    ReadyNumber entries[kReadyNumbers];
};

constexpr ReadyNumbers make_ready_numbers() {
    ReadyNumbers t{};
    for (int v = 0; v < kReadyNumbers; ++v) {
        ReadyNumber& e = t.entries[v];
        int digits = 1;
        for (int rest = v / 10; rest != 0; rest /= 10) ++digits;
        int rest = v;
        for (int k = digits - 1; k >= 0; --k) {
            e.text[k] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        e.text[digits] = ' ';
        e.length = static_cast<uint8_t>(digits + 1);
    }
    return t;
}

constexpr ReadyNumbers kReadyNumberTable = make_ready_numbers();
static_assert(sizeof(ReadyNumbers) <= 64 * 1024, "the ready numbers stay within one segment");

// The number text of v at out, which has kComposeRoom bytes of room: a
// ready text where the table holds v (its whole slot is copied, the bytes
// past the text being overwritten by whatever comes next), else the digits.
inline int compose_number(Word v, char* out) {
    const UWord u = static_cast<UWord>(v);
    if (u < kReadyNumbers) {
        const ReadyNumber& e = kReadyNumberTable.entries[u];
        std::memcpy(out, &e, sizeof e);
        return e.length;
    }
    return compose_number_text(v, out);
}

// The codes that stand for themselves in a string: the printable ASCII
// characters but the parentheses and the backslash.
struct PlainCodes {
    bool plain[128];
};

constexpr PlainCodes make_plain_codes() {
    PlainCodes t{};
    for (int c = 32; c <= 126; ++c) t.plain[c] = c != '(' && c != ')' && c != '\\';
    return t;
}

constexpr PlainCodes kPlainCodes = make_plain_codes();

// The escaped text of n codes at out, without a NUL; its end. A code takes
// at most kEscapedCodeRoom bytes.
char* escape_codes(int n, const Word* codes, char* out) {
    for (int i = 0; i < n; ++i) {
        const Word c = codes[i];
        const UWord u = static_cast<UWord>(c);
        if (u < 128 && kPlainCodes.plain[u]) {
            *out++ = static_cast<char>(c);
        } else if (c == '(' || c == ')' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
        } else {
            // Below 32 or above 126: the low byte in three octal digits.
            const unsigned byte = u & 0xFFu;
            *out++ = '\\';
            *out++ = static_cast<char>('0' + (byte >> 6));
            *out++ = static_cast<char>('0' + ((byte >> 3) & 7u));
            *out++ = static_cast<char>('0' + (byte & 7u));
        }
    }
    return out;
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

// The longest text of ps_write_point: two number texts without their NULs.
constexpr int32_t kLongestPointText = 2 * (kNumberTextBytes - 1);
// The room compose_number needs: a whole slot of the table.
constexpr int32_t kComposeRoom = static_cast<int32_t>(sizeof(ReadyNumber));
static_assert(kComposeRoom >= kNumberTextBytes - 1);

// A byte of a composed text the way put_char sends it: LF as CR LF.
void send_text_byte(DataArea& d, char c) {
    if (c == '\n') put_char(d, '\r');
    put_char(d, static_cast<uint8_t>(c));
}

}  // namespace

int write_number_text(Word v, char* out) { return compose_number_text(v, out); }

const ReadyNumber& ready_number(UWord v) { return kReadyNumberTable.entries[v]; }

NumberText int_to_text(Word v) {
    NumberText t{};
    t.length = write_number_text(v, t.text);
    t.text[t.length] = '\0';
    return t;
}

void ps_write_text(DataArea& d, const char* s) {
    const int32_t length = static_cast<int32_t>(std::strlen(s));
    // In place when the buffer holds the text even if every byte were a
    // line end; otherwise byte by byte, as put_char sends it.
    if (output_room(d) < 2 * length) {
        for (int32_t i = 0; i < length; ++i) send_text_byte(d, s[i]);
        return;
    }
    uint8_t* const start = output_position(d);
    uint8_t* at = start;
    for (int32_t i = 0; i < length; ++i) {
        if (s[i] == '\n') *at++ = '\r';
        *at++ = static_cast<uint8_t>(s[i]);
    }
    commit_output(d, static_cast<int32_t>(at - start));
}

void ps_write_int(DataArea& d, Word v) {
    if (output_room(d) >= kComposeRoom) {
        commit_output(d, compose_number(v, reinterpret_cast<char*>(output_position(d))));
        return;
    }
    char text[kNumberTextBytes];
    put_bytes(d, text, write_number_text(v, text));
}

void ps_write_point(DataArea& d, Word x, Word y) {
    const Word turned_y = sub16(d.page_height, y);
    if (output_room(d) >= kLongestPointText + kSlotOverhang) {
        char* const at = reinterpret_cast<char*>(output_position(d));
        const int x_length = compose_number(x, at);
        commit_output(d, x_length + compose_number(turned_y, at + x_length));
        return;
    }
    char text[kLongestPointText];
    const int x_length = write_number_text(x, text);
    put_bytes(d, text, x_length + write_number_text(turned_y, text + x_length));
}

void ps_write_points(DataArea& d, const Word* points, int from, int to) {
    const int step = from <= to ? 1 : -1;
    int32_t left = (to - from) * step + 1;
    int i = from;
    while (left > 0) {
        // As many points as the buffer surely holds, in place; a point that
        // may straddle the end of the buffer goes as put_char would send it,
        // and after the flush it brings the run goes on in place.
        const int32_t fit = (output_room(d) - kSlotOverhang) / kLongestPointText;
        if (fit <= 0) {
            ps_write_point(d, points[2 * i], points[2 * i + 1]);
            i += step;
            --left;
            continue;
        }
        const int32_t k = left < fit ? left : fit;
        char* const start = reinterpret_cast<char*>(output_position(d));
        char* at = start;
        for (int32_t j = 0; j < k; ++j, i += step) {
            at += compose_number(points[2 * i], at);
            at += compose_number(sub16(d.page_height, points[2 * i + 1]), at);
        }
        commit_output(d, static_cast<int32_t>(at - start));
        left -= k;
    }
}

void InPlace::number(Word v) { at_ += compose_number(v, at_); }

void InPlace::point(Word x, Word y) {
    at_ += compose_number(x, at_);
    at_ += compose_number(sub16(d_.page_height, y), at_);
}

void InPlace::points(const Word* points, int from, int to) {
    const int step = from <= to ? 1 : -1;
    for (int i = from;; i += step) {
        point(points[2 * i], points[2 * i + 1]);
        if (i == to) return;
    }
}

void InPlace::escaped(int n, const Word* codes) { at_ = escape_codes(n, codes, at_); }

void ps_write_hex_byte(DataArea& d, Word b) {
    put_bytes(d, kHexPairs.digits[static_cast<UWord>(b) & 0xFFu], 2);
}

void ps_write_hex_bytes(DataArea& d, const uint8_t* bytes, int32_t n, uint8_t flip) {
    while (n > 0) {
        const int32_t pairs = output_room(d) / 2;
        if (pairs == 0) {
            // A port, no file, or a byte whose digits straddle a flush.
            ps_write_hex_byte(d, static_cast<Word>(*bytes++ ^ flip));
            --n;
            continue;
        }
        const int32_t k = n < pairs ? n : pairs;
        uint8_t* const at = output_position(d);
        for (int32_t j = 0; j < k; ++j) std::memcpy(at + 2 * j, kHexPairs.digits[static_cast<uint8_t>(bytes[j] ^ flip)], 2);
        commit_output(d, 2 * k);
        bytes += k;
        n -= k;
    }
}

void ps_escape_string(int n, const Word* codes, char* out) { *escape_codes(n, codes, out) = '\0'; }

void ps_write_escaped(DataArea& d, int n, const Word* codes, char* scratch) {
    if (output_room(d) >= kEscapedCodeRoom * n) {
        char* const start = reinterpret_cast<char*>(output_position(d));
        commit_output(d, static_cast<int32_t>(escape_codes(n, codes, start) - start));
        return;
    }
    put_bytes(d, scratch, static_cast<int32_t>(escape_codes(n, codes, scratch) - scratch));
}

}  // namespace zok
