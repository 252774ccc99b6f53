// PENDING: placeholder until this subsystem is written.
#include "image/image_escape.h"

namespace zok {

void bit_image(DataArea&) {}
void bit_image_rotated(DataArea&) {}

}  // namespace zok
