// The generalized drawing primitives: each shape's PostScript, each guard
// that sends nothing, the arc end styles against the line width, the angle
// rounding, and the two text primitives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/primitives.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;

// Job setting used by every test of the fixture. In the expected texts x is then unchanged and y
// is 3299 - y: 1500 becomes 1799, and 200 becomes 3099.
constexpr const char* kNoMargins = "margins(0 0 0 0) ";



// The fill-and-outline sequence with the attributes of a fresh job: hollow
// interior painted white, the perimeter stroked black.
const std::string kFill = crlf("gs 1 setgray\ngs eofill gr 0 setgray\nclosepath stroke\ngr ");

// Centre (1000, 1500) and radius or radii in the points each primitive reads.
std::vector<Word> arc_points(Word r) { return {1000, 1500, 0, 0, 0, 0, r, 0}; }
// The circle's radius is word 4, whereas the arc and the pie take theirs from word 6.
std::vector<Word> circle_points(Word r) { return {1000, 1500, 0, 0, r, 0}; }
// Both radii directly follow the centre, as words 2 and 3.
std::vector<Word> ellipse_points(Word rx, Word ry) { return {1000, 1500, rx, ry}; }

// A drawing primitive by a number the table does not have.
test::Request unnumbered_primitive(Word sub) { return test::Request::numbered(number(Op::gdp), sub); }

class PrimitiveTest : public ::testing::Test {
protected:
    // Each test starts with a page already open, so the setup text of the job does not mix with
    // what a primitive sends.
    void SetUp() override {
        f.configure(kNoMargins);
        f.open_and_start_page();
    }
    // Returns only what this one call added to the output. The points come before the integers
    // here, the reverse of f.call, because most primitives need no integers.
    std::string gdp(test::Request primitive, const std::vector<Word>& pts, const std::vector<Word>& ints = {}) {
        const size_t m = f.mark();
        last = f.call(primitive, ints, pts);
        return f.since(m);
    }
    // Sends the text state once, so that a text primitive after it sends
    // only its own line.
    void settle_text_state() { gdp(Primitive::positioned_text, {0, 0}, {'x'}); }
    DriverFixture f;
    // Result of the latest gdp() call, kept so that a test can look at the returned arrays as well
    // as the text.
    test::CallResult last;
};

// A refused shape must leave no trace at all: no text, not even a gray setting, and empty output
// arrays. Rounded rectangles are refused when either side has no extent, and the numbers 0, 12 and
// -1 stand for no primitive.
TEST_F(PrimitiveTest, GuardsSendNothing) {
    const struct {
        const char* label;
        test::Request primitive;
        std::vector<Word> pts;
        std::vector<Word> ints;
    } cases[] = {
        {"arc radius 0", Primitive::arc, arc_points(0), {0, 900}},
        {"arc radius -5", Primitive::arc, arc_points(-5), {0, 900}},
        {"pie radius 0", Primitive::pie, arc_points(0), {0, 900}},
        {"pie radius -1", Primitive::pie, arc_points(-1), {0, 900}},
        {"circle radius 0", Primitive::circle, circle_points(0), {}},
        {"circle radius -100", Primitive::circle, circle_points(-100), {}},
        {"ellipse x radius 0", Primitive::ellipse, ellipse_points(0, 200), {}},
        {"ellipse y radius 0", Primitive::ellipse, ellipse_points(300, 0), {}},
        {"ellipse y radius negative", Primitive::ellipse, ellipse_points(300, -2), {}},
        {"elliptical arc x radius 0", Primitive::elliptical_arc, ellipse_points(0, 200), {0, 900}},
        {"elliptical arc y radius -1", Primitive::elliptical_arc, ellipse_points(300, -1), {0, 900}},
        {"elliptical pie x radius -1", Primitive::elliptical_pie, ellipse_points(-1, 200), {0, 900}},
        {"elliptical pie y radius 0", Primitive::elliptical_pie, ellipse_points(300, 0), {0, 900}},
        {"rounded rectangle equal x", Primitive::rounded_rectangle, {100, 200, 100, 500}, {}},
        {"rounded rectangle equal y", Primitive::rounded_rectangle, {400, 200, 100, 200}, {}},
        {"filled rounded rectangle equal x", Primitive::filled_rounded_rectangle, {100, 500, 100, 200}, {}},
        {"filled rounded rectangle equal y", Primitive::filled_rounded_rectangle, {100, 200, 400, 200}, {}},
        {"primitive 0", unnumbered_primitive(0), {100, 200, 400, 500}, {1, 2}},
        {"primitive 12", unnumbered_primitive(12), {100, 200, 400, 500}, {1, 2}},
        {"primitive -1", unnumbered_primitive(-1), {100, 200, 400, 500}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(gdp(c.primitive, c.pts, c.ints), "");
        EXPECT_TRUE(last.int_out.empty());
        EXPECT_TRUE(last.pts_out.empty());
    }
}

TEST_F(PrimitiveTest, FilledCurves) {
    // The angles arrive in tenths of a degree, so 900 is sent as 90. The second 1000 1799 is the
    // centre, where the path starts; the closepath in kFill then draws the side back to it.
    EXPECT_EQ(gdp(Primitive::pie, arc_points(200), {0, 900}), crlf("1000 1799 200 0 90 1000 1799 np mto arc\n") + kFill);
    // A circle is a scaled unit circle with the radius used for both axes. The matrix is saved
    // before the scaling and restored before the stroke, so the outline is not scaled with the
    // shape.
    EXPECT_EQ(gdp(Primitive::circle, circle_points(100)),
              crlf("6 array currentmatrix 100 100 1000 1799 translate scale circle setmatrix\n") + kFill);
    EXPECT_EQ(gdp(Primitive::ellipse, ellipse_points(300, 200)),
              crlf("6 array currentmatrix 300 200 1000 1799 translate scale circle setmatrix\n") + kFill);
    // The flag before ellpie is true for a pie and false for the arcs below.
    EXPECT_EQ(gdp(Primitive::elliptical_pie, ellipse_points(300, 200), {450, 1800}),
              crlf("1000 1799 300 200 45 180 true ellpie\n") + kFill);
}

TEST_F(PrimitiveTest, ArcsAreStrokedInTheLineGray) {
    // A circular arc goes out as an elliptical one with its radius given twice.
    EXPECT_EQ(gdp(Primitive::arc, arc_points(200), {0, 900}), crlf("0 setgray\n1000 1799 200 200 0 90 false ellpie gs stroke gr\n"));
    // Colour index 0 turns the line gray to 1, so the next arc has to send a new setgray first.
    f.call(Op::set_polyline_colour_index, {0});
    EXPECT_EQ(gdp(Primitive::elliptical_arc, ellipse_points(300, 200), {900, 2700}),
              crlf("1 setgray\n1000 1799 300 200 90 270 false ellpie gs stroke gr\n"));
}

TEST_F(PrimitiveTest, ArcEndStylesFollowTheLineWidth) {
    const std::string six = "1000 1799 200 200 10 90 ";
    // Begin and end angle are equal here: an arc of no length that marks only the starting point,
    // used for the round end there.
    const std::string start_only = "1000 1799 200 200 10 10 ";
    const std::string stroked = six + "false ellpie gs stroke gr\n";
    // Style 1 is an arrow and style 2 a round end. An arrow at either end replaces the plain
    // stroke by one arrowarc line with a flag for each end. Round ends are added after the stroke,
    // the far end first, and only from width 7 on: 5 sends none, and 6 is realised as 5.
    const struct {
        Word begin;
        Word end;
        Word width;   // as requested; even widths are realised one narrower
        std::string after_gray;
    } cases[] = {
        {2, 2, 5, stroked},
        {2, 2, 6, stroked},
        {2, 2, 7, stroked + six + "false ellpie roundarc\n" + start_only + "false ellpie roundarc\n"},
        {0, 2, 7, stroked + six + "false ellpie roundarc\n"},
        {2, 0, 7, stroked + start_only + "false ellpie roundarc\n"},
        {0, 0, 7, stroked},
        {1, 0, 1, "true false " + six + "arrowarc\n"},
        {0, 1, 1, "false true " + six + "arrowarc\n"},
        {1, 1, 1, "true true " + six + "arrowarc\n"},
        {1, 2, 5, "true false " + six + "arrowarc\n"},
        {1, 2, 7, "true false " + six + "arrowarc\n" + six + "false ellpie roundarc\n"},
        {2, 1, 7, "false true " + six + "arrowarc\n" + start_only + "false ellpie roundarc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "begin " << c.begin << " end " << c.end << " width " << c.width);
        // Both settings persist between calls, so each case sets them anew and does not depend on
        // the one before.
        f.call(Op::set_polyline_end_styles, {c.begin, c.end});
        f.call(Op::set_polyline_line_width, {}, {c.width, 0});
        EXPECT_EQ(gdp(Primitive::arc, arc_points(200), {100, 900}), crlf("0 setgray\n" + c.after_gray));
    }
}

TEST_F(PrimitiveTest, EllipticalArcsTakeTheEndStylesToo) {
    f.call(Op::set_polyline_end_styles, {2, 1});
    f.call(Op::set_polyline_line_width, {}, {9, 0});
    // Begin style 2 and end style 1 at width 9: the arrow flags read false true, and the round
    // start follows as an arc from 0 to 0.
    EXPECT_EQ(gdp(Primitive::elliptical_arc, ellipse_points(300, 200), {0, 450}),
              crlf("0 setgray\nfalse true 1000 1799 300 200 0 45 arrowarc\n"
                   "1000 1799 300 200 0 0 false ellpie roundarc\n"));
}

// The expected degrees fit (tenths + 9) / 10 cut towards zero: 11 gives 20 / 10 = 2, -19 gives -10
// / 10 = -1, and -15 gives -6 / 10 = 0. The value 32758 is the largest for which adding 9 still
// fits a signed 16-bit word: 32767 / 10 = 3276. Angles beyond a full turn are sent as they are.
TEST_F(PrimitiveTest, AnglesAreRoundedUpToWholeDegreesAndNotReduced) {
    const struct {
        Word tenths;
        int degrees;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {9, 1}, {10, 1}, {11, 2}, {900, 90}, {3600, 360},
                 {-15, 0}, {-19, -1}, {-900, -89}, {32758, 3276}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tenths);
        const std::string d = std::to_string(c.degrees);
        // The arc checks the rounding of both angles at once; the pie below starts at 0 and checks
        // the end angle.
        EXPECT_EQ(gdp(Primitive::arc, arc_points(50), {c.tenths, c.tenths}),
                  crlf("0 setgray\n1000 1799 50 50 " + d + " " + d + " false ellpie gs stroke gr\n"));
        EXPECT_EQ(gdp(Primitive::pie, arc_points(50), {0, c.tenths}),
                  crlf("1000 1799 50 0 " + d + " 1000 1799 np mto arc\n") + kFill);
    }
}

TEST_F(PrimitiveTest, RectanglesTakeTheirCornersInAnyOrder) {
    // The same rectangle named from each of its four corners; the output must not tell them apart.
    const std::vector<Word> orders[] = {
        {100, 200, 400, 500}, {400, 500, 100, 200}, {400, 200, 100, 500}, {100, 500, 400, 200}};
    for (const auto& corners : orders) {
        SCOPED_TRACE(testing::Message() << corners[0] << "," << corners[1] << " " << corners[2] << "," << corners[3]);
        // The path lists three points, their count 3, and then the point it starts from. Input y
        // 200 is 3099 on the page and 500 is 2799, so the smaller input y is the upper edge.
        EXPECT_EQ(gdp(Primitive::bar, corners), crlf("100 2799 400 2799 400 3099 3 100 3099 path\n") + kFill);
        // The plain rounded rectangle is stroked in the line gray and not filled, while the filled
        // one below uses the same rbox followed by the fill sequence.
        EXPECT_EQ(gdp(Primitive::rounded_rectangle, corners), crlf("0 setgray\n100 2799 400 3099 rbox stroke\n"));
        EXPECT_EQ(gdp(Primitive::filled_rounded_rectangle, corners), crlf("100 2799 400 3099 rbox ") + kFill);
    }
}

// Unlike the rounded rectangles, a bar has no guard against zero extent: all four points fall on
// 100 3099 and the whole fill sequence still follows.
TEST_F(PrimitiveTest, ABarWithEqualCornersIsStillSent) {
    EXPECT_EQ(gdp(Primitive::bar, {100, 200, 100, 200}), crlf("100 3099 100 3099 100 3099 3 100 3099 path\n") + kFill);
}

TEST_F(PrimitiveTest, OrderCornersSwapsEachAxisOnItsOwn) {
    const struct {
        Word in[4];
        Word out[4];
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{3, 2, 1, 4}, {1, 2, 3, 4}},
        {{1, 4, 3, 2}, {1, 2, 3, 4}},
        {{3, 4, 1, 2}, {1, 2, 3, 4}},
        {{5, 5, 5, 5}, {5, 5, 5, 5}},
        {{-1, 7, -9, -7}, {-9, -7, -1, 7}},
    };
    for (const auto& c : cases) {
        // Works directly on the driver's input array, which order_corners changes in place; no
        // primitive is called.
        Word* p = f.area().arrays.pts_in;
        std::copy(c.in, c.in + 4, p);
        // A marker just behind the four coordinates. It must still be 77 afterwards, which shows
        // that the swap touches nothing beyond them.
        p[4] = 77;
        order_corners(f.area());
        // In the last case x -1 and -9 change places and so do y 7 and -7, which holds only if the
        // words are compared as signed numbers.
        EXPECT_EQ(std::vector<Word>(p, p + 5), std::vector<Word>({c.out[0], c.out[1], c.out[2], c.out[3], 77}));
    }
}

TEST_F(PrimitiveTest, JustifiedTextSendsTheTextStateFirst) {
    // The first two integers are the spacing flags, and the characters start at the third.
    std::vector<Word> ints = {1, 0};
    for (Word c : words_of("Hi all")) ints.push_back(c);
    // The first text of a job has to send face, encoding, colour, size, rotation and alignment
    // ahead of its own line.
    EXPECT_EQ(gdp(Primitive::justified_text, {100, 200, 500, 0}, ints),
              crlf("/tface 0 def\n0 encfont\n/tcolor 0 2 div def\n"
                   "/txscale 12 300 mul 72 div def /tyscale 12 300 mul 72 div def\n"
                   "/trotate 0 def\n/halign 0 def\n/valign 0 def\n/tunder false def\nsf\n"
                   "100 3099 500 1 1 (Hi all)jtext\n"));
    // The same call again sends only the last line, because the text state has not changed in
    // between.
    EXPECT_EQ(gdp(Primitive::justified_text, {100, 200, 500, 0}, ints), crlf("100 3099 500 1 1 (Hi all)jtext\n"));
}

TEST_F(PrimitiveTest, JustifiedTextSpacingModeAndSpaces) {
    // Without this the first case would also carry the text state and fail the comparison.
    settle_text_state();
    // The two numbers before the string are the count of spaces and the spacing mode. The mode is
    // 2 when the second flag is non-zero, else 1 when the first is, else 0. A character counts as
    // a space by its low byte: 0x120 is counted, though sent as \040.
    const struct {
        const char* label;
        std::vector<Word> ints;
        std::string line;
    } cases[] = {
        {"no flags", {0, 0, 'a', ' ', 'b'}, "100 3099 500 1 0 (a b)jtext\n"},
        {"first flag", {5, 0, 'a', ' ', 'b'}, "100 3099 500 1 1 (a b)jtext\n"},
        {"second flag", {0, -1, 'a', ' ', 'b'}, "100 3099 500 1 2 (a b)jtext\n"},
        {"both flags", {1, 1, 'a', ' ', 'b'}, "100 3099 500 1 2 (a b)jtext\n"},
        {"flag words are no characters", {32, 32, 'a', 'b'}, "100 3099 500 0 2 (ab)jtext\n"},
        {"spaces by their low byte", {0, 0, ' ', 0x120, ' '}, "100 3099 500 3 0 ( \\040 )jtext\n"},
        {"escaped characters", {0, 0, '(', ')', '\\', 7}, "100 3099 500 0 0 (\\(\\)\\\\\\007)jtext\n"},
        {"two words: no characters", {0, 1}, "100 3099 500 0 2 ()jtext\n"},
        // The flags are int_in words 0 and 1 as they stand: words the call
        // does not pass are what the last call left there.
        {"one word: the second flag as the last call left it", {0}, "100 3099 500 0 2 ()jtext\n"},
        {"two words, the first flag", {1, 0}, "100 3099 500 0 1 ()jtext\n"},
        {"no words: both flags as the last call left them", {}, "100 3099 500 0 1 ()jtext\n"},
    };
    // The order of the cases matters: {0} finds the second flag 1 left by {0, 1} and gives mode 2,
    // and the empty call finds {1, 0} and gives mode 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(gdp(Primitive::justified_text, {100, 200, 500, 0}, c.ints), crlf(c.line));
    }
}

TEST_F(PrimitiveTest, PositionedTextGoesLastCharacterFirst) {
    settle_text_state();
    // After the origin, each character but the first takes the x word of its own point: 30 belongs
    // to b, and a gets 0. The count and the origin close the line.
    EXPECT_EQ(gdp(Primitive::positioned_text, {100, 200, 30, 0}, words_of("ab")), crlf("(b)30 (a)0 2 100 3099 etext\n"));
    // The values are sent as they are; the first character's is always 0.
    EXPECT_EQ(gdp(Primitive::positioned_text, {100, 200, -30, 999, 3299, 5}, words_of("xyz")),
              crlf("(z)3299 (y)-30 (x)0 3 100 3099 etext\n"));
    EXPECT_EQ(gdp(Primitive::positioned_text, {100, 200, 7, 0}, {'(', ')'}), crlf("(\\))7 (\\()0 2 100 3099 etext\n"));
    // With no characters the line is still sent, with a count of 0.
    EXPECT_EQ(gdp(Primitive::positioned_text, {100, 200}, {}), crlf("0 100 3099 etext\n"));
}

TEST_F(PrimitiveTest, TextPrimitivesUseTheSimpleFormsForPlainText) {
    // The short forms fjt and fet appear only once the line gray is known. In the tests above no
    // line was drawn first, and the same text state led to jtext and etext.
    f.call(Op::polyline, {}, {0, 0, 10, 10});   // the line gray is now known to be black
    settle_text_state();
    // The operands are those of the long form, only the operator at the end differs; the same
    // holds for fet below.
    EXPECT_EQ(gdp(Primitive::justified_text, {100, 200, 500, 0}, {0, 0, 'a'}), crlf("100 3099 500 0 0 (a)fjt\n"));
    EXPECT_EQ(gdp(Primitive::positioned_text, {100, 200}, {'a'}), crlf("(a)0 1 100 3099 fet\n"));
}

}  // namespace
}  // namespace zok
