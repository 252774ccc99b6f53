// PENDING: placeholder until this subsystem is written.
#include "graphics/clipping.h"

namespace zok {

void set_clipping_rectangle(DataArea&) {}
void emit_clip(DataArea&) {}

}  // namespace zok
