// Open workstation and the device inquiries: extended inquire, inquire face
// name and load fonts.
#pragma once

#include "core/data_area.h"

namespace zok {

void open_workstation(DataArea& d);    // opcode 1
void extended_inquire(DataArea& d);    // opcode 102
void inquire_face_name(DataArea& d);   // opcode 130
void load_fonts(DataArea& d);          // opcode 119

}  // namespace zok
