// The attribute opcodes: each validates its input, records it in the
// attribute state and tells the caller what was realised. Line width and
// line type go to the job at once.
#pragma once

#include "core/data_area.h"

namespace zok {

void set_character_height(DataArea& d);             // 12
void set_character_baseline_rotation(DataArea& d);  // 13
void set_polyline_line_type(DataArea& d);           // 15
void set_polyline_line_width(DataArea& d);          // 16
void set_polyline_colour_index(DataArea& d);        // 17
void set_polymarker_type(DataArea& d);              // 18
void set_polymarker_height(DataArea& d);            // 19
void set_polymarker_colour_index(DataArea& d);      // 20
void set_text_font(DataArea& d);                    // 21
void set_text_colour_index(DataArea& d);            // 22
void set_fill_interior_style(DataArea& d);          // 23
void set_fill_style_index(DataArea& d);             // 24
void set_fill_colour_index(DataArea& d);            // 25
void set_writing_mode(DataArea& d);                 // 32
void set_text_alignment(DataArea& d);               // 39
void set_fill_perimeter_visibility(DataArea& d);    // 104
void set_text_special_effects(DataArea& d);         // 106
void set_character_height_in_points(DataArea& d);   // 107
void set_polyline_end_styles(DataArea& d);          // 108
void set_user_defined_fill_pattern(DataArea& d);    // 112
void set_user_defined_line_style(DataArea& d);      // 113

// The dash-array text of line types 1..7 (7: the user's).
const char* dash_pattern_text(const DataArea& d, Word line_type);

// Whether one of the first `entries` loaded fonts has the face id.
bool face_among_first_fonts(const DataArea& d, Word face_id, int entries);

}  // namespace zok
