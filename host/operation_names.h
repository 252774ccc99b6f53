// The names a call script may use instead of an opcode number. The call-script
// reader, the trace and anything that prints a call read this one table;
// adding an operation is one line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zok::host {

struct OperationName {
    std::string_view name;
    int16_t opcode;
};

inline constexpr auto kOperationNames = std::to_array<OperationName>({
    {"open_workstation", 1},
    {"close_workstation", 2},
    {"clear_workstation", 3},
    {"update_workstation", 4},
    {"escape", 5},
    {"polyline", 6},
    {"polymarker", 7},
    {"text", 8},
    {"fill_area", 9},
    {"cell_array", 10},
    {"gdp", 11},
    {"set_character_height", 12},
    {"set_character_baseline_rotation", 13},
    {"set_polyline_line_type", 15},
    {"set_polyline_line_width", 16},
    {"set_polyline_colour_index", 17},
    {"set_polymarker_type", 18},
    {"set_polymarker_height", 19},
    {"set_polymarker_colour_index", 20},
    {"set_text_font", 21},
    {"set_text_colour_index", 22},
    {"set_fill_interior_style", 23},
    {"set_fill_style_index", 24},
    {"set_fill_colour_index", 25},
    {"set_writing_mode", 32},
    {"set_text_alignment", 39},
    {"extended_inquire", 102},
    {"set_fill_perimeter_visibility", 104},
    {"set_text_special_effects", 106},
    {"set_character_height_in_points", 107},
    {"set_polyline_end_styles", 108},
    {"set_user_defined_fill_pattern", 112},
    {"set_user_defined_line_style", 113},
    {"fill_rectangle", 114},
    {"load_fonts", 119},
    {"set_clipping_rectangle", 129},
    {"inquire_face_name", 130},
});

// The opcode of an operation name (names are matched exactly, lower case).
std::optional<int16_t> opcode_of_operation(std::string_view name);

// The name of an opcode, if it has one.
std::optional<std::string_view> operation_name_of(int16_t opcode);

}  // namespace zok::host
