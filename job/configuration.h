// The configuration file PST*.CNF of the home directory: font directory,
// end-of-job byte, image form, extra resident fonts, margins, the job form
// for page tools, fonts kept in global memory and the copy of pictures.
#pragma once

#include "core/data_area.h"

namespace zok {

void read_configuration(DataArea& d);

}  // namespace zok
