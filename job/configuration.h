// The configuration file PST*.CNF of the home directory: font directory,
// end-of-job byte, image form, extra resident fonts, margins, the job form
// for page tools and fonts kept in global memory.
#pragma once

#include "core/data_area.h"

namespace zok {

void read_configuration(DataArea& d);

}  // namespace zok
