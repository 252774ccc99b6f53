// Escape 30: an existing PostScript or encapsulated PostScript file placed
// into a rectangle of the page.
#pragma once

#include "core/data_area.h"

namespace zok {

void include_file(DataArea& d);   // escape 30

}  // namespace zok
