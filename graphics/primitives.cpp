// PENDING: placeholder until this subsystem is written.
#include "graphics/primitives.h"

namespace zok {

void generalized_drawing_primitive(DataArea&) {}
void order_corners(DataArea&) {}
void emit_ellipse_path(DataArea&, Word, Word, Word, Word) {}
void emit_rbox(DataArea&) {}
void emit_arc(DataArea&, Word, Word, Word, Word, Word, Word) {}

}  // namespace zok
