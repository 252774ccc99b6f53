// Whole pages of the driver on Ghostscript's raster: one with every
// operation, written with its PNG for looking at, and one called through
// the driver's entry word by word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raster_fixture.h"
#include "tests/support/words.h"

namespace zok::raster {
namespace {

// Each operation draws into its own part of one page, and the test then asks only for more than
// 100 ink pixels in each named region. That catches an operation that draws nothing or lands
// elsewhere, but not a wrong shape; the exact geometry has to be judged from the PNG. An operation
// that is moved here needs its region in the table moved with it.
TEST_F(PrologueRaster, DemoPageShowsEveryOperation) {
    // prologue_raster/PrologueRaster.DemoPageShowsEveryOperation-0 holds the page.
    TextState title;
    title.points = 24;
    DriverJob inner;
    inner.line_width(25).rounded_rect(100, 100, 2299, 3049);
    inner.text_state(title).text(300, 1500, "an included job");

    DriverJob job;
    job.file("INNER.PS", inner.finish()).file("PICTURE.IMG", encode_image(test_bitmap(), 2).file());
    job.clip(0, 0, 2399, 3149);
    job.text_state(title).text(100, 120, "ZOK prologue: every operation");
    job.line_width(1).polyline({{100, 200}, {700, 200}});
    job.line_width(5).end_styles(2, 2).polyline({{100, 250}, {700, 250}});
    // Line type, width and end styles stay in force for later calls, so the chain puts type 1 back
    // before the next line is drawn.
    job.line_type(2).line_width(3).end_styles(0, 0).polyline({{100, 300}, {700, 300}}).line_type(1);
    job.end_styles(1, 1).polyline({{100, 350}, {400, 450}, {700, 350}}).end_styles(0, 0);
    // The centres run from 900 to 1400 in steps of 100, so markers 64 high stay apart and inside
    // the region checked from 860 to 1440.
    for (int t = 1; t <= 6; ++t) job.marker(t, 64).markers({{900 + 100 * (t - 1), 250}});
    job.marker(3, 32).markers({{900, 380}, {1000, 400}, {1100, 380}});
    for (int n = 0; n <= 28; ++n) {
        Fill fill;
        fill.kind = Fill::Pattern;
        fill.pattern = n;
        fill.perimeter = true;
        // Ten squares of 90 pixels to a row, 110 apart. Pattern 28 falls in column 8 of row 2, at
        // 980..1069 by 740..829, still inside the region that ends at 1200, 850.
        job.fill(fill).bar(100 + (n % 10) * 110, 520 + (n / 10) * 110, 189 + (n % 10) * 110, 609 + (n / 10) * 110);
    }
    for (int style = 1; style <= 8; ++style) {
        Fill gray;
        gray.kind = Fill::Gray;
        gray.style = style;
        job.fill(gray).fill_rectangle(1250 + (style - 1) * 110, 520, 1339 + (style - 1) * 110, 609);
    }
    // Angles are in tenths of a degree: this pie runs from 30 to 150 degrees.
    job.fill(Fill{}).circle(300, 1100, 100).ellipse(650, 1100, 180, 90).pie(1000, 1150, 150, 300, 1500);
    job.elliptical_pie(1400, 1150, 200, 100, 2000, 3400);
    job.line_width(3).end_styles(1, 1).arc(1900, 1150, 150, 0, 2700);
    job.line_width(15).end_styles(2, 2).elliptical_arc(2200, 1150, 120, 60, 450, 2250);
    job.line_width(3).end_styles(0, 0);
    job.rounded_rect(100, 1350, 500, 1550).filled_rounded_rect(600, 1350, 1000, 1550);
    Fill pattern;
    pattern.kind = Fill::Pattern;
    pattern.pattern = 24;
    pattern.perimeter = true;
    // The five points make a star whose sides cross each other. Under the even-odd rule its middle
    // is enclosed twice and stays unpainted.
    job.fill(pattern).fill_area({{1100, 1550}, {1300, 1350}, {1500, 1550}, {1100, 1420}, {1500, 1420}});
    TextState t;
    t.points = 18;
    for (int h = 0; h <= 2; ++h) {
        t.halign = h;
        job.text_state(t).text(1900, 1400 + 60 * h, h == 0 ? "left" : h == 1 ? "centre" : "right");
    }
    // This line stands at x 1900, the reference point of the three texts above, so their alignment
    // can be read against it.
    job.line_width(1).polyline({{1900, 1360}, {1900, 1540}});
    t.halign = 0;
    t.rotation = 450;
    job.text_state(t).text(100, 1900, "turned 45");
    t.rotation = 0;
    t.effects = 1 | 8;  // bold, underlined
    job.text_state(t).text(500, 1700, "underlined bold \x82\x81\x84\x9c\xe1");
    t.effects = 2;  // light
    job.text_state(t).text(500, 1780, "light gray text");
    t.effects = 0;
    // The two flags after the width choose what is stretched: 1, 0 the words, 0, 1 the letters,
    // and 0, 0 scales the text. Each string names its own case.
    job.text_state(t).justified(500, 1860, 900, 1, 0, "words spread over 900");
    job.justified(500, 1920, 900, 0, 1, "letters spread");
    job.justified(500, 1980, 900, 0, 0, "scaled");
    // One offset for each of the six letters, 80 apart and counted from the start of the text.
    job.positioned(1600, 1860, "spaced", {0, 80, 160, 240, 320, 400});
    // The rectangles are 48 by 40 for the even k and 48 by 48 for the odd ones. The bitmap is 48
    // by 40, so a quarter turn makes it 40 wide and it is stretched to 48 here.
    for (int k = 0; k < 4; ++k)
        job.image("PICTURE.IMG", 100 + k * 120, 2100, 100 + k * 120 + 47, 2147 + (k % 2 ? 0 : -8), k * 900);
    // 192 by 160 units, so each pixel of the bitmap becomes a block of 4 by 4.
    job.image("PICTURE.IMG", 700, 2100, 891, 2259);
    // The circle would cover rows 2020 to 2380, and the clip leaves 2100 to 2300. The full clip
    // must come back in the same chain, or the included job and the alpha text below would be cut
    // away.
    job.clip(1000, 2100, 1400, 2300).fill(Fill{}).circle(1200, 2200, 180).clip(0, 0, 2399, 3149);
    job.include("INNER.PS", 1600, 2050, 2199, 2836, true);
    // Alpha text, moved down 54 lines from the top of the page.
    job.alpha_advance(54).alpha("alpha text: line one\n\rand two");
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    render_png(r, 100);
    const Raster& page = r.pages[0];
    struct Region {
        const char* what;
        int x0, y0, x1, y1;
    };
    for (Region g : {Region{"title", 100, 60, 1000, 130}, Region{"lines", 100, 190, 700, 460},
                     Region{"markers", 860, 210, 1440, 420}, Region{"patterns", 100, 520, 1200, 850},
                     Region{"grays", 1250, 520, 2120, 609}, Region{"curves", 200, 950, 2350, 1300},
                     Region{"boxes", 100, 1350, 1500, 1550}, Region{"text", 100, 1600, 2300, 2000},
                     Region{"images", 100, 2050, 900, 2260}, Region{"clipped circle", 1000, 2100, 1400, 2300},
                     Region{"included job", 1600, 2050, 2199, 2836}, Region{"alpha text", 0, 2700, 800, 2860}}) {
        // EXPECT lets the loop go on, so one run names every empty region.
        EXPECT_GT(page.ink_count(driver_box(g.x0, g.y0, g.x1, g.y1)), 100) << g.what;
    }
    // Without the clip the circle would reach down to row 2380 and leave ink in this strip.
    EXPECT_EQ(page.ink_count(driver_box(1000, 2301, 1400, 2390)), 0) << "the clip cut the circle";
}

TEST_F(PrologueRaster, JobWrittenByTheDriverRendersAtItsDeviceCoordinates) {
    // The driver itself, called through its entry word by word, with the
    // prologue in its home directory.
    test::DriverFixture f;
    f.sim.add_file("C:\\DRIVERS\\PSTZOK.PRE", prologue_text());
    const auto bitmap = test_bitmap();
    f.sim.add_file("PICTURE.IMG", encode_image(bitmap, 2).file());
    f.open_to_file();
    f.call(Op::set_polyline_line_width, {}, {5, 0});                          // line width 5
    f.call(Op::polyline, {}, {100, 1000, 400, 1000});           // polyline
    f.call(Op::set_polymarker_type, {4});                                 // square markers
    f.call(Op::set_polymarker_height, {}, {0, 64});                         // 64 high
    f.call(Op::polymarker, {}, {600, 1000, 800, 1000});           // polymarker
    f.call(Op::set_fill_interior_style, {1});                                 // solid interior
    f.call(Op::fill_rectangle, {}, {300, 300, 599, 499});           // fill rectangle
    f.call(Op::set_fill_interior_style, {3});                                 // hatch
    f.call(Op::set_fill_style_index, {4});                                 // style 4: vertical lines every 8
    f.call(Op::fill_rectangle, {}, {1000, 300, 1099, 399});
    f.call(Op::text, {'H', 'H', 'H', 'H'}, {100, 1500});    // text in Courier, 12 points
    // The file name shares the integer list with the parameters, so its characters have to come
    // after these five words.
    std::vector<zok::Word> escape = {0, 0, 0, 0, 0};
    for (Word c : test::words_of("PICTURE.IMG")) escape.push_back(c);
    f.escape(Escape::bit_image, escape, {1500, 1500, 1547, 1539});  // the image at one pixel per unit
    f.escape(Escape::page_end);                                    // page end
    f.call(Op::polyline, {}, {100, 2000, 400, 2000});
    f.close();
    auto r = render_clean(f.output());
    ASSERT_EQ(r.pages.size(), 2u);
    const Raster& page = r.pages[0];
    Sheet sheet(page);
    // A width of 5 centred on row 1000 covers 998 to 1002. The columns stop exactly at 100 and 400
    // because the line has no end styles that reach past its points.
    expect_band(page.inked_rows(driver_box(50, 900, 450, 1100)), 75 + 998, 75 + 1002, "polyline rows");
    expect_band(page.inked_columns(driver_box(50, 900, 450, 1100)), 75 + 100, 75 + 400, "polyline columns");
    for (int x : {600, 800}) {
        // The search box reaches 50 to each side, enough for a marker of 64 and still clear of the
        // other marker, 200 away, and of the line that ends at 400.
        Box square = page.ink_box(driver_box(x - 50, 950, x + 50, 1050));
        EXPECT_NEAR(square.width(), 64, 1) << x;
        // An even width has no middle pixel: 64 columns from 568 to 631 average 599.5, hence the
        // half pixel allowed.
        EXPECT_NEAR((square.left + square.right) / 2.0, 75 + x, 0.5);
    }
    EXPECT_EQ(page.ink_count(driver_box(300, 300, 599, 499)), 300 * 200);
    EXPECT_EQ(page.ink_box(driver_box(200, 200, 700, 600)).left, 75 + 300);
    // Ink is expected at 1008, 1016 and so on up to 1096. The outermost columns, 1000 and 1099,
    // are left out of the comparison.
    for (int x = 1001; x <= 1098; ++x) EXPECT_EQ(sheet.ink(page, x, 350), x % 8 == 0) << x;
    Box text = page.ink_box(driver_box(50, 1400, 400, 1550));
    // H has no descender, so its lowest row is the baseline given to the text call.
    EXPECT_EQ(text.bottom, 75 + 1500);
    // Courier advances 0.6 of its size: 7.2 points at 12 points, or 30 pixels at 300 dpi. Four
    // letters take 120, and the ink is a little narrower because of the space beside the outer
    // letters.
    EXPECT_NEAR(text.width(), 117, 6);
    int wrong = 0;
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 48; ++col)
            if (sheet.ink(page, 1500 + col, 1500 + row) != bitmap[static_cast<size_t>(row)][static_cast<size_t>(col)])
                ++wrong;
    EXPECT_EQ(wrong, 0) << "the image file, one pixel per unit";
    // The width of 5 was set before the page end, so rows 1998 to 2002 also show that it still
    // holds on the second page. The box covers all ink there, so anything left over from page one
    // would widen the band.
    expect_band(r.pages[1].inked_rows(r.pages[1].ink_box()), 75 + 1998, 75 + 2002, "second page");
}

}  // namespace
}  // namespace zok::raster
