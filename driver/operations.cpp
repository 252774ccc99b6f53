// The table of operations built from the lists of driver/operation_list.h,
// with the handler of every row, and the lookups by number.
#include "driver/operations.h"

namespace zok {

// A row's handler is the function named as the row, declared here from the
// row itself: a row at home in a folder whose layer does not define that
// function does not link, and a home that is no folder does not compile.
#define ZOK_HANDLER_DECLARATION_none(id)
#define ZOK_HANDLER_DECLARATION_graphics(id) void id(DataArea&);
#define ZOK_HANDLER_DECLARATION_image(id) void id(DataArea&);
#define ZOK_HANDLER_DECLARATION_fonts(id) void id(DataArea&);
#define ZOK_HANDLER_DECLARATION_job(id) void id(DataArea&);
#define ZOK_HANDLER_none(id) nullptr
#define ZOK_HANDLER_graphics(id) &id
#define ZOK_HANDLER_image(id) &id
#define ZOK_HANDLER_fonts(id) &id
#define ZOK_HANDLER_job(id) &id

// The home column is pasted onto the macro name, so the word in the row picks the variant:
// `graphics` gives a declaration, `none` gives nothing. The columns after it are swallowed by the
// `...`.
#define ZOK_DECLARE_HANDLER(id, number, home, ...) ZOK_HANDLER_DECLARATION_##home(id)
ZOK_OPCODES(ZOK_DECLARE_HANDLER)
ZOK_ESCAPES(ZOK_DECLARE_HANDLER)
ZOK_PRIMITIVES(ZOK_DECLARE_HANDLER)
#undef ZOK_DECLARE_HANDLER

namespace {

// The highest escape number the device itself uses.
constexpr int16_t kLastDeviceEscape = 31;

// An opcode's row carries kNoSubFunction as its sub, while escape and primitive rows share one
// opcode each and differ in sub. That is why the opcodes are looked up by slot and the other two
// by sub.
#define ZOK_OPCODE_ROW(id, number, home, flags, roles, text) \
    {number, kNoSubFunction, #id, ZOK_HANDLER_##home(id), flags, roles, text},
#define ZOK_ESCAPE_ROW(id, number, home, flags, roles, text) \
    {kEscapeOpcode, number, #id, ZOK_HANDLER_##home(id), flags, roles, text},
#define ZOK_PRIMITIVE_ROW(id, number, home, flags, roles, text) \
    {kPrimitiveOpcode, number, #id, ZOK_HANDLER_##home(id), flags, roles, text},

constexpr Operation kOpcodes[] = {ZOK_OPCODES(ZOK_OPCODE_ROW)};
constexpr Operation kEscapes[] = {ZOK_ESCAPES(ZOK_ESCAPE_ROW)};
constexpr Operation kPrimitives[] = {ZOK_PRIMITIVES(ZOK_PRIMITIVE_ROW)};

#undef ZOK_OPCODE_ROW
#undef ZOK_ESCAPE_ROW
#undef ZOK_PRIMITIVE_ROW

// Opcodes 0..39 and 100..130 index one array of 71 slots.
constexpr int kOpcodeSlots = 71;

// Closes the gap between the two ranges: 39 stays 39, 100 becomes 40 and 130 becomes 70, the last
// slot. 40 to 99, negative numbers and anything above 130 give -1, which must be tested before
// indexing.
constexpr int opcode_slot(int16_t opcode) {
    if (opcode >= 0 && opcode <= 39) return opcode;
    if (opcode >= 100 && opcode <= 130) return 40 + (opcode - 100);
    return -1;
}

struct OpcodeIndex {
    const Operation* rows[kOpcodeSlots];
};

// Slots without a row, such as 14, stay nullptr from the value initialisation. Since this is
// evaluated at compile time, a listed opcode outside both ranges would index with -1 and fail to
// compile.
constexpr OpcodeIndex build_opcode_index() {
    OpcodeIndex index{};
    for (const Operation& row : kOpcodes) index.rows[opcode_slot(row.opcode)] = &row;
    return index;
}

constexpr OpcodeIndex kOpcodeIndex = build_opcode_index();

const Operation* find_in(std::span<const Operation> rows, int16_t number) {
    for (const Operation& row : rows) {
        if (row.sub == number) return &row;
    }
    return nullptr;
}

}  // namespace

// Points beyond the last letter take that letter: with "ppplp", point 3 is a length and point 9
// uses index 4, a position. The string needs at least one letter, because the scan begins by
// reading index 1.
PointRole Operation::point_role(std::size_t point) const {
    std::size_t last = 0;
    while (point_roles[last + 1] != '\0') ++last;
    const char role = point_roles[point < last ? point : last];
    return role == 'l' ? PointRole::length : PointRole::position;
}

std::span<const Operation> opcode_operations() { return kOpcodes; }
std::span<const Operation> escape_operations() { return kEscapes; }
std::span<const Operation> primitive_operations() { return kPrimitives; }

const Operation* find_operation(int16_t opcode) {
    const int slot = opcode_slot(opcode);
    return slot < 0 ? nullptr : kOpcodeIndex.rows[slot];
}

const Operation* find_sub_operation(int16_t opcode, int16_t sub) {
    if (opcode == kEscapeOpcode) return find_in(kEscapes, sub);
    if (opcode == kPrimitiveOpcode) return find_in(kPrimitives, sub);
    return nullptr;
}

// For opcodes other than 5 and 11 the sub-function has no influence, since the first lookup
// returns nullptr. Primitive 99 falls back to the row of gdp.
const Operation* resolve_operation(int16_t opcode, int16_t sub) {
    const Operation* row = find_sub_operation(opcode, sub);
    return row != nullptr ? row : find_operation(opcode);
}

bool marks_page(int16_t opcode, int16_t sub) {
    const Operation* row = resolve_operation(opcode, sub);
    return row != nullptr && row->marks_page();
}

bool is_job_setting(int16_t opcode, int16_t sub) {
    const Operation* row = resolve_operation(opcode, sub);
    return row != nullptr && row->is_job_setting();
}

bool is_played_from_recording(int16_t opcode, int16_t sub) {
    // This has to come before resolve_operation, which would answer an unknown escape with the row
    // of escape itself, and that row counts as played. So 40 is skipped and 19 is played, while
    // 101 has its own row and goes on below.
    if (opcode == kEscapeOpcode && find_sub_operation(opcode, sub) == nullptr) return sub <= kLastDeviceEscape;
    const Operation* row = resolve_operation(opcode, sub);
    // An opcode without a row counts as played, unlike in marks_page and is_job_setting, where a
    // missing row means no.
    return row == nullptr || row->is_played();
}

PointRole point_role(int16_t opcode, int16_t sub, std::size_t point) {
    const Operation* row = resolve_operation(opcode, sub);
    return row == nullptr ? PointRole::position : row->point_role(point);
}

int first_text_word(int16_t opcode, int16_t sub) {
    const Operation* row = resolve_operation(opcode, sub);
    return row == nullptr ? -1 : row->first_text_word;
}

}  // namespace zok
