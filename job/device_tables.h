// The fixed tables of the device: page sizes, the device description and
// the extended description with their points.
#pragma once

#include "core/data_area.h"

namespace zok {

struct PageSize {
    Word largest_x;
    Word largest_y;
};
constexpr int kPageSizeCount = 60;
extern const PageSize page_sizes[kPageSizeCount];

// The description's fixed words; words 0 and 1 are set by open workstation.
extern const Word device_description_template[kDescriptionWords];
extern const Word description_points[kPtsOutWords];
// The extended description; word 19 is filled with clip_on when returned.
extern const Word extended_description[kDescriptionWords];
extern const Word extended_points[kPtsOutWords];

}  // namespace zok
