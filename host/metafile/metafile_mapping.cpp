#include "host/metafile/metafile_mapping.h"

#include <algorithm>

#include "host/script/call_words.h"

namespace zok::host {

std::optional<FitMode> fit_mode_named(std::string_view name) {
    if (name == "keep") return FitMode::keep_proportions;
    if (name == "stretch") return FitMode::stretch;
    return std::nullopt;
}

namespace {

// The window the file's points live in: the header's, else what the
// coordinate flag implies.
WordRectangle effective_window(const MetafileHeader& header) {
    if (!header.window.is_unset()) return header.window;
    if (header.coordinates == Coordinates::normalised) return {0, 0, kNormalisedLargest, kNormalisedLargest};
    return header.extents;
}

struct Fraction {
    int64_t numerator;
    int64_t denominator;
};

// The offset that centres a window side of `side` scaled by `scale` on an
// area side of `area`.
int64_t centring_offset(int64_t area, int64_t side, Fraction scale) {
    return divide_rounded(area * scale.denominator - side * scale.numerator, 2 * scale.denominator);
}

}  // namespace

// The window's two corners span a rectangle, whichever corner the file names
// first; the coordinate flag alone says which way y grows. A window without
// width or height (a raster file that sets neither window nor extents) leaves
// the points as they are.
CoordinateMapping::CoordinateMapping(const MetafileHeader& header, PrintableArea area, FitMode fit) {
    const WordRectangle w = effective_window(header);
    const int64_t left = std::min(w.x0, w.x1), right = std::max(w.x0, w.x1);
    const int64_t bottom = std::min(w.y0, w.y1), top = std::max(w.y0, w.y1);
    const int64_t width = right - left, height = top - bottom;
    if (width == 0 || height == 0) return;
    const int64_t area_x = std::max<int64_t>(area.largest_x, 0), area_y = std::max<int64_t>(area.largest_y, 0);
    Fraction scale_x{area_x, width}, scale_y{area_y, height};
    if (fit == FitMode::keep_proportions) {
        const bool x_is_tighter = area_x * height <= area_y * width;
        scale_x = scale_y = x_is_tighter ? scale_x : scale_y;
    }
    const bool y_up = header.coordinates == Coordinates::normalised;
    x_ = {left, 1, centring_offset(area_x, width, scale_x), scale_x.numerator, scale_x.denominator};
    y_ = {y_up ? top : bottom, y_up ? -1 : 1, centring_offset(area_y, height, scale_y), scale_y.numerator,
          scale_y.denominator};
}

namespace {

// A window that is the printable area itself (a file recorded in raster
// coordinates for the page it plays on) leaves every point as it is.
bool is_identity(const CoordinateMapping::Axis& axis) {
    return axis.origin == 0 && axis.sign == 1 && axis.offset == 0 && axis.numerator == axis.denominator;
}

int16_t map_position(const CoordinateMapping::Axis& axis, int16_t v) {
    if (is_identity(axis)) return v;
    return held_to_word(axis.offset + divide_rounded(axis.sign * (v - axis.origin) * axis.numerator, axis.denominator));
}

int16_t map_length(const CoordinateMapping::Axis& axis, int16_t v) {
    if (axis.numerator == axis.denominator) return v;
    return held_to_word(divide_rounded(int64_t{v} * axis.numerator, axis.denominator));
}

}  // namespace

int16_t CoordinateMapping::position_x(int16_t x) const { return map_position(x_, x); }
int16_t CoordinateMapping::position_y(int16_t y) const { return map_position(y_, y); }
int16_t CoordinateMapping::length_x(int16_t length) const { return map_length(x_, length); }
int16_t CoordinateMapping::length_y(int16_t length) const { return map_length(y_, length); }

void CoordinateMapping::map_points(int16_t opcode, int16_t sub, std::vector<int16_t>& pts) const {
    if (is_identity(x_) && is_identity(y_)) return;
    const zok::Operation* row = zok::resolve_operation(opcode, sub);
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
        const bool length = row != nullptr && row->point_role(i / 2) == PointRole::length;
        pts[i] = length ? length_x(pts[i]) : position_x(pts[i]);
        pts[i + 1] = length ? length_y(pts[i + 1]) : position_y(pts[i + 1]);
    }
}

PrintableArea page_area(PrintableArea opened_area, bool landscape) {
    if (!landscape) return opened_area;
    return {opened_area.largest_y, opened_area.largest_x};
}

}  // namespace zok::host
