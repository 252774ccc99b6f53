// PENDING: placeholder until this subsystem is written.
#include "fonts/text_output.h"

namespace zok {

void text(DataArea&) {}
Word emit_text_state(DataArea&, Word) { return 0; }

}  // namespace zok
