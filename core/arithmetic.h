// The integer arithmetic the drawing code shares: range checks with a
// default, a rounded a*b/c, and table-driven sine and cosine.
#pragma once

#include "core/data_area.h"

namespace zok {

// round(16000 * sin(i degrees)) for i = 0..90.
extern const Word sine_table[91];

constexpr Word clamp_or_default(Word v, Word lo, Word hi, Word def) {
    return (v >= lo && v <= hi) ? v : def;
}

// a*b/c rounded to nearest, halves away from zero; callers keep |b| <= 16383,
// c != 0 and |2ab/c| <= 32767.
Word mul_div_round(Word a, Word b, Word c);
// a*sin(t) and a*cos(t), t in tenths of a degree, rounded.
Word sin_scaled(Word a, Word t);
Word cos_scaled(Word a, Word t);
// |v|; -32768 has no 16-bit magnitude and gives 32767.
Word abs_value(Word v);

// 16-bit wrapping sums and products, for the places where the driver's
// arithmetic wraps on purpose.
constexpr Word wrap16(int32_t v) { return static_cast<Word>(static_cast<UWord>(static_cast<uint32_t>(v) & 0xFFFFu)); }
constexpr Word add16(Word a, Word b) { return wrap16(int32_t{a} + int32_t{b}); }
constexpr Word sub16(Word a, Word b) { return wrap16(int32_t{a} - int32_t{b}); }
constexpr Word mul16(Word a, Word b) { return wrap16(int32_t{a} * int32_t{b}); }
// Signed division truncating toward zero; -32768 / -1 wraps to -32768.
constexpr Word div16(Word a, Word b) {
    return (b == -1) ? wrap16(-int32_t{a}) : static_cast<Word>(a / b);
}

// A length in points as device units, (50 p + 6) / 12 in 16 bits, rounded to
// nearest. 50 * 655 + 6 still fits 16 bits: callers keep points within
// -kLargestExactPoints..kLargestExactPoints.
constexpr Word kLargestExactPoints = 655;
constexpr Word points_to_units(Word points) { return div16(add16(mul16(50, points), 6), 12); }

}  // namespace zok
