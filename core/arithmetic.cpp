// Rounded a*b/c and the table-driven sine and cosine, all in 16-bit words
// with 32-bit products where the product needs them.
#include "core/arithmetic.h"

namespace zok {

// Sine and cosine share one path. cos_scaled adds a quarter turn and calls sin_scaled, which folds
// the angle into 0..900 tenths of a degree, interpolates in this table and scales through
// mul_div_round. Table values reach at most 16000, so mul_div_round can double them without
// wrapping.
const Word sine_table[91] = {
    0, 279, 558, 837, 1116, 1394, 1672, 1950, 2227, 2503, 2778, 3053, 3327,
    3599, 3871, 4141, 4410, 4678, 4944, 5209, 5472, 5734, 5994, 6252, 6508, 6762,
    7014, 7264, 7512, 7757, 8000, 8241, 8479, 8714, 8947, 9177, 9405, 9629, 9851,
    10069, 10285, 10497, 10706, 10912, 11115, 11314, 11509, 11702, 11890, 12075, 12257, 12434,
    12608, 12778, 12944, 13106, 13265, 13419, 13569, 13715, 13856, 13994, 14127, 14256, 14381,
    14501, 14617, 14728, 14835, 14937, 15035, 15128, 15217, 15301, 15380, 15455, 15525, 15590,
    15650, 15706, 15757, 15803, 15844, 15881, 15912, 15939, 15961, 15978, 15990, 15998, 16000,
};

Word mul_div_round(Word a, Word b, Word c) {
    const Word doubled = mul16(b, 2);
    const int32_t product = int32_t{a} * int32_t{doubled};
    const Word q = wrap16(product / c);
    // q is twice the quotient, truncated, so adding one before halving rounds it: 7*1/2 gives q =
    // 7 and then 4, and -7*1/2 gives -4.
    if (q >= 0) return static_cast<Word>((static_cast<UWord>(q) + 1u) / 2u);
    return static_cast<Word>(-((1 - int32_t{q}) / 2));
}

Word sin_scaled(Word a, Word t) {
    int32_t angle = t;
    while (angle >= 3600) angle -= 3600;
    while (angle < 0) angle += 3600;
    int32_t m;
    bool negative = false;
    if (angle <= 900) {
        m = angle;
    } else if (angle <= 1800) {
        m = 1800 - angle;
    } else if (angle <= 2700) {
        m = angle - 1800;
        negative = true;
    } else {
        m = 3600 - angle;
        negative = true;
    }
    const int32_t whole = m / 10;
    const int32_t tenths = m - 10 * whole;
    int32_t s = sine_table[whole];
    // For t = 305 this gives 8000 + 241*5/10 = 8120. At m = 900 tenths is 0, so no entry past the
    // table's end is read.
    if (tenths != 0) s += ((sine_table[whole + 1] - s) * tenths) / 10;
    const Word r = mul_div_round(a, static_cast<Word>(s), 16000);
    return negative ? static_cast<Word>(-int32_t{r}) : r;
}

Word cos_scaled(Word a, Word t) {
    int32_t angle = t;
    while (angle >= 3600) angle -= 3600;
    // Reducing first keeps the sum within 16 bits, at most 3599 + 900 = 4499; sin_scaled handles
    // negative angles.
    return sin_scaled(a, static_cast<Word>(angle + 900));
}

Word abs_value(Word v) {
    if (v == INT16_MIN) return INT16_MAX;
    return v < 0 ? static_cast<Word>(-v) : v;
}

}  // namespace zok
