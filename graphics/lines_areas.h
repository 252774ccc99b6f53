// Polyline, polymarker, fill area and fill rectangle, and the building
// blocks the drawing primitives share: gray, path, fill-and-outline.
#pragma once

#include "core/data_area.h"

namespace zok {

void polyline(DataArea& d);         // 6
void polymarker(DataArea& d);       // 7
void fill_area(DataArea& d);        // 9
void fill_rectangle(DataArea& d);   // 114

void set_gray(DataArea& d, Word colour_index);
// Points k-1 .. 1, the count k-1, point 0, "path". points holds 2k words.
void emit_path(DataArea& d, int k, const Word* points);
void fill_path(DataArea& d);
void fill_polygon(DataArea& d, int k);

}  // namespace zok
