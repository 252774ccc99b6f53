// The drawing primitives of opcode 11 that draw shapes (primitive number in
// control[5]): bar, arcs, pies, circle, ellipses and rounded rectangles, and
// the paths they share with other operations.
#pragma once

#include "core/data_area.h"

namespace zok {

void bar(DataArea& d);                        // primitive 1
void arc(DataArea& d);                        // 2
void pie(DataArea& d);                        // 3
void circle(DataArea& d);                     // 4
void ellipse(DataArea& d);                    // 5
void elliptical_arc(DataArea& d);             // 6
void elliptical_pie(DataArea& d);             // 7
void rounded_rectangle(DataArea& d);          // 8
void filled_rounded_rectangle(DataArea& d);   // 9

void order_corners(DataArea& d);
void emit_ellipse_path(DataArea& d, Word x, Word y, Word rx, Word ry);
void emit_rbox(DataArea& d);
void emit_arc(DataArea& d, Word x, Word y, Word rx, Word ry, Word start, Word end);

}  // namespace zok
