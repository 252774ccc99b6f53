// PENDING: placeholder until this subsystem is written.
#include "job/alpha_text.h"

namespace zok {

void alpha_text(DataArea&) {}
void alpha_advance(DataArea&) {}
void alpha_geometry(DataArea&) {}
void initialise_alpha_state(AlphaState&) {}

}  // namespace zok
