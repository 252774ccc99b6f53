// Opcode 11, the generalized drawing primitives: bar, arcs, pies, circle,
// ellipses, rounded rectangles, justified and positioned text.
#pragma once

#include "core/data_area.h"

namespace zok {

void generalized_drawing_primitive(DataArea& d);   // 11, primitive in control[5]

void order_corners(DataArea& d);
void emit_ellipse_path(DataArea& d, Word x, Word y, Word rx, Word ry);
void emit_rbox(DataArea& d);
void emit_arc(DataArea& d, Word x, Word y, Word rx, Word ry, Word start, Word end);

}  // namespace zok
