// The sheet of a job with page comments. The prologue centres the printable
// area on the sheet (its corner rounded to a device pixel) and enlarges it
// about its centre by the scale of matinit; the sheet is the page size the
// caller chose at open workstation, of which the margins are what lies
// outside the printable area. All lengths here are in half device units
// (1/600 inch), so the centre of the sheet is a whole number, and
// converted to points (72 to the inch) only at the end.
#include "job/sheet.h"

#include "core/arithmetic.h"
#include "core/dsc_comments.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"

namespace zok {

namespace {

struct NamedMedia {
    Word width, height;   // points
    const char* name;
};
// The names spoolers and page descriptions give the sizes the driver offers.
constexpr NamedMedia kNamedMedia[] = {
    {612, 792, "Letter"}, {396, 612, "Statement"}, {499, 708, "B5"},    {595, 842, "A4"},
    {612, 1008, "Legal"}, {792, 1224, "Tabloid"},  {1296, 1728, "ARCHC"},
};
constexpr char kCustomPrefix[] = "Custom.";

// The sheet in device units: the printable area and the margins beside it.
UWord sheet_units(Word largest, Word margin_a, Word margin_b) {
    return static_cast<UWord>(static_cast<UWord>(largest) + static_cast<UWord>(margin_a) + static_cast<UWord>(margin_b) + 1u);
}
UWord sheet_width_units(const DataArea& d, AreaExtents area) {
    return sheet_units(area.largest_x, d.config.margins[0], d.config.margins[1]);
}
UWord sheet_height_units(const DataArea& d, AreaExtents area) {
    return sheet_units(area.largest_y, d.config.margins[2], d.config.margins[3]);
}

// Half device units to points: 3/25 of a point each.
Word points_below(UWord halves) { return static_cast<Word>((halves / 25u) * 3u + (halves % 25u) * 3u / 25u); }
Word points_above(UWord halves) { return static_cast<Word>((halves / 25u) * 3u + ((halves % 25u) * 3u + 24u) / 25u); }
// Device units to the nearest point: 6/25 of a point each.
Word nearest_points(UWord units) { return static_cast<Word>((units / 25u) * 6u + ((units % 25u) * 6u + 12u) / 25u); }

// a + b, but no more than the cap (a no more than it either).
UWord add_capped(UWord a, UWord b, UWord cap) { return b >= static_cast<UWord>(cap - a) ? cap : static_cast<UWord>(a + b); }
// The hundredths of the length, rounded up.
UWord hundredths_of(UWord length, UWord hundredths) {
    return static_cast<UWord>((length / 100u) * hundredths + ((length % 100u) * hundredths + 99u) / 100u);
}

// Half the area's extent, in half device units, enlarged by the scale
// (1, 1.55 or 2.19) and kept within half the sheet.
UWord scaled_half_extent(const DataArea& d, Word largest, UWord sheet) {
    const UWord half = static_cast<UWord>(static_cast<UWord>(largest) + 1u);
    switch (d.job.scale_choice) {
        case 1: return add_capped(half, hundredths_of(half, 55), sheet);
        case 2: return add_capped(add_capped(half, half, sheet), hundredths_of(half, 19), sheet);
        default: return half < sheet ? half : sheet;
    }
}

const char* media_name(Word width, Word height) {
    for (const NamedMedia& m : kNamedMedia) {
        if (m.width == width && m.height == height) return m.name;
    }
    return nullptr;
}

}  // namespace

AreaExtents portrait_extents(const DataArea& d) {
    return d.job.landscape == 0 ? AreaExtents{d.device_description[0], d.device_description[1]}
                                : AreaExtents{d.device_description[1], d.device_description[0]};
}

void write_area_box(DataArea& d, AreaExtents area) {
    const UWord width = sheet_width_units(d, area);
    const UWord height = sheet_height_units(d, area);
    const UWord x_half = scaled_half_extent(d, area.largest_x, width);
    const UWord y_half = scaled_half_extent(d, area.largest_y, height);
    write_comment_number(d, points_below(static_cast<UWord>(width - x_half)));
    put_char(d, ' ');
    write_comment_number(d, points_below(static_cast<UWord>(height - y_half)));
    put_char(d, ' ');
    write_comment_number(d, points_above(static_cast<UWord>(width + x_half)));
    put_char(d, ' ');
    write_comment_number(d, points_above(static_cast<UWord>(height + y_half)));
}

void write_media_name(DataArea& d, AreaExtents area) {
    const Word width = nearest_points(sheet_width_units(d, area));
    const Word height = nearest_points(sheet_height_units(d, area));
    const char* name = media_name(width, height);
    if (name != nullptr) {
        ps_write_text(d, name);
        return;
    }
    ps_write_text(d, kCustomPrefix);
    write_comment_number(d, width);
    put_char(d, 'x');
    write_comment_number(d, height);
}

void write_media(DataArea& d, AreaExtents area) {
    write_media_name(d, area);
    put_char(d, ' ');
    write_comment_number(d, nearest_points(sheet_width_units(d, area)));
    put_char(d, ' ');
    write_comment_number(d, nearest_points(sheet_height_units(d, area)));
}

void write_sheet_units(DataArea& d, AreaExtents area) {
    write_comment_number(d, static_cast<Word>(sheet_width_units(d, area)));
    put_char(d, ' ');
    write_comment_number(d, static_cast<Word>(sheet_height_units(d, area)));
}

void write_page_size(DataArea& d, AreaExtents area) {
    put_char(d, '[');
    write_comment_number(d, nearest_points(sheet_width_units(d, area)));
    put_char(d, ' ');
    write_comment_number(d, nearest_points(sheet_height_units(d, area)));
    put_char(d, ']');
}

}  // namespace zok
