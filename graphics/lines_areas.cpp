// Polyline, polymarker, fill area and fill rectangle, and the blocks that
// the drawing primitives share: the gray of a colour index, a polygon as
// one call of the prologue's "path", and the fill-and-outline sequence.
#include "graphics/lines_areas.h"

#include "core/call_words.h"
#include "core/arithmetic.h"
#include "core/ps_writer.h"
#include "graphics/fill_patterns.h"

namespace zok {

namespace {

constexpr auto kSetGray = composed("setgray\n");
constexpr auto kPath = composed("path\n");
constexpr auto kStroke = composed("stroke\n");
constexpr char kArrowAtStart[] = "true ";
constexpr char kNoArrowAtStart[] = "false ";
constexpr char kArrowAtEnd[] = "true[";
constexpr char kNoArrowAtEnd[] = "false[";
constexpr auto kArrowLineStroke = composed("]arrowline stroke\n");
constexpr auto kRoundEnd = composed("rend\n");
constexpr auto kMarker = composed("marker\n");
constexpr auto kSaveState = composed("gs ");
constexpr auto kPaintInterior = composed("gs eofill gr ");
constexpr auto kOutline = composed("closepath stroke\n");
constexpr auto kRestoreState = composed("gr ");

constexpr Word kArrowEnd = 1;
constexpr Word kRoundEndStyle = 2;
constexpr Word kHollowInterior = 0;
// In writing mode 2 a hollow area leaves what lies under it visible.
constexpr Word kTransparentWritingMode = 2;

Word point_count(const DataArea& d) { return points_given(d); }

Word x_of(const Word* points, int i) { return points[2 * i]; }
Word y_of(const Word* points, int i) { return points[2 * i + 1]; }

void send_point(DataArea& d, const Word* points, int i) { ps_write_point(d, x_of(points, i), y_of(points, i)); }

void send_points_in_order(DataArea& d, const Word* points, int n) {
    if (n > 0) ps_write_points(d, points, 0, n - 1);
}

void send_arrow_line(DataArea& d, int n) {
    const AttributeState& a = d.attributes;
    ps_write_text(d, a.line_begin_style == kArrowEnd ? kArrowAtStart : kNoArrowAtStart);
    ps_write_text(d, a.line_end_style == kArrowEnd ? kArrowAtEnd : kNoArrowAtEnd);
    send_points_in_order(d, d.arrays.pts_in, n);
    ps_write_text(d, kArrowLineStroke);
}

void send_round_end(DataArea& d, int i) {
    send_point(d, d.arrays.pts_in, i);
    ps_write_text(d, kRoundEnd);
}

bool paints_interior(const AttributeState& a) {
    return !(a.writing_mode == kTransparentWritingMode && a.fill_interior == kHollowInterior);
}

// The polygon of the first k of the points, filled and outlined. An area of
// no points is not drawn at all: no path, no fill.
void fill_points(DataArea& d, int k, const Word* points) {
    if (k < 1) return;
    emit_path(d, k, points);
    fill_path(d);
}

}  // namespace

void set_gray(DataArea& d, Word colour_index) {
    const Word gray = sub16(1, colour_index);
    d.text_cache.last_gray = gray;
    ps_write_int(d, gray);
    ps_write_text(d, kSetGray);
}

namespace {

// The longest path text of k points: the points, their count and "path".
int32_t longest_path(int k) { return k * kPointRoom + kNumberRoom + kPath.length; }

// The path of k >= 1 points, as emit_path sends it.
void compose_path(InPlace& out, int k, const Word* points) {
    if (k > 1) out.points(points, k - 1, 1);
    out.number(static_cast<Word>(k - 1));
    out.point(x_of(points, 0), y_of(points, 0));
    out.text(kPath);
}

// A line without arrows, its gray, path and stroke composed in one go where
// the buffer holds them; false (nothing sent) where it does not.
bool compose_plain_line(DataArea& d, Word colour_index, int n) {
    const int32_t longest = kNumberRoom + kSetGray.length + longest_path(n) + kStroke.length;
    if (output_room(d) < in_place_room(longest)) return false;
    const Word gray = sub16(1, colour_index);
    d.text_cache.last_gray = gray;
    InPlace out(d);
    out.number(gray);
    out.text(kSetGray);
    compose_path(out, n, d.arrays.pts_in);
    out.text(kStroke);
    out.commit();
    return true;
}

}  // namespace

// A polygon of no points has no path; nothing is sent.
void emit_path(DataArea& d, int k, const Word* points) {
    if (k < 1) return;
    if (output_room(d) >= in_place_room(longest_path(k))) {
        InPlace out(d);
        compose_path(out, k, points);
        out.commit();
        return;
    }
    if (k > 1) ps_write_points(d, points, k - 1, 1);
    ps_write_int(d, static_cast<Word>(k - 1));
    send_point(d, points, 0);
    ps_write_text(d, kPath);
}

void fill_path(DataArea& d) {
    const AttributeState& a = d.attributes;
    ps_write_text(d, kSaveState);
    select_fill(d);
    if (paints_interior(a)) ps_write_text(d, kPaintInterior);
    if (a.fill_perimeter == 1) {
        set_gray(d, a.fill_color);
        ps_write_text(d, kOutline);
    }
    ps_write_text(d, kRestoreState);
}

void fill_polygon(DataArea& d, int k) { fill_points(d, k > kPtsInPoints ? kPtsInPoints : k, d.arrays.pts_in); }

// A line of no points draws nothing, so it selects no gray either, the way
// a polymarker of no points sends nothing.
void polyline(DataArea& d) {
    const Word n = point_count(d);
    if (n < 1) return;
    const AttributeState& a = d.attributes;
    const bool arrows = a.line_begin_style == kArrowEnd || a.line_end_style == kArrowEnd;
    if (arrows) {
        set_gray(d, a.line_color);
        send_arrow_line(d, n);
    } else if (!compose_plain_line(d, a.line_color, n)) {
        set_gray(d, a.line_color);
        emit_path(d, n, d.arrays.pts_in);
        ps_write_text(d, kStroke);
    }
    if (a.line_begin_style == kRoundEndStyle) send_round_end(d, 0);
    if (a.line_end_style == kRoundEndStyle) send_round_end(d, n - 1);
}

// Markers take the gray the job is using; none is selected for them.
void polymarker(DataArea& d) {
    const Word n = point_count(d);
    if (n < 1) return;
    send_points_in_order(d, d.arrays.pts_in, n);
    ps_write_int(d, n);
    ps_write_int(d, d.attributes.marker_height);
    ps_write_int(d, d.attributes.marker_type);
    ps_write_text(d, kMarker);
}

void fill_area(DataArea& d) { fill_polygon(d, point_count(d)); }

// The corners stay in the order passed; a rectangle of no width or height
// is widened to one device unit. The four corners are built in pts_in, where
// a later call that reads more points than it passes finds them. It is
// filled without an outline whatever the perimeter setting, which is kept
// for the next area.
void fill_rectangle(DataArea& d) {
    Word* pts = d.arrays.pts_in;
    const Word x0 = pts[0];
    const Word y0 = pts[1];
    const Word x1 = pts[2] == x0 ? add16(x0, 1) : pts[2];
    const Word y1 = pts[3] == y0 ? add16(y0, 1) : pts[3];
    const Word corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    for (int i = 0; i < 8; ++i) pts[i] = corners[i];
    const Word perimeter = d.attributes.fill_perimeter;
    d.attributes.fill_perimeter = 0;
    fill_polygon(d, 4);
    d.attributes.fill_perimeter = perimeter;
}

}  // namespace zok
