// The one table of operations: a row for every opcode, escape and drawing
// primitive (driver/operation_list.h), the enums generated from it, and the
// questions the driver and its hosts ask of it. This header needs nothing of
// the driver's internals, so a host can read the table through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/operation_list.h"

namespace zok {

struct DataArea;
using Handler = void (*)(DataArea&);

// The sub-function of a row chosen by its opcode alone.
inline constexpr int16_t kNoSubFunction = -1;

enum class Op : int16_t {
#define ZOK_ENUMERATOR(id, number, ...) id = number,
    ZOK_OPCODES(ZOK_ENUMERATOR)
};
enum class Escape : int16_t { ZOK_ESCAPES(ZOK_ENUMERATOR) };
enum class Primitive : int16_t { ZOK_PRIMITIVES(ZOK_ENUMERATOR) };
#undef ZOK_ENUMERATOR

constexpr int16_t number(Op op) { return static_cast<int16_t>(op); }
constexpr int16_t number(Escape escape) { return static_cast<int16_t>(escape); }
constexpr int16_t number(Primitive primitive) { return static_cast<int16_t>(primitive); }

// The opcodes whose operation is chosen by the sub-function in control[5].
inline constexpr int16_t kEscapeOpcode = number(Op::escape);
inline constexpr int16_t kPrimitiveOpcode = number(Op::gdp);

// Bits of Operation::flags.
inline constexpr uint8_t kPlain = 0;
// A drawing call: the page has something on it.
inline constexpr uint8_t kMarksPage = 1;
// A call that sets up the job (landscape, copies, fonts): it leaves the
// document setup pending, so it can still change what the setup says.
inline constexpr uint8_t kJobSetting = 2;
// A call that belongs to the recording, not to the drawing: a metafile
// player makes its own open and close workstation and skips these records.
inline constexpr uint8_t kNotPlayed = 4;
// A call that may send something to the page without marking it (a clip, a
// line advance, an included file): like a drawing call, it opens the page of
// a job with page comments that has not been opened yet.
inline constexpr uint8_t kSendsToPage = 8;

// What the driver reads a point as: a place on the page, or a length (a
// radius, a height, a width), scaled but neither moved nor turned over.
enum class PointRole : uint8_t { position, length };

struct Operation {
    int16_t opcode;
    int16_t sub;              // kNoSubFunction for a row chosen by opcode alone
    const char* name;
    Handler handler;          // nullptr: accepted, does nothing
    uint8_t flags;
    const char* point_roles;  // 'p' position, 'l' length; the last letter holds on
    int8_t first_text_word;   // -1: no text

    bool marks_page() const { return (flags & kMarksPage) != 0; }
    bool is_job_setting() const { return (flags & kJobSetting) != 0; }
    bool opens_page() const { return (flags & (kMarksPage | kSendsToPage)) != 0; }
    bool is_played() const { return (flags & kNotPlayed) == 0; }
    PointRole point_role(std::size_t point) const;
};

// The rows in the order of their numbers.
std::span<const Operation> opcode_operations();
std::span<const Operation> escape_operations();
std::span<const Operation> primitive_operations();

// Whether the operation of an opcode is chosen by its sub-function.
constexpr bool has_sub_functions(int16_t opcode) {
    return opcode == kEscapeOpcode || opcode == kPrimitiveOpcode;
}

// The row of an opcode; nullptr for an opcode without an operation.
const Operation* find_operation(int16_t opcode);
// The row of an escape or primitive; nullptr when the number has none.
const Operation* find_sub_operation(int16_t opcode, int16_t sub);
// The row that a call with this opcode and sub-function runs: the
// sub-function's row where there is one, else the opcode's row (an unknown
// primitive still marks the page, an unknown escape does nothing); nullptr
// for an opcode without an operation.
const Operation* resolve_operation(int16_t opcode, int16_t sub);

// The questions of a call, answered for any opcode and sub-function.
bool marks_page(int16_t opcode, int16_t sub);
bool is_job_setting(int16_t opcode, int16_t sub);
// Whether a metafile player plays a record of this call: not open and close
// workstation, nor the escapes above 31 that the driver does not know (they
// belong to the program that recorded the file).
bool is_played_from_recording(int16_t opcode, int16_t sub);
PointRole point_role(int16_t opcode, int16_t sub, std::size_t point);
// The int_in word where the call's characters start, -1 when it takes none.
int first_text_word(int16_t opcode, int16_t sub);

}  // namespace zok
