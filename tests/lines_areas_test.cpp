// Polyline, polymarker, fill area and fill rectangle through the driver
// entry, and the gray, path and fill blocks the drawing primitives share.
#include "graphics/lines_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;

// One call to make before the drawing under test. The default for pts lets most rows give an
// operation and its integers; the line width row needs the points as well, because its value
// travels there.
struct Setting {
    Op op;
    std::vector<Word> ints;
    std::vector<Word> pts = {};
};

// A job with its page started, new for each case. The page height fixes every y in the expected
// texts: a y is sent as 3299 minus the value given, so 200 becomes 3099 and 500 becomes 2799. The
// file handle is checked with EXPECT, as gtest's ASSERT macros cannot be used in a constructor.
struct OpenPage {
    DriverFixture f;
    OpenPage() {
        f.open_and_start_page();
        EXPECT_NE(f.area().channel.file_handle, 0);
        f.area().page_height = 3299;
    }
    // Runs the settings in order through the driver entry. Tests take their mark after this, so
    // whatever a setting sends is not part of the text compared.
    void apply(const std::vector<Setting>& settings) {
        for (const Setting& s : settings) f.call(s.op, s.ints, s.pts);
    }
    // Returns just what this one call added to the job, by remembering the position before it.
    std::string draw(Op op, const std::vector<Word>& pts) {
        const size_t mark = f.mark();
        f.call(op, {}, pts);
        return f.since(mark);
    }
};

struct DrawCase {
    const char* what;
    std::vector<Setting> settings;
    Op op;
    std::vector<Word> pts;
    // Written with plain \n for reading; the tests pass it through crlf before comparing, because
    // the job's lines end that way.
    const char* sent;
};

const std::vector<Word> kTwoPoints = {100, 200, 400, 200};
// On the page these are (100, 3099), (400, 3099) and (400, 2799), a corner with no two points
// alike, so a wrong order shows in the text.
const std::vector<Word> kThreePoints = {100, 200, 400, 200, 400, 500};
const std::vector<Word> kOnePoint = {100, 200};

// Each case runs on a job just opened: line colour 1, no arrows or round
// ends, hollow interior, fill colour 1, perimeter on, writing mode 1.
const DrawCase kDrawCases[] = {
    // Polyline.
    {"polyline", {}, Op::polyline, kTwoPoints, "0 setgray\n400 3099 1 100 3099 path\nstroke\n"},
    {"polyline, colour 0", {{Op::set_polyline_colour_index, {0}}}, Op::polyline, kTwoPoints, "1 setgray\n400 3099 1 100 3099 path\nstroke\n"},
    {"polyline, points last to second, then the first", {}, Op::polyline, kThreePoints,
     "0 setgray\n400 2799 400 3099 2 100 3099 path\nstroke\n"},
    {"polyline, arrow at end", {{Op::set_polyline_end_styles, {0, 1}}}, Op::polyline, kTwoPoints,
     "0 setgray\nfalse true[100 3099 400 3099 ]arrowline stroke\n"},
    {"polyline, arrow at start", {{Op::set_polyline_end_styles, {1, 0}}}, Op::polyline, kTwoPoints,
     "0 setgray\ntrue false[100 3099 400 3099 ]arrowline stroke\n"},
    {"polyline, arrows at both ends", {{Op::set_polyline_end_styles, {1, 1}}}, Op::polyline, kThreePoints,
     "0 setgray\ntrue true[100 3099 400 3099 400 2799 ]arrowline stroke\n"},
    {"polyline, round ends", {{Op::set_polyline_end_styles, {2, 2}}}, Op::polyline, kThreePoints,
     "0 setgray\n400 2799 400 3099 2 100 3099 path\nstroke\n100 3099 rend\n400 2799 rend\n"},
    {"polyline, round start only", {{Op::set_polyline_end_styles, {2, 0}}}, Op::polyline, kThreePoints,
     "0 setgray\n400 2799 400 3099 2 100 3099 path\nstroke\n100 3099 rend\n"},
    {"polyline, arrow start, round end", {{Op::set_polyline_end_styles, {1, 2}}}, Op::polyline, kThreePoints,
     "0 setgray\ntrue false[100 3099 400 3099 400 2799 ]arrowline stroke\n400 2799 rend\n"},
    {"polyline, round start, arrow end", {{Op::set_polyline_end_styles, {2, 1}}}, Op::polyline, kTwoPoints,
     "0 setgray\nfalse true[100 3099 400 3099 ]arrowline stroke\n100 3099 rend\n"},
    {"polyline, round ends whatever the width", {{Op::set_polyline_line_width, {}, {9, 0}}, {Op::set_polyline_end_styles, {2, 2}}}, Op::polyline, kTwoPoints,
     "0 setgray\n400 3099 1 100 3099 path\nstroke\n100 3099 rend\n400 3099 rend\n"},
    {"polyline, one point", {}, Op::polyline, kOnePoint, "0 setgray\n0 100 3099 path\nstroke\n"},
    {"polyline, one point, round ends", {{Op::set_polyline_end_styles, {2, 2}}}, Op::polyline, kOnePoint,
     "0 setgray\n0 100 3099 path\nstroke\n100 3099 rend\n100 3099 rend\n"},
    {"polyline, one point, arrows", {{Op::set_polyline_end_styles, {1, 1}}}, Op::polyline, kOnePoint,
     "0 setgray\ntrue true[100 3099 ]arrowline stroke\n"},
    // Polymarker: no gray.
    {"polymarker", {}, Op::polymarker, kTwoPoints, "100 3099 400 3099 2 32 3 marker\n"},
    {"polymarker, type and height", {{Op::set_polymarker_type, {5}}, {Op::set_polyline_colour_index, {0}}}, Op::polymarker, kOnePoint, "100 3099 1 32 5 marker\n"},
    // Fill area.
    {"fill area, hollow with perimeter", {}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 1 setgray\ngs eofill gr 0 setgray\nclosepath stroke\ngr "},
    {"fill area, no perimeter", {{Op::set_fill_perimeter_visibility, {0}}}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 1 setgray\ngs eofill gr gr "},
    {"fill area, solid, perimeter in fill colour 0", {{Op::set_fill_interior_style, {1}}, {Op::set_fill_colour_index, {0}}}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 1 setgray\ngs eofill gr 1 setgray\nclosepath stroke\ngr "},
    {"fill area, writing mode 2, hollow: interior left unpainted", {{Op::set_writing_mode, {2}}}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 1 setgray\n0 setgray\nclosepath stroke\ngr "},
    {"fill area, writing mode 2, hollow, no perimeter", {{Op::set_writing_mode, {2}}, {Op::set_fill_perimeter_visibility, {0}}}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 1 setgray\ngr "},
    {"fill area, writing mode 2, solid: painted", {{Op::set_writing_mode, {2}}, {Op::set_fill_interior_style, {1}}, {Op::set_fill_perimeter_visibility, {0}}}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 0 setgray\ngs eofill gr gr "},
    {"fill area, writing mode 3, hollow: painted", {{Op::set_writing_mode, {3}}, {Op::set_fill_perimeter_visibility, {0}}}, Op::fill_area, kThreePoints,
     "400 2799 400 3099 2 100 3099 path\ngs 1 setgray\ngs eofill gr gr "},
    {"fill area, one point", {{Op::set_fill_perimeter_visibility, {0}}}, Op::fill_area, kOnePoint, "0 100 3099 path\ngs 1 setgray\ngs eofill gr gr "},
    // Fill rectangle: never an outline.
    {"fill rectangle", {}, Op::fill_rectangle, {100, 200, 400, 500},
     "100 2799 400 2799 400 3099 3 100 3099 path\ngs 1 setgray\ngs eofill gr gr "},
    {"fill rectangle, right to left, bottom to top", {}, Op::fill_rectangle, {400, 500, 100, 200},
     "400 3099 100 3099 100 2799 3 400 2799 path\ngs 1 setgray\ngs eofill gr gr "},
    {"fill rectangle, equal corners: one unit each way", {}, Op::fill_rectangle, {100, 200, 100, 200},
     "100 3098 101 3098 101 3099 3 100 3099 path\ngs 1 setgray\ngs eofill gr gr "},
    {"fill rectangle, no width", {}, Op::fill_rectangle, {100, 200, 100, 500},
     "100 2799 101 2799 101 3099 3 100 3099 path\ngs 1 setgray\ngs eofill gr gr "},
    {"fill rectangle, solid", {{Op::set_fill_interior_style, {1}}}, Op::fill_rectangle, {100, 200, 400, 500},
     "100 2799 400 2799 400 3099 3 100 3099 path\ngs 0 setgray\ngs eofill gr gr "},
    {"fill rectangle, writing mode 2, hollow", {{Op::set_writing_mode, {2}}}, Op::fill_rectangle, {100, 200, 400, 500},
     "100 2799 400 2799 400 3099 3 100 3099 path\ngs 1 setgray\ngr "},
};

TEST(DrawingOpcodes, SendTheirPaths) {
    // The rows cover how the settings combine. In writing mode 2 a hollow area still sends its
    // path but no eofill, while modes 1 and 3 paint it. A rectangle without extent is widened by
    // one unit: corners (100, 200) and (100, 200) give x up to 101 and y up to 201, sent as 3098.
    for (const DrawCase& c : kDrawCases) {
        SCOPED_TRACE(c.what);
        OpenPage page;
        page.apply(c.settings);
        const size_t mark = page.f.mark();
        const test::CallResult r = page.f.call(c.op, {}, c.pts);
        EXPECT_EQ(page.f.since(mark), crlf(c.sent));
        // Drawing calls hand nothing back, so a count left over in the reply would fail here.
        EXPECT_TRUE(r.int_out.empty());
        EXPECT_TRUE(r.pts_out.empty());
    }
}

// A call with no points draws nothing. pts_in is filled with points beyond
// the count, so a read of them would show in the job.
TEST(DrawingOpcodes, NoPointsSendNothing) {
    struct Case {
        const char* what;
        std::vector<Setting> settings;
        Op op;
    };
    const Case cases[] = {
        {"polyline", {}, Op::polyline},
        {"polyline, round ends", {{Op::set_polyline_end_styles, {2, 2}}}, Op::polyline},
        {"polyline, arrows", {{Op::set_polyline_end_styles, {1, 1}}}, Op::polyline},
        {"polymarker", {}, Op::polymarker},
        {"fill area", {}, Op::fill_area},
        {"fill area, solid", {{Op::set_fill_interior_style, {1}}}, Op::fill_area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPage page;
        page.apply(c.settings);
        const size_t mark = page.f.mark();
        // The points are there but both counts are 0. Even the gray that polyline otherwise sends
        // first must stay out, so the check for points has to come before any output.
        page.f.call_with_counts(c.op, {}, 0, kThreePoints, 0);
        EXPECT_EQ(page.f.since(mark), "");
    }
}

TEST(FillRectangle, KeepsThePerimeterSettingForLaterAreas) {
    OpenPage page;
    page.draw(Op::fill_rectangle, {100, 200, 400, 500});
    // The rectangle leaves out the outline although the perimeter is on. However that is done, the
    // setting must read 1 again afterwards, and the fill area below must get its closepath stroke.
    EXPECT_EQ(page.f.area().attributes.fill_perimeter, 1);
    EXPECT_EQ(page.draw(Op::fill_area, kThreePoints),
              crlf("400 2799 400 3099 2 100 3099 path\ngs 1 setgray\ngs eofill gr 0 setgray\nclosepath stroke\ngr "));
}

// The corners are built in pts_in, so a later call that reads more points
// than it passes (a bar reads two whatever its count) finds the rectangle's
// first two corners, not the two points fill rectangle was given.
TEST(FillRectangle, LeavesItsCornersInThePointArray) {
    OpenPage page;
    page.draw(Op::fill_rectangle, {100, 200, 400, 500});
    // Two opposite corners go in and four come out, going round from the first: (100, 200), (400,
    // 200), (400, 500), (100, 500). That makes eight words, the second corner given now being the
    // third point.
    EXPECT_EQ(std::vector<Word>(page.f.area().arrays.pts_in, page.f.area().arrays.pts_in + 8),
              (std::vector<Word>{100, 200, 400, 200, 400, 500, 100, 500}));
    size_t mark = page.f.mark();
    // With a count of 0 the bar falls back on what lies in pts_in, here 100, 200, 400, 200: the
    // rectangle's top edge and not its diagonal.
    page.f.call_with_counts(Primitive::bar, {}, 0, {}, 0);
    const std::string stale_bar = page.f.since(mark);
    OpenPage fresh;
    mark = fresh.f.mark();
    // The same four words passed openly on a page that never drew a rectangle. Equal texts show
    // that the bar above used precisely those words.
    fresh.f.primitive(Primitive::bar, {}, {100, 200, 400, 200});
    EXPECT_EQ(stale_bar, fresh.f.since(mark));
}

TEST(FillRectangle, DoesNotMarkThePage) {
    OpenPage page;
    page.draw(Op::fill_rectangle, {100, 200, 400, 500});
    const size_t mark = page.f.mark();
    // Ending a page sends nothing while the page counts as empty, and a fill rectangle alone does
    // not change that.
    page.f.escape(Escape::page_end);
    EXPECT_EQ(page.f.since(mark), "");
    // Drawn again after the page end, so that the close below also meets a page with just a
    // rectangle on it.
    page.draw(Op::fill_rectangle, {100, 200, 400, 500});
    const size_t before_close = page.f.mark();
    page.f.close();
    // The mark serves as an offset into the finished file, so the search covers only what the
    // close wrote. Without a marked page there must be no showpage, and the trailer counts 0
    // pages.
    const std::string end = page.f.sim.file_text("OUT.PS").substr(before_close);
    EXPECT_EQ(end.find("showpage"), std::string::npos) << end;
    EXPECT_NE(end.find(crlf("%%Pages: 0 \n")), std::string::npos) << end;
}

TEST(FillRectangle, SelectsThePatternOfTheInterior) {
    OpenPage page;
    page.f.call(Op::set_fill_interior_style, {3});
    page.f.call(Op::set_fill_style_index, {5});
    // The pattern takes the place of setgray: it is defined and selected after the path and inside
    // gs, so the closing gr drops the selection along with the rest of the graphics state. No
    // outline follows, as for any fill rectangle.
    EXPECT_EQ(page.draw(Op::fill_rectangle, {100, 200, 400, 500}),
              crlf("100 2799 400 2799 400 3099 3 100 3099 path\ngs /p20 <"
                   "0000000000000000000000000000ffff0000000000000000000000000000ffff"
                   "> def\np20 16 2 10 setpattern\ngs eofill gr gr "));
}

// ---- last_gray ----------------------------------------------------------------

TEST(LastGray, FollowsEveryGraySent) {
    struct Case {
        const char* what;
        std::vector<Setting> settings;
        Op op;
        std::vector<Word> pts;
        // The value expected after the draw; -1 means that no gray has been recorded yet.
        Word last_gray;
    };
    const Case cases[] = {
        {"polyline colour 1", {}, Op::polyline, kTwoPoints, 0},
        {"polyline colour 0", {{Op::set_polyline_colour_index, {0}}}, Op::polyline, kTwoPoints, 1},
        {"polymarker sends no gray", {}, Op::polymarker, kTwoPoints, -1},
        {"fill without perimeter: the fill gray is not counted", {{Op::set_fill_interior_style, {1}}, {Op::set_fill_perimeter_visibility, {0}}}, Op::fill_area, kThreePoints, -1},
        {"perimeter gray counts inside gs gr", {{Op::set_fill_colour_index, {0}}}, Op::fill_area, kThreePoints, 1},
        {"perimeter gray, fill colour 1", {{Op::set_fill_interior_style, {1}}, {Op::set_fill_colour_index, {1}}}, Op::fill_area, kThreePoints, 0},
        {"fill rectangle strokes nothing", {{Op::set_fill_interior_style, {1}}}, Op::fill_rectangle, {100, 200, 400, 500}, -1},
    };
    // Not every setgray in the job is recorded. The fill's own gray leaves last_gray at -1, while
    // the perimeter's is kept although the gr after it undoes it in the printer: fill colour 0
    // gives 1 - 0 = 1. The rectangle has no perimeter stroke and so stays at -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPage page;
        page.apply(c.settings);
        // Makes sure that the settings themselves recorded no gray, so that the value checked
        // below can come only from the draw.
        ASSERT_EQ(page.f.area().text_cache.last_gray, -1);
        page.draw(c.op, c.pts);
        EXPECT_EQ(page.f.area().text_cache.last_gray, c.last_gray);
    }
}

// ---- The blocks, called as the drawing primitives call them -----------------

TEST(SetGray, SendsOneMinusTheColourAndRemembersIt) {
    OpenPage page;
    size_t mark = page.f.mark();
    // Colour 1 is black and PostScript's gray 0 is black, hence the 1 - colour: colour 1 sends 0
    // and colour 0 sends 1.
    set_gray(page.f.area(), 1);
    EXPECT_EQ(page.f.since(mark), crlf("0 setgray\n"));
    EXPECT_EQ(page.f.area().text_cache.last_gray, 0);
    mark = page.f.mark();
    set_gray(page.f.area(), 0);
    EXPECT_EQ(page.f.since(mark), crlf("1 setgray\n"));
    EXPECT_EQ(page.f.area().text_cache.last_gray, 1);
    // Sent every time, whatever was sent before.
    mark = page.f.mark();
    set_gray(page.f.area(), 0);
    EXPECT_EQ(page.f.since(mark), crlf("1 setgray\n"));
}

TEST(EmitPath, SendsPointsBackwardsThenCountAndFirst) {
    struct Case {
        // Counts points and not words, so 4 uses all eight words of the array below.
        int k;
        const char* sent;
    };
    const Word points[] = {10, 20, 30, 40, 50, 60, 70, 80};
    const Case cases[] = {
        {4, "70 3219 50 3239 30 3259 3 10 3279 path\n"},
        {2, "30 3259 1 10 3279 path\n"},
        {1, "0 10 3279 path\n"},
        {0, ""},
        {-1, ""},
    };
    // With k = 4 the points go out from the fourth to the second, then 3 for the points already
    // sent, then the first: y 80 becomes 3299 - 80 = 3219 and y 20 becomes 3279. With k = 1 only
    // the count 0 and the first point remain. Zero or less sends nothing, not even the word path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        OpenPage page;
        const size_t mark = page.f.mark();
        emit_path(page.f.area(), c.k, points);
        EXPECT_EQ(page.f.since(mark), crlf(c.sent));
    }
}

TEST(FillPolygon, UsesTheFirstPointsOfPtsIn) {
    OpenPage page;
    DataArea& d = page.f.area();
    const Word points[] = {10, 20, 30, 40, 50, 60, 70, 80};
    // Written straight into the driver's array, since fill_polygon takes only a count and reads
    // its points from there.
    for (int i = 0; i < 8; ++i) d.arrays.pts_in[i] = points[i];
    // Set directly in the attributes, with no call through the entry, to keep the outline out of
    // the expected text.
    d.attributes.fill_perimeter = 0;
    size_t mark = page.f.mark();
    // Four points are stored but three are asked for, so the fourth, (70, 80), must not appear;
    // the path starts with 50 3239.
    fill_polygon(d, 3);
    EXPECT_EQ(page.f.since(mark), crlf("50 3239 30 3259 2 10 3279 path\ngs 1 setgray\ngs eofill gr gr "));
    mark = page.f.mark();
    // The points are still in pts_in, so the count alone decides. With 0 the gs and gr around the
    // fill are left out too, not just the path.
    fill_polygon(d, 0);
    EXPECT_EQ(page.f.since(mark), "");
}

}  // namespace
}  // namespace zok
