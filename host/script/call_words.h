// Calls of a script as the driver's entry takes them: the counts and the
// sub-function after the ctl overrides, the words a count reaches, calls the
// host makes itself, and the 16-bit arithmetic of words the host computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/call_script.h"
#include "zok/zok_calls.h"

namespace zok::host {

// The workstation handle the environment passes with every call.
inline constexpr int16_t kWorkstationHandle = 1;

std::optional<int16_t> control_override(const ScriptCall& call, int index);
// A count as the entry takes it: the ctl override when given, else what the
// line supplies; an unsigned 16-bit number.
std::size_t effective_point_count(const ScriptCall& call);
std::size_t effective_int_count(const ScriptCall& call);
int16_t effective_sub(const ScriptCall& call);

// The first `count` words of a caller array: what the line supplies, then
// the zeros of the rest of the array.
std::vector<int16_t> counted_words(const std::vector<int16_t>& supplied, std::size_t count);

// A call the host makes itself, with no words or points.
ScriptCall plain_call(int line, int16_t opcode, int16_t sub = 0);

uint16_t high_byte(int16_t word);
// The low 16 bits of a value, as a word.
int16_t as_word(int64_t value);
// A coordinate beyond 16 bits is held at the nearest end of the range.
int16_t held_to_word(int64_t value);
// n / d rounded to the nearest integer, halves away from zero (d > 0).
int64_t divide_rounded(int64_t n, int64_t d);

// "1 record", "2 records".
std::string plural(std::size_t n, std::string_view one, std::string_view many);

}  // namespace zok::host
