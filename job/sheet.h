// The sheet of a job with page comments: the page size it asks for and the
// rectangle where its printable area lands, both in points from the
// sheet's lower left corner, written as comment values and setup text.
#pragma once

#include "core/data_area.h"

namespace zok {

// The portrait extents of the printable area (its largest x and y, before
// a landscape job exchanges them).
struct AreaExtents {
    Word largest_x;
    Word largest_y;
};
AreaExtents portrait_extents(const DataArea& d);

// "llx lly urx ury": the printable area as the prologue places it, centred
// on the sheet and enlarged about its centre by the job's scale; the
// corners rounded outward to whole points and kept on the sheet.
void write_area_box(DataArea& d, AreaExtents area);

// The sheet's name as spoolers know it ("Letter", "A4", else
// "Custom.WxH"), and "Name width height" with its size.
void write_media_name(DataArea& d, AreaExtents area);
void write_media(DataArea& d, AreaExtents area);
// "width height": the sheet's size in device units.
void write_sheet_units(DataArea& d, AreaExtents area);
// "[width height]": the sheet's size as a page device takes it.
void write_page_size(DataArea& d, AreaExtents area);

}  // namespace zok
