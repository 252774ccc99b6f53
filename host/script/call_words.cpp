/*
 * Works out the counts, sub-function and word arrays that hold for a call, and brings wider
 * numbers into 16-bit words. An entry in ctl wins over what the call itself supplies, and the
 * effective values all find it through control_override.
 */
#include "host/script/call_words.h"

#include <algorithm>
#include <limits>

#include "driver/operations.h"

namespace zok::host {

namespace {

std::size_t effective_count(const ScriptCall& call, int index, std::size_t supplied) {
    // Read as unsigned, so a stored -1 counts 65535 words; an override of 0 also wins.
    if (const std::optional<int16_t> v = control_override(call, index)) return static_cast<uint16_t>(*v);
    return supplied;
}

}  // namespace

std::optional<int16_t> control_override(const ScriptCall& call, int index) {
    for (const auto& [k, v] : call.ctl)
        if (k == index) return v;
    return std::nullopt;
}

std::size_t effective_point_count(const ScriptCall& call) {
    return effective_count(call, ZOK_CONTROL_POINTS_IN, call.pts.size() / 2);
}
std::size_t effective_int_count(const ScriptCall& call) {
    return effective_count(call, ZOK_CONTROL_WORDS_IN, call.ints.size());
}
int16_t effective_sub(const ScriptCall& call) { return control_override(call, ZOK_CONTROL_SUB_FUNCTION).value_or(call.sub); }

std::vector<int16_t> counted_words(const std::vector<int16_t>& supplied, std::size_t count) {
    // Zeros fill what was not supplied: {7} with count 3 gives 7 0 0, while surplus words are
    // dropped.
    std::vector<int16_t> words(count, 0);
    std::copy_n(supplied.begin(), std::min(count, supplied.size()), words.begin());
    return words;
}

ScriptCall plain_call(int line, int16_t opcode, int16_t sub) {
    ScriptCall call;
    call.line = line;
    call.opcode = opcode;
    call.sub = sub;
    call.has_sub = has_sub_functions(opcode);
    return call;
}

uint16_t high_byte(int16_t word) { return static_cast<uint16_t>(static_cast<uint16_t>(word) >> 8); }
// Keeps the low 16 bits, so 40000 wraps to -25536, where held_to_word stops at 32767.
int16_t as_word(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

int16_t held_to_word(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

int64_t divide_rounded(int64_t n, int64_t d) {
    // Halves round away from zero for positive d: 5/2 gives 12/4 = 3, and -5/2 gives -3.
    if (n >= 0) return (2 * n + d) / (2 * d);
    return -((-2 * n + d) / (2 * d));
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace zok::host
