// Escape 30: an existing PostScript or encapsulated PostScript file placed
// into a rectangle of the page, and what is told of a picture that is left
// out or does not print as drawn.
#pragma once

#include "core/data_area.h"

namespace zok {

void include_file(DataArea& d);   // escape 30

// Why, in words: "it has no %%BoundingBox: in its first 1024 bytes".
const char* picture_problem_reason(PictureProblem why);

// True when the problem kept the picture out of the job; the others leave
// it in, changed.
bool picture_left_out(PictureProblem why);

// The one line that tells a user of it, with the DOS file name: "the
// picture D:\PIC.EPS is left out: it is not PostScript (...)". Cut to fit
// room bytes, NUL included.
void compose_picture_problem(PictureProblem why, const char* name, char* out, int room);

}  // namespace zok
