// The drawing primitives of opcode 11 that draw shapes: bar, arcs, pies,
// circle, ellipses and rounded rectangles. The curves are prologue
// procedures; filled shapes share the fill-and-outline sequence, outlined
// ones the line gray.
#include "graphics/primitives.h"

#include "core/arithmetic.h"
#include "core/ps_writer.h"
#include "graphics/lines_areas.h"

namespace zok {

namespace {

constexpr char kEllipseMatrix[] = "6 array currentmatrix ";
constexpr char kEllipseTransform[] = "translate scale ";
constexpr char kEllipseCircle[] = "circle setmatrix\n";
constexpr char kRoundedBox[] = "rbox ";
constexpr char kStroke[] = "stroke\n";
constexpr char kTrue[] = "true ";
constexpr char kFalse[] = "false ";
constexpr char kArrowArc[] = "arrowarc\n";
constexpr char kStrokedArc[] = "false ellpie gs stroke gr\n";
constexpr char kRoundArcEnd[] = "false ellpie roundarc\n";
constexpr char kPieFromCentre[] = "np mto arc\n";
constexpr char kClosedEllipticalArc[] = "true ellpie\n";

constexpr Word kArrowEnd = 1;
constexpr Word kRoundEnd = 2;
// Round arc ends are drawn only for lines wider than this.
constexpr Word kWidestWithoutRoundEnds = 5;

// Tenths of a degree to whole degrees, positive angles rounded up.
Word whole_degrees(Word tenths) { return div16(add16(tenths, 9), 10); }

// The centre as a point, then rx, ry, a1 and a2: the operands of "ellpie"
// and "arrowarc".
void send_curve(DataArea& d, Word x, Word y, Word rx, Word ry, Word a1, Word a2) {
    ps_write_point(d, x, y);
    ps_write_int(d, rx);
    ps_write_int(d, ry);
    ps_write_int(d, a1);
    ps_write_int(d, a2);
}

const char* flag_text(bool set) { return set ? kTrue : kFalse; }

Word point_x(const DataArea& d, int k) { return d.arrays.pts_in[2 * k]; }
Word point_y(const DataArea& d, int k) { return d.arrays.pts_in[2 * k + 1]; }

bool corners_differ(const DataArea& d) {
    return point_x(d, 0) != point_x(d, 1) && point_y(d, 0) != point_y(d, 1);
}

void swap_words(Word& a, Word& b) {
    const Word t = a;
    a = b;
    b = t;
}
bool radii_positive(const DataArea& d) { return point_x(d, 1) > 0 && point_y(d, 1) > 0; }

}  // namespace

void order_corners(DataArea& d) {
    Word* p = d.arrays.pts_in;
    if (p[0] > p[2]) swap_words(p[0], p[2]);
    if (p[1] > p[3]) swap_words(p[1], p[3]);
}

void emit_ellipse_path(DataArea& d, Word x, Word y, Word rx, Word ry) {
    ps_write_text(d, kEllipseMatrix);
    ps_write_int(d, rx);
    ps_write_int(d, ry);
    ps_write_point(d, x, y);
    ps_write_text(d, kEllipseTransform);
    ps_write_text(d, kEllipseCircle);
}

// Lower-left and upper-right corners in job coordinates: (x0, y1), (x1, y0).
void emit_rbox(DataArea& d) {
    ps_write_point(d, point_x(d, 0), point_y(d, 1));
    ps_write_point(d, point_x(d, 1), point_y(d, 0));
    ps_write_text(d, kRoundedBox);
}

void emit_arc(DataArea& d, Word x, Word y, Word rx, Word ry, Word start, Word end) {
    const Word a1 = whole_degrees(start);
    const Word a2 = whole_degrees(end);
    const AttributeState& a = d.attributes;
    set_gray(d, a.line_color);
    if (a.line_begin_style == kArrowEnd || a.line_end_style == kArrowEnd) {
        ps_write_text(d, flag_text(a.line_begin_style == kArrowEnd));
        ps_write_text(d, flag_text(a.line_end_style == kArrowEnd));
        send_curve(d, x, y, rx, ry, a1, a2);
        ps_write_text(d, kArrowArc);
    } else {
        send_curve(d, x, y, rx, ry, a1, a2);
        ps_write_text(d, kStrokedArc);
    }
    if (a.line_width <= kWidestWithoutRoundEnds) return;
    if (a.line_end_style == kRoundEnd) {
        send_curve(d, x, y, rx, ry, a1, a2);
        ps_write_text(d, kRoundArcEnd);
    }
    if (a.line_begin_style == kRoundEnd) {
        send_curve(d, x, y, rx, ry, a1, a1);
        ps_write_text(d, kRoundArcEnd);
    }
}

void bar(DataArea& d) {
    order_corners(d);
    Word* p = d.arrays.pts_in;
    const Word x0 = p[0];
    const Word y0 = p[1];
    const Word x1 = p[2];
    const Word y1 = p[3];
    p[3] = y0;
    p[4] = x1;
    p[5] = y1;
    p[6] = x0;
    p[7] = y1;
    fill_polygon(d, 4);
}

void arc(DataArea& d) {
    const Word r = point_x(d, 3);
    if (r <= 0) return;
    emit_arc(d, point_x(d, 0), point_y(d, 0), r, r, d.arrays.int_in[0], d.arrays.int_in[1]);
}

// The path starts at the centre, so the outline includes both radii.
void pie(DataArea& d) {
    const Word r = point_x(d, 3);
    if (r <= 0) return;
    const Word x = point_x(d, 0);
    const Word y = point_y(d, 0);
    ps_write_point(d, x, y);
    ps_write_int(d, r);
    ps_write_int(d, whole_degrees(d.arrays.int_in[0]));
    ps_write_int(d, whole_degrees(d.arrays.int_in[1]));
    ps_write_point(d, x, y);
    ps_write_text(d, kPieFromCentre);
    fill_path(d);
}

void circle(DataArea& d) {
    const Word r = point_x(d, 2);
    if (r <= 0) return;
    emit_ellipse_path(d, point_x(d, 0), point_y(d, 0), r, r);
    fill_path(d);
}

void ellipse(DataArea& d) {
    if (!radii_positive(d)) return;
    emit_ellipse_path(d, point_x(d, 0), point_y(d, 0), point_x(d, 1), point_y(d, 1));
    fill_path(d);
}

void elliptical_arc(DataArea& d) {
    if (!radii_positive(d)) return;
    emit_arc(d, point_x(d, 0), point_y(d, 0), point_x(d, 1), point_y(d, 1), d.arrays.int_in[0], d.arrays.int_in[1]);
}

void elliptical_pie(DataArea& d) {
    if (!radii_positive(d)) return;
    send_curve(d, point_x(d, 0), point_y(d, 0), point_x(d, 1), point_y(d, 1), whole_degrees(d.arrays.int_in[0]),
               whole_degrees(d.arrays.int_in[1]));
    ps_write_text(d, kClosedEllipticalArc);
    fill_path(d);
}

// No end styles apply to the rounded rectangle.
void rounded_rectangle(DataArea& d) {
    order_corners(d);
    if (!corners_differ(d)) return;
    set_gray(d, d.attributes.line_color);
    emit_rbox(d);
    ps_write_text(d, kStroke);
}

void filled_rounded_rectangle(DataArea& d) {
    order_corners(d);
    if (!corners_differ(d)) return;
    emit_rbox(d);
    fill_path(d);
}

}  // namespace zok
