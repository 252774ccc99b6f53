// Filled areas of the driver's jobs on Ghostscript's raster: rectangles,
// the even-odd rule, perimeters, gray levels, the patterns of the fill
// table on both language levels, and the clip rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

TEST_F(PrologueRaster, FilledRectangleCoversItsAreaAndNoMore) {
    struct Case {
        int x0, y0, x1, y1;
    };
    // Corners in any order; the corner pixels belong to the rectangle.
    for (Case c : {Case{300, 300, 599, 499}, Case{1599, 899, 1300, 700}, Case{2000, 2000, 2000, 2100}}) {
        SCOPED_TRACE(c.x0);
        DriverJob job;
        job.fill(Fill{}).fill_rectangle(c.x0, c.y0, c.x1, c.y1).mark_page();
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        int x1 = c.x1 == c.x0 ? c.x0 + 1 : c.x1;
        Box expected = driver_box(std::min(c.x0, x1), std::min(c.y0, c.y1), std::max(c.x0, x1), std::max(c.y0, c.y1));
        Box ink = r.pages[0].ink_box();
        EXPECT_EQ(ink.left, expected.left);
        EXPECT_EQ(ink.top, expected.top);
        EXPECT_EQ(ink.right, expected.right);
        EXPECT_EQ(ink.bottom, expected.bottom);
        EXPECT_EQ(r.pages[0].ink_count(expected), expected.width() * expected.height());
    }
}

TEST_F(PrologueRaster, FillAreaUsesTheEvenOddRuleAndItsPerimeter) {
    DriverJob job;
    // Two nested squares as one path through both: the inner one stays white.
    Fill outlined;
    outlined.perimeter = true;
    job.line_width(1).fill(outlined);
    job.fill_area({{200, 200}, {800, 200}, {800, 800}, {200, 800}, {200, 200}, {400, 400}, {600, 400}, {600, 600},
                   {400, 600}, {400, 400}});
    // Hollow interior with a perimeter: white inside, the outline black.
    Fill hollow;
    hollow.kind = Fill::Hollow;
    hollow.perimeter = true;
    job.fill(Fill{}).fill_rectangle(1000, 200, 1599, 799).fill(hollow).bar(1100, 300, 1499, 699);
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    EXPECT_EQ(page.ink_count(driver_box(250, 250, 350, 750)), 101 * 501);
    EXPECT_EQ(page.ink_count(driver_box(410, 410, 590, 590)), 0);
    EXPECT_EQ(page.ink_count(driver_box(1110, 310, 1489, 689)), 0) << "hollow paints white";
    EXPECT_TRUE(page.ink(75 + 1100, 75 + 500)) << "perimeter";
    EXPECT_EQ(page.ink_count(driver_box(1000, 200, 1090, 799)), 91 * 600);
}

TEST_F(PrologueRaster, GrayLevelsFillDarkerStyleByStyle) {
    // Style s of the pattern interior is the gray (8 - s) / 8: from light to
    // solid black. Ghostscript's halftone is not linear, so the densities
    // are compared with each other and with white and black.
    DriverJob job;
    for (int style = 1; style <= 8; ++style) {
        Fill gray;
        gray.kind = Fill::Gray;
        gray.style = style;
        job.fill(gray).fill_rectangle(200 * style, 200, 200 * style + 149, 349);
    }
    Fill white;
    white.kind = Fill::Gray;
    white.color = 0;
    job.fill(white).fill_rectangle(200, 400, 349, 549).mark_page();
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    double previous = 0;
    for (int style = 1; style <= 8; ++style) {
        SCOPED_TRACE(style);
        const double d = density(r.pages[0], 200 * style, 200, 200 * style + 149, 349);
        EXPECT_GT(d, previous + 0.05);
        EXPECT_NEAR(d, style / 8.0, 0.12);
        previous = d;
    }
    EXPECT_EQ(previous, 1.0) << "style 8 is solid";
    EXPECT_EQ(density(r.pages[0], 200, 400, 349, 549), 0.0) << "any style in colour 0 is white";
}

Fill pattern_fill(int number, bool perimeter = false) {
    Fill fill;
    fill.kind = Fill::Pattern;
    fill.pattern = number;
    fill.perimeter = perimeter;
    return fill;
}

TEST_F(PrologueRaster, PatternFillsReproduceThePatternBitsOfTheFillTable) {
    // Every pattern in a 64 by 64 square; bit (row y mod 16, column x mod 16)
    // of the cell, first byte left and high bit first, is ink at pixel (x, y).
    DriverJob job;
    auto square = [](int n) { return Point{100 + (n % 8) * 280, 200 + (n / 8) * 280}; };
    for (int n = 0; n <= 28; ++n) {
        const Point p = square(n);
        // The outline does not disturb the cell.
        job.fill(pattern_fill(n, n % 2 == 1)).bar(p.x, p.y, p.x + 63, p.y + 63);
    }
    // A pattern used again on the same page is selected by name only.
    job.fill(pattern_fill(13)).fill_rectangle(100, 1500, 163, 1563);
    const std::string text = job.finish();
    auto r = render_clean(text);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page);
    auto check = [&](int n, Point p) {
        SCOPED_TRACE(n);
        const auto& bits = fill_pattern(n);
        int wrong = 0;
        for (int y = p.y + 1; y <= p.y + 62; ++y)
            for (int x = p.x + 1; x <= p.x + 62; ++x) {
                const uint8_t byte = bits[static_cast<size_t>((y % 16) * 2 + (x % 16) / 8)];
                const bool set = (byte >> (7 - x % 8)) & 1;
                if (sheet.ink(page, x, y) != set) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    };
    for (int n = 0; n <= 28; ++n) check(n, square(n));
    check(13, {100, 1500});
    EXPECT_EQ(occurrences(text, "/p13 <"), 1);
}

// A rectangle of the gray level g (0 black .. 1 white) over the driver
// pixels x0..x1, y0..y1 of a letter page, in a plain job of its own: the
// reference Ghostscript's halftone gives that gray there.
std::string gray_reference(double g, int x0, int y0, int x1, int y1) {
    const int left = 75 + x0, right = 75 + x1 + 1, top = 3300 - (75 + y0), bottom = 3300 - (75 + y1 + 1);
    return "%!PS\n72 300 div dup scale " + std::to_string(g) + " setgray newpath " + std::to_string(left) + " " +
           std::to_string(bottom) + " moveto " + std::to_string(right) + " " + std::to_string(bottom) + " lineto " +
           std::to_string(right) + " " + std::to_string(top) + " lineto " + std::to_string(left) + " " +
           std::to_string(top) + " lineto closepath fill showpage\n";
}

TEST_F(PrologueRaster, PatternFillIsAGrayOfItsDensityOnLevelOne) {
    DriverJob job({.prologue_prefix = "/languagelevel { 1 } def\n"});
    for (int n : {13, 19, 10}) job.fill(pattern_fill(n)).fill_rectangle(300 * (n % 7) + 100, 300, 300 * (n % 7) + 299, 499);
    // Text works there as well: the font is re-encoded and set.
    job.text_state(TextState{}).text(100, 1000, "Level \x82");
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_GT(r.pages[0].ink_count(driver_box(100, 900, 500, 1010)), 200);
    for (int n : {13, 19, 10}) {
        SCOPED_TRACE(n);
        const int x0 = 300 * (n % 7) + 100;
        // The gray of the pattern's share of set bits, where the pattern is.
        int set = 0;
        for (uint8_t b : fill_pattern(n))
            for (int k = 0; k < 8; ++k) set += (b >> k) & 1;
        auto reference = render_clean(gray_reference(1.0 - set / 256.0, x0, 300, x0 + 199, 499));
        ASSERT_EQ(reference.pages.size(), 1u);
        const double d = density(r.pages[0], x0, 300, x0 + 199, 499);
        EXPECT_GT(d, 0.05);
        EXPECT_NEAR(d, density(reference.pages[0], x0, 300, x0 + 199, 499), 0.01);
    }
    // The level 1 path also centres the page by its clip.
    EXPECT_EQ(r.pages[0].ink_box().top, 75 + 300);
}

TEST_F(PrologueRaster, SetpatternPassesALanguagePatternOn) {
    // An included picture may use the language's own setpattern: here 4 on,
    // 4 off across an area of 100 by 200 points, placed one unit a point.
    const std::string picture =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 99 199\n"
        "gsave 10 dict begin /PatternType 1 def /PaintType 1 def /TilingType 1 def /BBox [0 0 8 8] def "
        "/XStep 8 def /YStep 8 def /PaintProc { pop 0 0 moveto 4 0 lineto 4 8 lineto 0 8 lineto closepath fill } def "
        "currentdict end matrix makepattern setpattern\n"
        "0 0 moveto 100 0 lineto 100 200 lineto 0 200 lineto closepath fill grestore\n";
    DriverJob job;
    job.file("PATTERN.EPS", picture).include("PATTERN.EPS", 200, 0, 299, 199).mark_page();
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const double density =
        static_cast<double>(r.pages[0].ink_count(driver_box(200, 0, 300, 199))) / (101 * 200);
    EXPECT_NEAR(density, 0.5, 0.1);
}

TEST_F(PrologueRaster, ClippingCutsEverythingOutsideTheRectangle) {
    DriverJob job;
    job.clip(500, 500, 999, 799).fill(Fill{}).fill_rectangle(0, 0, 2399, 3149);
    job.clip_off().fill_rectangle(1500, 1500, 1599, 1599).mark_page();
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Box clipped = page.ink_box(Box{0, 0, 1400, 1400});
    EXPECT_EQ(clipped.left, 75 + 500);
    EXPECT_EQ(clipped.top, 75 + 500);
    EXPECT_EQ(clipped.right, 75 + 999);
    EXPECT_EQ(clipped.bottom, 75 + 799);
    EXPECT_EQ(page.ink_count(clipped), 500 * 300);
    EXPECT_EQ(page.ink_count(driver_box(1500, 1500, 1599, 1599)), 100 * 100) << "clipping off ends the clip";
}

}  // namespace
}  // namespace zok::raster
