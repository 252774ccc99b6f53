// PENDING: placeholder until this subsystem is written.
#include "graphics/attributes.h"

namespace zok {

void set_character_height(DataArea&) {}
void set_character_baseline_rotation(DataArea&) {}
void set_polyline_line_type(DataArea&) {}
void set_polyline_line_width(DataArea&) {}
void set_polyline_colour_index(DataArea&) {}
void set_polymarker_type(DataArea&) {}
void set_polymarker_height(DataArea&) {}
void set_polymarker_colour_index(DataArea&) {}
void set_text_font(DataArea&) {}
void set_text_colour_index(DataArea&) {}
void set_fill_interior_style(DataArea&) {}
void set_fill_style_index(DataArea&) {}
void set_fill_colour_index(DataArea&) {}
void set_writing_mode(DataArea&) {}
void set_text_alignment(DataArea&) {}
void set_fill_perimeter_visibility(DataArea&) {}
void set_text_special_effects(DataArea&) {}
void set_character_height_in_points(DataArea&) {}
void set_polyline_end_styles(DataArea&) {}
void set_user_defined_fill_pattern(DataArea&) {}
void set_user_defined_line_style(DataArea&) {}
const char* dash_pattern_text(const DataArea&, Word) { return "[]"; }

}  // namespace zok
