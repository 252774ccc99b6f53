// PENDING: placeholder until this subsystem is written.
#include "graphics/lines_areas.h"

namespace zok {

void polyline(DataArea&) {}
void polymarker(DataArea&) {}
void fill_area(DataArea&) {}
void fill_rectangle(DataArea&) {}
void set_gray(DataArea&, Word) {}
void emit_path(DataArea&, int, const Word*) {}
void fill_path(DataArea&) {}
void fill_polygon(DataArea&, int) {}

}  // namespace zok
