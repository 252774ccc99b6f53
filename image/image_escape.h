// Escapes 23 and 101: a monochrome bit-image file placed into a rectangle of
// the page, stretched, in proportion or by whole multiples, aligned, and
// turned by quarter turns (101).
#pragma once

#include "core/data_area.h"

namespace zok {

void bit_image(DataArea& d);           // escape 23
void rotated_bit_image(DataArea& d);   // escape 101

}  // namespace zok
