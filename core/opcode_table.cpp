// One row per opcode: number, handler, operation name. Opcodes without an
// operation (14, 26..31, 33..38, 100, 101, 103, 105, 109..111, 115..118,
// 120..128) are accepted and do nothing; 4 and 10 are operations that draw
// nothing on this device.
#include "core/opcode_table.h"

#include "fonts/text_output.h"
#include "graphics/attributes.h"
#include "graphics/clipping.h"
#include "graphics/lines_areas.h"
#include "graphics/primitives.h"
#include "job/escapes.h"
#include "job/open_workstation.h"
#include "job/pages.h"

namespace zok {

namespace {

// These rows are the source from which the compiler builds a dense table, so a lookup is an index
// calculation and not a search. build_table first gives each supported opcode an empty row and
// then lays these rows over them. find_opcode returns one row and opcode_rows exposes the whole
// table. A new operation needs only a row here, as long as its number lies in 0..39 or 100..130.
constexpr OpcodeEntry kOperations[] = {
    {1, open_workstation, "open_workstation"},
    {2, close_workstation, "close_workstation"},
    {3, clear_workstation, "clear_workstation"},
    {4, nullptr, "update_workstation"},
    {5, escape, "escape"},
    {6, polyline, "polyline"},
    {7, polymarker, "polymarker"},
    {8, text, "text"},
    {9, fill_area, "fill_area"},
    {10, nullptr, "cell_array"},
    {11, generalized_drawing_primitive, "gdp"},
    {12, set_character_height, "set_character_height"},
    {13, set_character_baseline_rotation, "set_character_baseline_rotation"},
    {15, set_polyline_line_type, "set_polyline_line_type"},
    {16, set_polyline_line_width, "set_polyline_line_width"},
    {17, set_polyline_colour_index, "set_polyline_colour_index"},
    {18, set_polymarker_type, "set_polymarker_type"},
    {19, set_polymarker_height, "set_polymarker_height"},
    {20, set_polymarker_colour_index, "set_polymarker_colour_index"},
    {21, set_text_font, "set_text_font"},
    {22, set_text_colour_index, "set_text_colour_index"},
    {23, set_fill_interior_style, "set_fill_interior_style"},
    {24, set_fill_style_index, "set_fill_style_index"},
    {25, set_fill_colour_index, "set_fill_colour_index"},
    {32, set_writing_mode, "set_writing_mode"},
    {39, set_text_alignment, "set_text_alignment"},
    {102, extended_inquire, "extended_inquire"},
    {104, set_fill_perimeter_visibility, "set_fill_perimeter_visibility"},
    {106, set_text_special_effects, "set_text_special_effects"},
    {107, set_character_height_in_points, "set_character_height_in_points"},
    {108, set_polyline_end_styles, "set_polyline_end_styles"},
    {112, set_user_defined_fill_pattern, "set_user_defined_fill_pattern"},
    {113, set_user_defined_line_style, "set_user_defined_line_style"},
    {114, fill_rectangle, "fill_rectangle"},
    {119, load_fonts, "load_fonts"},
    {129, set_clipping_rectangle, "set_clipping_rectangle"},
    {130, inquire_face_name, "inquire_face_name"},
};

// Closes the gap between the two opcode ranges: 39 maps to 39, 100 to 40 and 130 to 70, the last
// row. Other numbers give -1.
constexpr int table_index(Word opcode) {
    if (opcode >= 0 && opcode <= 39) return opcode;
    if (opcode >= 100 && opcode <= 130) return 40 + (opcode - 100);
    return -1;
}

// The inverse of table_index for 0..70; both must change together if a range does.
constexpr Word index_opcode(int index) { return static_cast<Word>(index < 40 ? index : 100 + (index - 40)); }

// The struct wraps the array because a function cannot return a bare array.
struct Table {
    OpcodeEntry rows[kOpcodeTableEntries];
};

constexpr Table build_table() {
    Table table{};
    for (int i = 0; i < kOpcodeTableEntries; ++i) table.rows[i] = OpcodeEntry{index_opcode(i), nullptr, nullptr};
    // Replaces the empty row whole, so of two entries with the same opcode the later would win. An
    // opcode outside both ranges would index -1, which constant evaluation rejects, so the build
    // stops.
    for (const OpcodeEntry& op : kOperations) table.rows[table_index(op.opcode)] = op;
    return table;
}

// constexpr forces the table to be built at compile time, so it is ready before any call.
constexpr Table kTable = build_table();

}  // namespace

// A null result means the number is out of range. A row can still hold a null handler, so callers
// test both before calling.
const OpcodeEntry* find_opcode(Word opcode) {
    const int index = table_index(opcode);
    return index < 0 ? nullptr : &kTable.rows[index];
}

// No end marker follows the rows; walk exactly kOpcodeTableEntries of them, and expect null names
// among them.
const OpcodeEntry* opcode_rows() { return kTable.rows; }

}  // namespace zok
