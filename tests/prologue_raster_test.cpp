// The prologue, proven on Ghostscript's raster: jobs in the byte form the
// driver sends are rendered at 300 dpi to a 1-bit page, and the tests ask
// where the ink is, in device pixels worked out from the driver's
// coordinates. On US letter with the printable area of 2400 by 3150 units
// the margins are 75 pixels, so the driver's pixel (x, y) is raster column
// 75 + x and row 75 + y.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "job/prologue_names.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/raster.h"

namespace zok::raster {
namespace {

class PrologueRaster : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ghostscript_available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }

    // Renders the job; any PostScript error or warning fails the test.
    static Rendering render_clean(const std::string& job_text, const RenderOptions& options = {}) {
        Rendering r = render(job_text, options);
        EXPECT_EQ(r.problem(), "") << "in " << r.directory;
        return r;
    }
    static Rendering draw(const Body& body, const JobSetup& setup = {}) {
        return render_clean(job(body.text(), setup));
    }
};

// The raster box of the driver rectangle on a portrait letter page.
Box driver_box(int x0, int y0, int x1, int y1) { return Box{75 + x0, 75 + y0, 75 + x1, 75 + y1}; }

// The rows (or columns) that carry ink form one unbroken band from first to
// last, each end within one pixel.
void expect_band(const std::vector<int>& band, int first, int last, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(band.empty());
    EXPECT_NEAR(band.front(), first, 1);
    EXPECT_NEAR(band.back(), last, 1);
    EXPECT_EQ(band.back() - band.front() + 1, static_cast<int>(band.size())) << "the band has a gap";
}

TextState courier() {
    TextState s;
    s.face = 0;  // /GCourier: every glyph advances 600/1000 em, 30 units at 12 points
    return s;
}

// ------------------------------------------------------------------ pages

TEST_F(PrologueRaster, EmptyJobPrintsOneBlankLetterPage) {
    auto r = draw(Body{});
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].width(), 2550);
    EXPECT_EQ(r.pages[0].height(), 3300);
    EXPECT_TRUE(r.pages[0].ink_box().empty());
}

TEST_F(PrologueRaster, JobWithoutPrologueStopsAfterTheErrorPage) {
    JobSetup setup;
    setup.with_prologue = false;
    Body body;
    body.fill_rect(1000, 1500, 1999, 2999);
    auto r = draw(body, setup);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    // Four lines of 12 point text with baselines at 700, 686, 672 and 658
    // points from the bottom, starting at 72 points from the left.
    for (int baseline_pt : {700, 686, 672, 658}) {
        SCOPED_TRACE(baseline_pt);
        const int row = 3300 - baseline_pt * 300 / 72;
        EXPECT_GT(page.ink_count(Box{300, row - 36, 2200, row}), 100);
    }
    EXPECT_NEAR(page.ink_box().left, 300, 8);
    // The job stopped: nothing of its page was drawn.
    EXPECT_EQ(page.ink_count(driver_box(1000, 1500, 1999, 2999)), 0);
}

TEST_F(PrologueRaster, PrintableAreaIsCentredOnThePage) {
    Body body;
    body.fill_rect(0, 0, 0, 0).fill_rect(2398, 3148, 2399, 3149);
    {
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        // Equal corners become a one-unit rectangle, which covers both
        // corner pixels: 75..76 is the top left of the printable area.
        Box ink = r.pages[0].ink_box(Box{0, 0, 1000, 1000});
        EXPECT_EQ(ink.left, 75);
        EXPECT_EQ(ink.top, 75);
        EXPECT_EQ(ink.width(), 2);
        EXPECT_EQ(ink.height(), 2);
        Box far = r.pages[0].ink_box(Box{1500, 2500, 2549, 3299});
        EXPECT_EQ(far.right, 2550 - 75 - 1);
        EXPECT_EQ(far.bottom, 3300 - 75 - 1);
    }
    {
        // On A4 the same area is centred too, to the nearest pixel.
        RenderOptions a4;
        a4.paper = "a4";
        auto r = render_clean(job(body.text()), a4);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Box all = page.ink_box();
        const int left = all.left, right = page.width() - 1 - all.right;
        const int top = all.top, bottom = page.height() - 1 - all.bottom;
        EXPECT_EQ(all.width(), 2400);
        EXPECT_EQ(all.height(), 3150);
        EXPECT_LE(std::abs(left - right), 1);
        EXPECT_LE(std::abs(top - bottom), 1);
    }
}

TEST_F(PrologueRaster, LandscapeTurnsThePageAQuarterTurn) {
    JobSetup setup;
    setup.landscape = true;
    Body body(setup.page_height());  // the driver flips y against X in landscape
    // A horizontal line along the landscape page's top, and a mark at its
    // top left and at its far corner (x up to Y, y up to X).
    body.line_width(5).polyline({{200, 100}, {1200, 100}});
    body.fill_rect(0, 0, 9, 9).fill_rect(3140, 2390, 3149, 2399);
    auto r = draw(body, setup);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, setup);
    // The line runs up the sheet: a column band 5 wide, rows from x = 200 to 1200.
    auto [c0, r0] = sheet.at(200, 100);
    auto [c1, r1] = sheet.at(1200, 100);
    EXPECT_EQ(c0, c1);
    Box around{c0 - 20, std::min(r0, r1) - 20, c0 + 20, std::max(r0, r1) + 20};
    expect_band(page.inked_columns(around), c0 - 2, c0 + 2, "line columns");
    expect_band(page.inked_rows(around), std::min(r0, r1), std::max(r0, r1), "line rows");
    EXPECT_EQ(r1, 75 + 3149 - 1200);
    // The landscape top left is the sheet's bottom left; the far corner its top right.
    EXPECT_EQ(page.ink_box(Box{0, 3000, 300, 3299}).left, 75);
    EXPECT_EQ(page.ink_box(Box{0, 3000, 300, 3299}).bottom, 3300 - 75 - 1);
    EXPECT_EQ(page.ink_box(Box{2200, 0, 2549, 300}).right, 2550 - 75 - 1);
    EXPECT_EQ(page.ink_box(Box{2200, 0, 2549, 300}).top, 75);
}

TEST_F(PrologueRaster, LandscapeTextRunsUpTheSheetAlignedAsOnAPortraitPage) {
    JobSetup setup;
    setup.landscape = true;
    Body body(setup.page_height());
    TextState top = courier();
    top.valign = 2;  // the top of H at the reference point
    body.text_state(top).text(1000, 1000, "HHHH");
    TextState base = courier();
    body.text_state(base).text(2000, 1000, "HHHH");
    auto r = draw(body, setup);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, setup);
    // In landscape the driver's y is the sheet's column and its x runs up.
    auto [c1, r1] = sheet.at(1000, 1000);
    Box first = page.ink_box(Box{c1 - 100, r1 - 200, c1 + 100, r1 + 20});
    EXPECT_NEAR(first.left, c1 + 1, 1) << "the tops of the letters at the point";
    EXPECT_NEAR(first.bottom, r1 - 3, 4) << "the text starts at the point and runs up";
    EXPECT_NEAR(first.height(), 117, 6);
    auto [c2, r2] = sheet.at(2000, 1000);
    Box second = page.ink_box(Box{c2 - 100, r2 - 200, c2 + 100, r2 + 20});
    EXPECT_EQ(second.right, c2) << "the baseline at the point";
    EXPECT_NEAR(second.width(), first.width(), 1);
}

TEST_F(PrologueRaster, ScaleChoiceEnlargesAboutTheCentre) {
    // The centre of the area is (1199.5, 1574.5); marks at the pixels around it
    // and 100 units right of and 200 units above it.
    for (const char* scale : {"1", "1.55", "2.19"}) {
        SCOPED_TRACE(scale);
        JobSetup setup;
        setup.scale = scale;
        Body body;
        body.line_width(1).polyline({{1199, 1574}, {1299, 1574}}).polyline({{1199, 1574}, {1199, 1374}});
        auto r = draw(body, setup);
        ASSERT_EQ(r.pages.size(), 1u);
        const double s = std::stod(scale);
        Box ink = r.pages[0].ink_box();
        // The centre lies on the pixel boundaries at column 75 + 1200 and row
        // 75 + 1575; driver pixel (x, y) is centred 1199.5 - x and 1574.5 - y
        // from it, and a line 1 wide becomes s wide. Each edge of the ink is
        // in the pixel that holds the enlarged edge.
        const double cx = 75 + 1200, cy = 75 + 1575;
        EXPECT_NEAR(ink.right + 0.5, cx + 99.5 * s, 1.0) << "end of the line to the right";
        EXPECT_NEAR(ink.top + 0.5, cy - 200.5 * s, 1.0) << "end of the line upward";
        EXPECT_NEAR(ink.left + 0.5, cx - 1.0 * s, 1.0) << "left edge of the upward line";
        EXPECT_NEAR(ink.bottom + 0.5, cy, 1.0) << "lower edge of the line to the right";
    }
}

TEST_F(PrologueRaster, EveryPageStartsInTheJobCoordinates) {
    Body body;
    body.line_width(3).polyline({{100, 500}, {900, 500}});
    body.raw("0 -150 translate /ah 0 def initclip\n");  // the alpha flow moved down
    body.clip(0, 0, 400, 400);
    body.page_end();
    body.line_width(3).polyline({{100, 500}, {900, 500}});
    body.page_end();
    body.line_width(3).polyline({{100, 500}, {900, 500}});
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 3u);
    for (const auto& page : r.pages) {
        expect_band(page.inked_rows(page.ink_box()), 75 + 499, 75 + 501, "rows");
        expect_band(page.inked_columns(page.ink_box()), 175, 975, "columns");
    }
}

TEST_F(PrologueRaster, SaveLevelChangesWithinAPageKeepTheJobCoordinates) {
    // A font download or an inclusion ends the page's save level and opens
    // a new one in the middle of the page, on the first page (which began
    // with "save" alone) as on later ones.
    const std::string change = "cleartomark restore gr gs save mark\n";
    Body body;
    body.line_width(3).polyline({{100, 500}, {900, 500}}).raw(change);
    body.line_width(3).polyline({{100, 600}, {900, 600}}).raw(change);
    body.line_width(3).polyline({{100, 700}, {900, 700}});
    body.page_end().raw(change);
    body.line_width(3).polyline({{100, 500}, {900, 500}}).raw(change);
    body.line_width(3).polyline({{100, 600}, {900, 600}});
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const Raster& page = r.pages[p];
        const std::vector<int> ys = p == 0 ? std::vector<int>{500, 600, 700} : std::vector<int>{500, 600};
        auto rows = page.inked_rows(page.ink_box());
        std::vector<int> expected;
        for (int y : ys)
            for (int d = -1; d <= 1; ++d) expected.push_back(75 + y + d);
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(page.ink_box().left, 175);
        EXPECT_EQ(page.ink_box().right, 975);
    }
}

// The columns of the driver row y between x0 and x1 that carry no ink.
std::vector<int> gaps(const Raster& page, int y, int x0, int x1) {
    std::vector<int> out;
    for (int x = x0; x <= x1; ++x)
        if (!page.ink(75 + x, 75 + y)) out.push_back(x);
    return out;
}

TEST_F(PrologueRaster, LineWidthAndDashOutliveEveryRestore) {
    // The driver sends the line width and dash once; page ends and the
    // save level changes of font downloads and inclusions must not lose them.
    const std::string change = "cleartomark restore gr gs save mark\n";
    Body body;
    body.line_width(5).dash("[12 4]");
    body.polyline({{100, 500}, {403, 500}}).raw(change).polyline({{100, 600}, {403, 600}});
    body.page_end().polyline({{100, 500}, {403, 500}}).raw(change).polyline({{100, 600}, {403, 600}});
    body.dash("[]").line_width(9).page_end().polyline({{100, 500}, {403, 500}});
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 3u);
    // 12 on and 4 off from x = 100: the pixels 113..115 of every 16 are clear.
    std::vector<int> clear;
    for (int x = 100; x <= 403; x += 16)
        for (int k = 13; k <= 15 && x + k <= 403; ++k) clear.push_back(x + k);
    for (size_t p = 0; p < 2; ++p)
        for (int y : {500, 600}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(y));
            const Raster& page = r.pages[p];
            expect_band(page.inked_rows(driver_box(150, y - 20, 150, y + 20)), 75 + y - 2, 75 + y + 2, "width 5");
            EXPECT_EQ(gaps(page, y, 100, 403), clear) << "dashed 12 4";
        }
    expect_band(r.pages[2].inked_rows(driver_box(150, 480, 150, 520)), 75 + 496, 75 + 504, "width 9");
    EXPECT_TRUE(gaps(r.pages[2], 500, 100, 403).empty()) << "solid again";
}

TEST_F(PrologueRaster, CopiesRepeatEveryPageButNotInsideAnotherJob) {
    Body body;
    body.fill_rect(100, 100, 199, 199);
    JobSetup two;
    two.copies = 2;
    auto r = draw(body, two);
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.pages[0].ink_box().left, r.pages[1].ink_box().left);
    EXPECT_EQ(r.pages[1].ink_count(driver_box(100, 100, 199, 199)), 100 * 100);

    JobSetup sub;
    sub.copies = 3;
    sub.token = "ZOK_INSUBC";
    EXPECT_EQ(draw(body, sub).pages.size(), 1u);
}

// ------------------------------------------------------------------ lines

TEST_F(PrologueRaster, LinesLandOnTheirRowsAndColumns) {
    struct Case {
        int width;
    };
    for (Case c : {Case{1}, Case{3}, Case{5}, Case{9}, Case{41}}) {
        SCOPED_TRACE(c.width);
        Body body;
        body.line_width(c.width).polyline({{100, 1000}, {400, 1000}}).polyline({{1500, 200}, {1500, 700}});
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        const int half = (c.width - 1) / 2;
        Box horizontal{0, 75 + 800, 1200, 75 + 1200};
        expect_band(page.inked_rows(horizontal), 75 + 1000 - half, 75 + 1000 + half, "horizontal rows");
        expect_band(page.inked_columns(horizontal), 75 + 100, 75 + 400, "horizontal columns");
        Box vertical{75 + 1300, 0, 75 + 1700, 1000};
        expect_band(page.inked_columns(vertical), 75 + 1500 - half, 75 + 1500 + half, "vertical columns");
        expect_band(page.inked_rows(vertical), 75 + 200, 75 + 700, "vertical rows");
    }
}

TEST_F(PrologueRaster, PathRunsThroughItsPointsInOrder) {
    Body body;
    // An open path of four points: down, right, up; stroked, not closed.
    body.line_width(3).polyline({{200, 200}, {200, 600}, {600, 600}, {600, 200}});
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    Sheet sheet(r.pages[0], {});
    const Raster& page = r.pages[0];
    for (int t = 210; t <= 590; t += 20) {
        EXPECT_TRUE(sheet.ink(page, 200, t)) << t;
        EXPECT_TRUE(sheet.ink(page, t, 600)) << t;
        EXPECT_TRUE(sheet.ink(page, 600, t)) << t;
        EXPECT_FALSE(sheet.ink(page, t, 200)) << "the path is not closed " << t;
    }
}

TEST_F(PrologueRaster, RoundEndsAddDiscsOfTheLineWidth) {
    for (bool round : {false, true}) {
        SCOPED_TRACE(round);
        Body body;
        body.line_width(21).polyline({{300, 300}, {700, 300}}, round ? 2 : 0, round ? 2 : 0);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        Sheet sheet(r.pages[0], {});
        const Raster& page = r.pages[0];
        // A disc of radius 10.5 about each end: 8 units out on the axis is
        // inside, 8 out and 8 aside is not (11.3 from the end).
        EXPECT_EQ(sheet.ink(page, 708, 300), round);
        EXPECT_EQ(sheet.ink(page, 292, 300), round);
        EXPECT_FALSE(sheet.ink(page, 708, 308));
        EXPECT_FALSE(sheet.ink(page, 713, 300));
        EXPECT_TRUE(sheet.ink(page, 500, 310));
    }
}

TEST_F(PrologueRaster, ArrowHeadsAreFilledProportionalAndPointAlongTheEndSegments) {
    // Head length: six line widths, at least 30; half as wide as a third of it.
    struct Case {
        int width, length;
    };
    for (Case c : {Case{1, 30}, Case{3, 30}, Case{9, 54}}) {
        SCOPED_TRACE(c.width);
        Body body;
        body.line_width(c.width);
        // End arrow on a horizontal last segment pointing right; begin arrow
        // on a vertical first segment pointing up.
        body.polyline({{300, 1000}, {300, 1300}, {700, 1300}}, 1, 1);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Sheet sheet(page, {});
        const int L = c.length;
        // At distance d behind the tip the head spans d/3 either side.
        for (int d : {L / 2, L * 5 / 6}) {
            SCOPED_TRACE(d);
            const int spread = d / 3;
            auto [col, row] = sheet.at(700 - d, 1300);
            auto rows = page.inked_rows(Box{col, row - 40, col, row + 40});
            expect_band(rows, row - spread, row + spread, "end head");
            auto [bcol, brow] = sheet.at(300, 1000 + d);
            auto cols = page.inked_columns(Box{bcol - 40, brow, bcol + 40, brow});
            expect_band(cols, bcol - spread, bcol + spread, "begin head");
        }
        // The tips are the end points; nothing reaches past them.
        EXPECT_TRUE(sheet.ink(page, 699, 1300));
        EXPECT_FALSE(sheet.ink(page, 702, 1300));
        EXPECT_TRUE(sheet.ink(page, 300, 1001));
        EXPECT_FALSE(sheet.ink(page, 300, 998));
        // Away from the heads the line keeps its width.
        auto [mcol, mrow] = sheet.at(500, 1300);
        expect_band(page.inked_rows(Box{mcol, mrow - 40, mcol, mrow + 40}), mrow - (c.width - 1) / 2,
                    mrow + (c.width - 1) / 2, "line");
    }
}

// ------------------------------------------------------------------ markers

TEST_F(PrologueRaster, MarkerTypesAreDistinctAndCentred) {
    struct Case {
        int type;
        std::vector<Point> ink;     // offsets from the centre that carry ink
        std::vector<Point> no_ink;  // offsets that do not
        int width, height;          // of the ink
    };
    // Height 64: strokes 5 units wide (64/16 = 4, made odd), the ink 64 across.
    const int e = 29;  // well inside the ink's half extent of 32
    const std::vector<Case> cases = {
        {1, {{0, 0}, {6, 0}, {0, -6}}, {{0, 10}, {10, 0}, {e, 0}, {e, e}}, 16, 16},
        {2, {{0, 0}, {e, 0}, {-e, 0}, {0, e}, {0, -e}}, {{e, e}, {-e, -e}, {e, -e}, {15, 15}}, 64, 64},
        // The asterisk's slanted strokes reach 32 cos 30 + 2.5 sin 30 = 29 aside.
        {3, {{0, 0}, {0, e}, {0, -e}, {25, 14}, {-25, -14}, {25, -14}, {-25, 14}}, {{e, 0}, {-e, 0}, {e, e}, {-e, -e}}, 58, 64},
        {4, {{e, e}, {-e, -e}, {e, -e}, {-e, e}, {e, 0}, {0, e}}, {{0, 0}, {15, 15}, {-15, 5}}, 64, 64},
        {5, {{0, 0}, {e - 2, e - 2}, {-(e - 2), -(e - 2)}, {e - 2, -(e - 2)}, {-(e - 2), e - 2}}, {{e, 0}, {0, e}, {-e, 0}, {0, -e}}, 64, 64},
        {6, {{e, 0}, {-e, 0}, {0, e}, {0, -e}, {15, 15}}, {{0, 0}, {e, e}, {-e, -e}, {e, -e}}, 64, 64},
    };
    Body body;
    for (const auto& c : cases) body.markers({{300 * c.type, 400}, {300 * c.type, 900}}, 64, c.type);
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, {});
    std::vector<std::vector<bool>> masks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        for (int y : {400, 900}) {
            const int x = 300 * c.type;
            auto [col, row] = sheet.at(x, y);
            Box ink = page.ink_box(Box{col - 60, row - 60, col + 60, row + 60});
            ASSERT_FALSE(ink.empty());
            EXPECT_NEAR(ink.width(), c.width, 1);
            EXPECT_NEAR(ink.height(), c.height, 1);
            EXPECT_NEAR((ink.left + ink.right) / 2.0, col, 0.5) << "centred across";
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0, row, 0.5) << "centred up and down";
            for (auto p : c.ink) EXPECT_TRUE(sheet.ink(page, x + p.x, y + p.y)) << p.x << "," << p.y;
            for (auto p : c.no_ink) EXPECT_FALSE(sheet.ink(page, x + p.x, y + p.y)) << p.x << "," << p.y;
        }
        std::vector<bool> mask;
        auto [col, row] = sheet.at(300 * c.type, 400);
        for (int dy = -40; dy <= 40; ++dy)
            for (int dx = -40; dx <= 40; ++dx) mask.push_back(page.ink(col + dx, row + dy));
        masks.push_back(mask);
    }
    for (size_t a = 0; a < masks.size(); ++a)
        for (size_t b = a + 1; b < masks.size(); ++b) EXPECT_NE(masks[a], masks[b]) << a + 1 << " and " << b + 1;
}

// ------------------------------------------------------------------ areas

TEST_F(PrologueRaster, FilledRectangleCoversItsAreaAndNoMore) {
    struct Case {
        int x0, y0, x1, y1;
    };
    // Corners in any order; the corner pixels belong to the rectangle.
    for (Case c : {Case{300, 300, 599, 499}, Case{1599, 899, 1300, 700}, Case{2000, 2000, 2000, 2100}}) {
        SCOPED_TRACE(c.x0);
        Body body;
        body.fill_rect(c.x0, c.y0, c.x1, c.y1);
        auto r = draw(body);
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
    Body body;
    // Two nested squares as one path through both: the inner one stays white.
    Fill fill;
    fill.perimeter = true;
    body.line_width(1);
    body.fill_area({{200, 200}, {800, 200}, {800, 800}, {200, 800}, {200, 200}, {400, 400}, {600, 400}, {600, 600},
                    {400, 600}, {400, 400}},
                   fill);
    // Hollow interior with a perimeter: white inside, the outline black.
    Fill hollow;
    hollow.kind = Fill::Hollow;
    hollow.perimeter = true;
    body.fill_rect(1000, 200, 1599, 799).bar(1100, 300, 1499, 699, hollow);
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    EXPECT_EQ(page.ink_count(driver_box(250, 250, 350, 750)), 101 * 501);
    EXPECT_EQ(page.ink_count(driver_box(410, 410, 590, 590)), 0);
    EXPECT_EQ(page.ink_count(driver_box(1110, 310, 1489, 689)), 0) << "hollow paints white";
    EXPECT_TRUE(page.ink(75 + 1100, 75 + 500)) << "perimeter";
    EXPECT_EQ(page.ink_count(driver_box(1000, 200, 1090, 799)), 91 * 600);
}

// The share of the driver rectangle's pixels that carry ink.
double density(const Raster& page, int x0, int y0, int x1, int y1) {
    Box area = driver_box(x0, y0, x1, y1);
    return static_cast<double>(page.ink_count(area)) / (area.width() * area.height());
}

TEST_F(PrologueRaster, GrayLevelsFillDarkerStyleByStyle) {
    // Style s of the pattern interior is the gray (8 - s) / 8: from light to
    // solid black. Ghostscript's halftone is not linear, so the densities
    // are compared with each other and with white and black.
    Body body;
    for (int style = 1; style <= 8; ++style) {
        Fill gray;
        gray.kind = Fill::Gray;
        gray.style = style;
        body.fill_rect(200 * style, 200, 200 * style + 149, 349, gray);
    }
    Fill white;
    white.kind = Fill::Gray;
    white.color = 0;
    body.fill_rect(200, 400, 349, 549, white);
    auto r = draw(body);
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

TEST_F(PrologueRaster, PatternFillsReproduceThePatternBitsOfTheFillTable) {
    // Every pattern in a 64 by 64 square; bit (row y mod 16, column x mod 16)
    // of the cell, first byte left and high bit first, is ink at pixel (x, y).
    Body body;
    auto square = [](int n) { return Point{100 + (n % 8) * 280, 200 + (n / 8) * 280}; };
    for (int n = 0; n <= 28; ++n) {
        Fill fill;
        fill.kind = Fill::Pattern;
        fill.pattern = n;
        fill.perimeter = n % 2 == 1;  // the outline does not disturb the cell
        const Point p = square(n);
        body.bar(p.x, p.y, p.x + 63, p.y + 63, fill);
    }
    // A pattern used again on the same page is selected by name only.
    Fill again;
    again.kind = Fill::Pattern;
    again.pattern = 13;
    body.fill_rect(100, 1500, 163, 1563, again);
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, {});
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
    EXPECT_EQ(body.text().find("/p13 <", body.text().find("/p13 <") + 1), std::string::npos);
}

TEST_F(PrologueRaster, PatternFillIsAGrayOfItsDensityOnLevelOne) {
    JobSetup level1;
    level1.before_prologue = "/languagelevel { 1 } def\n";
    Body body;
    for (int n : {13, 19, 10}) {
        Fill fill;
        fill.kind = Fill::Pattern;
        fill.pattern = n;
        body.fill_rect(300 * (n % 7) + 100, 300, 300 * (n % 7) + 299, 499, fill);
    }
    // Next to each, the gray of the pattern's share of set bits.
    for (int n : {13, 19, 10}) {
        int set = 0;
        for (uint8_t b : fill_pattern(n))
            for (int k = 0; k < 8; ++k) set += (b >> k) & 1;
        body.raw("gs " + std::to_string(1.0 - set / 256.0) + " setgray\n");
        body.raw(std::to_string(300 * (n % 7) + 100) + " 2549 " + std::to_string(300 * (n % 7) + 299) +
                 " 2549 " + std::to_string(300 * (n % 7) + 299) + " 2350 3 " + std::to_string(300 * (n % 7) + 100) +
                 " 2350 path fill\n");
        body.raw("gr ");
    }
    // Text works there as well: the font is re-encoded and set.
    body.text_state(TextState{}).text(100, 1000, "Level \x82");
    auto r = draw(body, level1);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_GT(r.pages[0].ink_count(driver_box(100, 900, 500, 1010)), 200);
    for (int n : {13, 19, 10}) {
        SCOPED_TRACE(n);
        const int x0 = 300 * (n % 7) + 100;
        const double d = density(r.pages[0], x0, 300, x0 + 199, 499);
        EXPECT_GT(d, 0.05);
        EXPECT_NEAR(d, density(r.pages[0], x0, 600, x0 + 199, 799), 0.01);
    }
    // The level 1 path also centres the page by its clip.
    EXPECT_EQ(r.pages[0].ink_box().top, 75 + 300);
}

TEST_F(PrologueRaster, SetpatternPassesALanguagePatternOn) {
    // An included picture may use the language's own setpattern.
    Body body;
    body.raw(
        "gs 10 dict begin /PatternType 1 def /PaintType 1 def /TilingType 1 def /BBox [0 0 8 8] def "
        "/XStep 8 def /YStep 8 def /PaintProc { pop 0 0 moveto 4 0 lineto 4 8 lineto 0 8 lineto closepath fill } def "
        "currentdict end matrix makepattern setpattern\n"
        "300 3149 300 2950 200 2950 3 200 3149 path fill gr\n");
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const double density =
        static_cast<double>(r.pages[0].ink_count(driver_box(200, 0, 300, 199))) / (101 * 200);
    EXPECT_NEAR(density, 0.5, 0.1);
}

// ------------------------------------------------------------------ curves

TEST_F(PrologueRaster, CircleAndEllipseFillTheirOutline) {
    struct Case {
        int x, y, rx, ry;
    };
    for (Case c : {Case{500, 500, 100, 100}, Case{1200, 500, 300, 120}, Case{500, 1200, 60, 250}}) {
        SCOPED_TRACE(c.rx);
        Body body;
        if (c.rx == c.ry) body.circle(c.x, c.y, c.rx);
        else body.ellipse(c.x, c.y, c.rx, c.ry);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        Sheet sheet(r.pages[0], {});
        for (int deg = 0; deg < 360; deg += 15) {
            const double a = deg * M_PI / 180;
            auto at = [&](double k) {
                return sheet.ink(r.pages[0], c.x + static_cast<int>(std::lround(k * c.rx * std::cos(a))),
                                 c.y - static_cast<int>(std::lround(k * c.ry * std::sin(a))));
            };
            EXPECT_TRUE(at(0.97)) << deg;
            EXPECT_FALSE(at(1.03)) << deg;
        }
        Box ink = r.pages[0].ink_box();
        EXPECT_NEAR(ink.width(), 2 * c.rx + 1, 2);
        EXPECT_NEAR(ink.height(), 2 * c.ry + 1, 2);
    }
}

TEST_F(PrologueRaster, PiesFillTheirSectorOnly) {
    Body body;
    body.pie(500, 500, 200, 0, 900);                  // up and right
    body.elliptical_pie(1500, 500, 300, 150, 900, 1800);  // up and left
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, {});
    EXPECT_TRUE(sheet.ink(page, 600, 400));
    EXPECT_FALSE(sheet.ink(page, 400, 400));
    EXPECT_FALSE(sheet.ink(page, 600, 600));
    EXPECT_FALSE(sheet.ink(page, 400, 600));
    EXPECT_FALSE(sheet.ink(page, 500 + 150, 500 - 150)) << "outside the radius";
    EXPECT_TRUE(sheet.ink(page, 1400, 450));
    EXPECT_FALSE(sheet.ink(page, 1600, 450));
    EXPECT_FALSE(sheet.ink(page, 1400, 550));
    EXPECT_TRUE(sheet.ink(page, 1500 - 280, 495));
    EXPECT_TRUE(sheet.ink(page, 1500 - 100, 500 - 140)) << "inside the ellipse: 1/9 + 0.87 < 1";
    EXPECT_FALSE(sheet.ink(page, 1500 - 150, 500 - 140)) << "outside the ellipse: 1/4 + 0.87 > 1";
}

TEST_F(PrologueRaster, ArcsStrokeOnlyTheirAnglesWithTheirEnds) {
    const int cx = 800, cy = 800, r0 = 300;
    auto on_arc = [&](const Raster& page, int deg, double k = 1.0) {
        Sheet sheet(page, {});
        const double a = deg * M_PI / 180;
        return sheet.ink(page, cx + static_cast<int>(std::lround(k * r0 * std::cos(a))),
                         cy - static_cast<int>(std::lround(k * r0 * std::sin(a))));
    };
    {
        // A plain arc from 0 to 90 degrees, 3 wide.
        Body body;
        body.line_width(3).arc(cx, cy, r0, r0, 0, 900, 0, 0, 3);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        for (int deg : {5, 45, 85}) EXPECT_TRUE(on_arc(r.pages[0], deg)) << deg;
        for (int deg : {100, 180, 270, 355}) EXPECT_FALSE(on_arc(r.pages[0], deg)) << deg;
        EXPECT_FALSE(on_arc(r.pages[0], 45, 0.9));
    }
    {
        // Round ends on a 21 wide arc reach past both ends along the circle;
        // square ends do not.
        for (int style : {0, 2}) {
            SCOPED_TRACE(style);
            Body body;
            body.line_width(21).arc(cx, cy, r0, r0, 0, 900, style, style, 21);
            auto r = draw(body);
            ASSERT_EQ(r.pages.size(), 1u);
            Sheet sheet(r.pages[0], {});
            EXPECT_EQ(sheet.ink(r.pages[0], cx + r0, cy + 8), style == 2) << "before the start";
            EXPECT_EQ(sheet.ink(r.pages[0], cx - 8, cy - r0), style == 2) << "past the end";
        }
    }
    {
        // An elliptical arc from 0 to 180 degrees with arrow heads at both
        // ends: at the end (the left of the ellipse) the head points down,
        // at the start (its right) too.
        const int rx = 300, ry = 150;
        Body body;
        body.line_width(3).arc(cx, cy, rx, ry, 0, 1800, 1, 1, 3);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Sheet sheet(page, {});
        for (int tip_x : {cx - rx, cx + rx}) {
            SCOPED_TRACE(tip_x);
            // The tip is at the end point, 20 above it the head is about 13
            // wide, and nothing reaches below the tip.
            auto [col, row] = sheet.at(tip_x, cy - 20);
            Box across{col - 30, row, col + 30, row};
            EXPECT_GE(page.ink_box(across).width(), 11);
            EXPECT_TRUE(sheet.ink(page, tip_x, cy - 1));
            EXPECT_EQ(page.ink_count(sheet.box(tip_x - 30, cy + 3, tip_x + 30, cy + 30)), 0);
        }
        EXPECT_TRUE(sheet.ink(page, cx, cy - ry)) << "the top of the arc";
        EXPECT_FALSE(sheet.ink(page, cx, cy + ry)) << "no lower half";
    }
}

TEST_F(PrologueRaster, RoundedRectanglesHaveRoundCorners) {
    // 400 by 200: the corner radius is a quarter of the smaller side, 50.
    Body body;
    body.line_width(3).rounded_rect(100, 100, 500, 300);
    body.filled_rounded_rect(1300, 300, 900, 100);
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, {});
    for (auto p : std::vector<Point>{{300, 100}, {300, 300}, {100, 200}, {500, 200}, {150, 100}, {450, 300}})
        EXPECT_TRUE(sheet.ink(page, p.x, p.y)) << p.x << "," << p.y;
    for (auto p : std::vector<Point>{{100, 100}, {500, 100}, {100, 300}, {500, 300}, {300, 200}})
        EXPECT_FALSE(sheet.ink(page, p.x, p.y)) << p.x << "," << p.y;
    // The arc of a corner passes 50 - 50 cos 45 = 15 in from both sides.
    EXPECT_TRUE(sheet.ink(page, 115, 115));
    EXPECT_TRUE(sheet.ink(page, 485, 285));
    // Filled: the inside is ink, the very corners are not.
    EXPECT_EQ(page.ink_count(sheet.box(950, 110, 1250, 290)), 301 * 181);
    EXPECT_FALSE(sheet.ink(page, 902, 102));
    EXPECT_FALSE(sheet.ink(page, 1298, 298));
    EXPECT_TRUE(sheet.ink(page, 1100, 100));
}

// ------------------------------------------------------------------ clipping

TEST_F(PrologueRaster, ClippingCutsEverythingOutsideTheRectangle) {
    Body body;
    body.clip(500, 500, 999, 799).fill_rect(0, 0, 2399, 3149);
    body.raw("initclip ");
    body.fill_rect(1500, 1500, 1599, 1599);
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Box clipped = page.ink_box(Box{0, 0, 1400, 1400});
    EXPECT_EQ(clipped.left, 75 + 500);
    EXPECT_EQ(clipped.top, 75 + 500);
    EXPECT_EQ(clipped.right, 75 + 999);
    EXPECT_EQ(clipped.bottom, 75 + 799);
    EXPECT_EQ(page.ink_count(clipped), 500 * 300);
    EXPECT_EQ(page.ink_count(driver_box(1500, 1500, 1599, 1599)), 100 * 100) << "initclip ends the clip";
}

// ------------------------------------------------------------------ text

// The ink of text drawn alone on a page, in raster terms.
struct TextInk {
    Box box;
    Rendering rendering;
};

class TextRaster : public PrologueRaster {
protected:
    static TextInk text_ink(const TextState& state, int x, int y, const std::string& characters) {
        Body body;
        body.text_state(state).text(x, y, characters);
        auto r = draw(body);
        TextInk t{r.pages.empty() ? Box{} : r.pages[0].ink_box(), r};
        return t;
    }
};

TEST_F(TextRaster, HorizontalAlignmentStartsCentresOrEndsAtTheReferencePoint) {
    // "HHHH" in Courier at 12 points advances 4 x 30 = 120 units.
    const int x = 1000, y = 1000;
    std::vector<Box> boxes;
    for (int halign : {0, 1, 2}) {
        TextState s = courier();
        s.halign = halign;
        boxes.push_back(text_ink(s, x, y, "HHHH").box);
        ASSERT_FALSE(boxes.back().empty());
    }
    EXPECT_GE(boxes[0].left, 75 + x);
    EXPECT_LE(boxes[0].left, 75 + x + 6) << "left: starts at the point";
    EXPECT_NEAR(boxes[1].left, boxes[0].left - 60, 1) << "centre: half the width to the left";
    EXPECT_NEAR(boxes[2].left, boxes[0].left - 120, 1) << "right: the whole width to the left";
    EXPECT_LE(boxes[2].right, 75 + x);
    EXPECT_GE(boxes[2].right, 75 + x - 6) << "right: ends at the point";
    EXPECT_NEAR((boxes[1].left + boxes[1].right) / 2.0, 75 + x, 2) << "centre: centred on the point";
    for (const Box& b : boxes) EXPECT_EQ(b.bottom, 75 + y) << "on the baseline";
}

TEST_F(TextRaster, VerticalAlignmentPutsItsLineAtTheReferencePoint) {
    const int x = 1000, y = 1000;
    struct Case {
        int valign;
        const char* text;
        bool top;  // the line is the top of the ink (else its bottom)
    };
    // 0 baseline: bottom of H; 1 half line: top of x; 2 ascent: top of H;
    // 3 bottom: the lowest descender.
    for (Case c : {Case{0, "HHH", false}, Case{1, "xxx", true}, Case{2, "HHH", true}, Case{3, "gjpqy", false}}) {
        SCOPED_TRACE(c.valign);
        TextState s = courier();
        s.valign = c.valign;
        Box b = text_ink(s, x, y, c.text).box;
        ASSERT_FALSE(b.empty());
        if (c.top) EXPECT_NEAR(b.top, 75 + y + 1, 1);
        else EXPECT_NEAR(b.bottom, 75 + y, 1);
    }
}

TEST_F(TextRaster, RotatedTextTurnsCounterclockwise) {
    const int x = 1200, y = 1500;
    struct Case {
        int rotation;
        bool wide;           // the ink runs across (else up or down)
        int dx_sign, dy_sign;  // where the ink lies from the point, in raster terms
    };
    for (Case c : {Case{0, true, 1, -1}, Case{90, false, -1, -1}, Case{180, true, -1, 1}, Case{270, false, 1, 1}}) {
        SCOPED_TRACE(c.rotation);
        TextState s = courier();
        s.rotation = c.rotation;
        Box b = text_ink(s, x, y, "HHHH").box;
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.width() > b.height(), c.wide);
        const double mx = (b.left + b.right) / 2.0 - (75 + x), my = (b.top + b.bottom) / 2.0 - (75 + y);
        EXPECT_GT(mx * c.dx_sign, 5);
        EXPECT_GT(my * c.dy_sign, 5);
        EXPECT_NEAR(std::max(b.width(), b.height()), 117, 6);
    }
    // 30 degrees: the far end of the text is raised by half its length.
    TextState s = courier();
    s.rotation = 30;
    Box b = text_ink(s, x, y, "HHHHHHHH").box;
    EXPECT_NEAR(75 + y - b.top, 240 * std::sin(M_PI / 6) + 28 * std::cos(M_PI / 6), 8);
}

TEST_F(TextRaster, TextColourIsBlackGrayOrWhite) {
    const int x = 500, y = 1000;
    TextState black = courier(), gray = courier(), white = courier();
    black.size_x = black.size_y = gray.size_x = gray.size_y = white.size_x = white.size_y = 48;
    gray.color = 1;
    white.color = 2;
    Body body;
    body.text_state(black).text(x, y, "MMMM");
    body.text_state(gray).text(x, y + 300, "MMMM");
    body.fill_rect(x - 20, y + 420, x + 500, y + 620).text_state(white).text(x, y + 600, "MMMM");
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    const int solid = page.ink_count(driver_box(x - 20, y - 200, x + 500, y + 20));
    const int halftone = page.ink_count(driver_box(x - 20, y + 100, x + 500, y + 320));
    const int bar = page.ink_count(driver_box(x - 20, y + 420, x + 500, y + 620));
    EXPECT_GT(solid, 5000);
    EXPECT_GT(halftone, solid / 5);
    EXPECT_LT(halftone, solid * 3 / 4);
    // White text takes the ink out of the bar where black text puts it in.
    EXPECT_GT(501 * 201 - bar, solid / 2);
    EXPECT_LT(501 * 201 - bar, solid * 11 / 10);
    Box black_box = page.ink_box(driver_box(x - 20, y - 200, x + 500, y + 20));
    Box white_box{page.width(), page.height(), -1, -1};
    const Box inside = driver_box(x - 15, y + 425, x + 495, y + 615);
    for (int row = inside.top; row <= inside.bottom; ++row)
        for (int col = inside.left; col <= inside.right; ++col)
            if (!page.ink(col, row)) {
                white_box.left = std::min(white_box.left, col);
                white_box.right = std::max(white_box.right, col);
                white_box.top = std::min(white_box.top, row);
                white_box.bottom = std::max(white_box.bottom, row);
            }
    EXPECT_NEAR(white_box.left, black_box.left, 2);
    EXPECT_NEAR(white_box.right, black_box.right, 2);
    EXPECT_NEAR(white_box.top, black_box.top + 600, 2);
    EXPECT_NEAR(white_box.bottom, black_box.bottom + 600, 2);
}

TEST_F(TextRaster, UnderlineRunsUnderTheWholeText) {
    const int x = 1000, y = 1000;
    TextState s = courier();
    s.underline = true;
    // Courier's underline: 100/1000 em below the baseline, 50/1000 em thick;
    // at 50 units, rows 3.75 to 6.25 below the baseline.
    TextInk t = text_ink(s, x, y, "H  H");
    const Raster& page = t.rendering.pages.at(0);
    Box gap = driver_box(x + 40, y - 40, x + 80, y + 20);  // under the two blanks
    auto rows = page.inked_rows(gap);
    expect_band(rows, 75 + y + 4, 75 + y + 6, "underline rows");
    auto columns = page.inked_columns(driver_box(x - 20, y + 4, x + 140, y + 6));
    expect_band(columns, 75 + x, 75 + x + 120, "underline columns");
}

TEST_F(TextRaster, FontListIndexSelectsTheFaceAndEncfontTheDosCharacterSet) {
    // Code page 437: 130 e acute, 129 u dieresis, 225 sharp s, 156 pound.
    const int x = 400;
    Body body;
    TextState times;
    times.size_x = times.size_y = 48;
    body.text_state(times);
    body.text(x, 400, "e").text(x + 300, 400, "\x82");
    body.text(x, 700, "u").text(x + 300, 700, "\x81");
    body.text(x, 1000, "\xe1").text(x + 300, 1000, "\x9c");
    TextState symbol = times;
    symbol.face = 12;  // /Symbol keeps its own encoding: no encfont
    symbol.encode = false;
    TextState helvetica = times;
    helvetica.face = 4;
    body.text_state(symbol).text(x, 1300, "a");
    body.text_state(times).text(x + 300, 1300, "a");
    body.text_state(helvetica).text(x, 1600, "iiii");
    body.text_state(courier()).text(x + 600, 1600, "iiii");
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    auto ink = [&](int x0, int baseline) { return page.ink_box(driver_box(x0 - 20, baseline - 250, x0 + 250, baseline + 80)); };
    Box e = ink(x, 400), eacute = ink(x + 300, 400);
    ASSERT_FALSE(eacute.empty());
    EXPECT_LT(eacute.top, e.top - 20) << "the accent stands above the e";
    EXPECT_NEAR(eacute.width(), e.width(), 3);
    Box u = ink(x, 700), udieresis = ink(x + 300, 700);
    ASSERT_FALSE(udieresis.empty());
    EXPECT_LT(udieresis.top, u.top - 20);
    EXPECT_FALSE(ink(x, 1000).empty()) << "sharp s";
    EXPECT_FALSE(ink(x + 300, 1000).empty()) << "pound";
    Box alpha = ink(x, 1300), a = ink(x + 300, 1300);
    ASSERT_FALSE(alpha.empty());
    EXPECT_NE(alpha.width(), a.width()) << "Symbol's a is alpha";
    // Helvetica's i advances 222/1000 em (44.4 units at 48 points), Courier's
    // 30 units at 12 points: four i span three advances and one stem.
    Box narrow = page.ink_box(driver_box(x - 20, 1400, x + 550, 1650));
    Box mono = page.ink_box(driver_box(x + 580, 1400, x + 900, 1650));
    EXPECT_GE(narrow.width(), 133);
    EXPECT_LE(narrow.width(), 133 + 25);
    EXPECT_GE(mono.width(), 90);
    EXPECT_LE(mono.width(), 90 + 25);
}

TEST_F(TextRaster, JustifiedTextSpreadsOverItsLength) {
    // "AB CD" in Courier is 150 units wide; spread over 450.
    const int x = 500, length = 450;
    const std::string text = "AB CD";
    struct Case {
        int word_flag, char_flag;
        std::vector<std::pair<int, int>> ink, no_ink;  // column spans from x, in units
    };
    const std::vector<Case> cases = {
        // Mode 0: the text is scaled to the length: A fills 0..90.
        {0, 0, {{10, 80}, {300, 330}, {400, 440}}, {}},
        // Mode 1: the blank takes the extra 300: AB at 0..60, CD at 390..450.
        {1, 0, {{5, 25}, {35, 55}, {395, 415}, {425, 445}}, {{70, 380}}},
        // Mode 2: 75 more after each character: A at 0, B 105, C 315, D 420.
        {0, 1, {{5, 25}, {110, 130}, {320, 340}, {425, 445}}, {{35, 100}, {140, 310}}},
    };
    // The text as it stands, for the scaled mode.
    Body natural_body;
    natural_body.text_state(courier()).text(x, 1000, text);
    auto natural_render = draw(natural_body);
    ASSERT_EQ(natural_render.pages.size(), 1u);
    const Box natural = natural_render.pages[0].ink_box();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word_flag * 10 + c.char_flag);
        for (bool plain : {false, true}) {
            Body body;
            body.text_state(courier()).justified(x, 1000, length, c.word_flag, c.char_flag, text, plain);
            auto r = draw(body);
            ASSERT_EQ(r.pages.size(), 1u);
            const Raster& page = r.pages[0];
            auto band = [&](std::pair<int, int> s) { return page.ink_count(driver_box(x + s.first, 960, x + s.second, 1000)); };
            for (auto s : c.ink) EXPECT_GT(band(s), 0) << s.first << ".." << s.second;
            for (auto s : c.no_ink) EXPECT_EQ(band(s), 0) << s.first << ".." << s.second;
            Box all = page.ink_box();
            if (c.word_flag == 0 && c.char_flag == 0) {
                // Three times as wide, from the start point (a pixel of the
                // natural text is three of the scaled one).
                EXPECT_NEAR(all.left + 0.5, 75 + x + 3 * (natural.left + 0.5 - 75 - x), 4);
                EXPECT_NEAR(all.right + 0.5, 75 + x + 3 * (natural.right + 0.5 - 75 - x), 4);
            } else {
                // The last character keeps its own width and ends the length.
                EXPECT_NEAR(all.right - (75 + x + length), natural.right - (75 + x + 150), 1);
                EXPECT_NEAR(all.left, natural.left, 1);
            }
        }
    }
}

TEST_F(TextRaster, PositionedTextPutsEachCharacterAtItsOffset) {
    // M, a full stop and I at 0, 200 and 450 units: each inside the 30 unit
    // Courier cell at its offset, told apart by their widths.
    const int x = 500, y = 1000;
    const std::vector<int> offsets = {0, 200, 450};
    std::vector<Box> seen;
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain);
        Body body;
        body.text_state(courier()).positioned(x, y, "M.I", offsets, plain);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        std::vector<Box> cells;
        for (int offset : offsets) {
            cells.push_back(page.ink_box(driver_box(x + offset - 30, y - 60, x + offset + 60, y + 10)));
            ASSERT_FALSE(cells.back().empty()) << offset;
            EXPECT_GE(cells.back().left, 75 + x + offset);
            EXPECT_LE(cells.back().right, 75 + x + offset + 30);
        }
        EXPECT_GT(cells[0].width(), 20) << "M first";
        EXPECT_LT(cells[1].width(), 10) << "the full stop second";
        EXPECT_GT(cells[1].top, cells[0].top + 20) << "the full stop sits low";
        EXPECT_LT(cells[2].width(), cells[0].width()) << "I last";
        EXPECT_GT(cells[2].width(), cells[1].width());
        seen.push_back(page.ink_box());
    }
    EXPECT_EQ(seen[0].left, seen[1].left);
    EXPECT_EQ(seen[0].right, seen[1].right);
    // Centred, the run from 0 to the end of the last character (480) is
    // centred on the point.
    TextState centred = courier();
    centred.halign = 1;
    Body body;
    body.text_state(centred).positioned(x + 240, y, "M.I", offsets, false);
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].ink_box().left, seen[0].left);
    EXPECT_EQ(r.pages[0].ink_box().right, seen[0].right);
}

TEST_F(TextRaster, AlphaTextFlowsLineByLine) {
    // The first line's baseline is at job y 3100, 49 units below the top.
    Body body;
    body.alpha_start(3149).text_state(courier());
    body.alpha("AB").line_feed().alpha("E").carriage_return().line_feed().alpha("D");
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    struct Expect {
        int column;  // where the character cell starts, in units
        int baseline;
    };
    // AB from 0; LF keeps the column, so E starts after AB at 60; CR LF
    // brings D back to 0, two lines below the first.
    for (Expect e : {Expect{0, 49}, Expect{30, 49}, Expect{60, 99}, Expect{0, 149}}) {
        SCOPED_TRACE(e.column * 1000 + e.baseline);
        Box b = page.ink_box(driver_box(e.column, e.baseline - 45, e.column + 29, e.baseline + 15));
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.bottom, 75 + e.baseline);
    }
    EXPECT_EQ(page.ink_count(driver_box(0, 54, 59, 99)), 0) << "nothing left of E";
    EXPECT_EQ(page.ink_count(driver_box(30, 104, 200, 149)), 0) << "nothing right of D";
}

// ------------------------------------------------------------------ bit images

// A 48 by 40 image with no symmetry: a solid top band, a patterned band,
// an L of set pixels at the top left, equal lines and scattered bits.
std::vector<std::vector<bool>> test_bitmap() {
    const int w = 48, h = 40;
    std::vector<std::vector<bool>> rows(h, std::vector<bool>(w, false));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            bool v = false;
            if (r < 3) v = true;
            else if (r < 8) v = (c % 4) < 2;
            else if (r >= 28 && r < 34) v = (c / 8) % 2 == 0;
            else v = ((r * 7 + c * 13) % 11) < 4;
            if (r >= 8 && r < 20 && c < 3) v = true;     // the L: down the left ...
            if (r >= 17 && r < 20 && c < 16) v = true;   // ... and along
            if (r >= 8 && r < 28 && c >= 40) v = false;  // a clear right band
            rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = v;
        }
    return rows;
}

TEST_F(PrologueRaster, BitImageReproducesItsBitmapAtEveryRotationInBothForms) {
    const auto bitmap = test_bitmap();
    const BitImage image = encode_image(bitmap, 2);
    ASSERT_EQ(image.pixels(), bitmap) << "the encoding round trips";
    const int w = image.width, h = image.height;
    struct Case {
        int rotation;
        bool expanded;
    };
    std::vector<Case> cases;
    for (bool expanded : {true, false})
        for (int rotation : {0, 900, 1800, 2700}) cases.push_back({rotation, expanded});
    Body body;
    auto origin = [](size_t i) { return Point{200 + static_cast<int>(i % 4) * 200, 300 + static_cast<int>(i / 4) * 200}; };
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool turned = cases[i].rotation == 900 || cases[i].rotation == 2700;
        const int iw = turned ? h : w, ih = turned ? w : h;
        const Point o = origin(i);
        body.image(image, o.x, o.y, o.x + iw - 1, o.y + ih - 1, cases[i].rotation, cases[i].expanded);
    }
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, {});
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].expanded ? "expanded " : "compact ") + std::to_string(cases[i].rotation));
        const Point o = origin(i);
        // Where image pixel (row, column) lands: turned counterclockwise by
        // the rotation, one pixel per device unit.
        auto lands = [&](int row, int col) -> Point {
            switch (cases[i].rotation) {
                case 900: return {o.x + row, o.y + (w - 1 - col)};
                case 1800: return {o.x + (w - 1 - col), o.y + (h - 1 - row)};
                case 2700: return {o.x + (h - 1 - row), o.y + col};
                default: return {o.x + col, o.y + row};
            }
        };
        int wrong = 0;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const Point p = lands(row, col);
                if (sheet.ink(page, p.x, p.y) != bitmap[static_cast<size_t>(row)][static_cast<size_t>(col)]) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        const bool turned = cases[i].rotation == 900 || cases[i].rotation == 2700;
        const Box placed = sheet.box(o.x, o.y, o.x + (turned ? h : w) - 1, o.y + (turned ? w : h) - 1);
        EXPECT_EQ(page.ink_count(Box{placed.left - 20, placed.top - 20, placed.right + 20, placed.bottom + 20}),
                  page.ink_count(placed))
            << "nothing outside the rectangle";
    }
}

TEST_F(PrologueRaster, BitImageStretchesToItsRectangle) {
    // 16 by 8 pixels in a rectangle of 64 by 32 units: each pixel 4 by 4.
    std::vector<std::vector<bool>> bitmap(8, std::vector<bool>(16, false));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) bitmap[static_cast<size_t>(r)][static_cast<size_t>(c)] = (r + c) % 3 == 0 || c == r;
    const BitImage image = encode_image(bitmap, 1);
    for (bool expanded : {true, false}) {
        SCOPED_TRACE(expanded);
        Body body;
        body.image(image, 600, 600, 663, 631, 0, expanded);
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u);
        Sheet sheet(r.pages[0], {});
        int wrong = 0;
        for (int y = 600; y <= 631; ++y)
            for (int x = 600; x <= 663; ++x)
                if (sheet.ink(r.pages[0], x, y) != bitmap[static_cast<size_t>((y - 600) / 4)][static_cast<size_t>((x - 600) / 4)])
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// ------------------------------------------------------------------ inclusion

// The job of this driver that is included: its whole printable area filled
// but for a white frame 100 units wide, and a black square in the middle of it.
std::string picture_job(bool with_prologue, int copies = 1, bool two_pages = false) {
    JobSetup inner;
    inner.with_prologue = with_prologue;
    inner.copies = copies;
    Body body;
    body.fill_rect(100, 100, 2299, 3049);
    Fill white;
    white.color = 0;
    body.fill_rect(1000, 1000, 1399, 2149, white);
    if (two_pages) {
        body.page_end();
        // Far beyond the printable area: only the picture's rectangle shows.
        body.fill_rect(-2000, -2000, 4000, 5000);
    }
    return job(body.text(), inner);
}

TEST_F(PrologueRaster, IncludedJobLandsInItsRectangle) {
    struct Case {
        const char* what;
        bool with_prologue;
        int copies;
    };
    for (Case c : {Case{"own prologue", true, 1}, Case{"the outer prologue", false, 3}}) {
        SCOPED_TRACE(c.what);
        // The inner page of 576 by 756 points goes into 600 by 787.5 units:
        // a quarter of its device units.
        const int x0 = 1200, y0 = 1600, x1 = 1799, y1 = 2386;
        Body body;
        body.clip(0, 0, 2399, 3149);
        body.line_width(3).polyline({{100, 500}, {900, 500}});
        body.include(picture_job(c.with_prologue, c.copies), x0, y0, x1, y1, false, Box{0, 0, 2399, 3149});
        body.line_width(3).polyline({{100, 700}, {900, 700}});
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 1u) << "the inner job changes neither copies nor pages";
        const Raster& page = r.pages[0];
        Sheet sheet(page, {});
        // What the page drew before and after the inclusion.
        expect_band(page.inked_rows(driver_box(100, 450, 900, 550)), 75 + 499, 75 + 501, "before");
        expect_band(page.inked_rows(driver_box(100, 650, 900, 750)), 75 + 699, 75 + 701, "after");
        // The picture: its frame 25 units wide inside the rectangle.
        Box picture = page.ink_box(driver_box(1000, 1000, 2399, 3149));
        EXPECT_NEAR(picture.left, 75 + x0 + 25, 2);
        EXPECT_NEAR(picture.right, 75 + x0 + 575, 2);
        EXPECT_NEAR(picture.top, 75 + y0 + 25, 2);
        EXPECT_NEAR(picture.bottom, 75 + y0 + 762, 2);
        EXPECT_FALSE(sheet.ink(page, x0 + 300, y0 + 393)) << "the white middle";
        EXPECT_TRUE(sheet.ink(page, x0 + 200, y0 + 393));
    }
}

TEST_F(PrologueRaster, IncludedJobIsClippedToItsRectangleOnEveryPage) {
    const int x0 = 300, y0 = 300, x1 = 899, y1 = 1086;
    Body body;
    body.clip(0, 0, 2399, 3149);
    body.include(picture_job(true, 1, true), x0, y0, x1, y1, false, Box{0, 0, 2399, 3149});
    // Keeping the proportions, the same picture in a wide rectangle is
    // centred: 787 high gives 600 wide, at 1500 + (1200 - 600) / 2.
    body.include(picture_job(true), 1500, 300, 2699, 1086, true, Box{0, 0, 2399, 3149});
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Box first = page.ink_box(driver_box(0, 0, 1200, 3149));
    EXPECT_NEAR(first.left, 75 + x0, 1);
    EXPECT_NEAR(first.right, 75 + x1, 1);
    EXPECT_NEAR(first.top, 75 + y0, 1);
    EXPECT_NEAR(first.bottom, 75 + y1, 1);
    EXPECT_EQ(page.ink_count(driver_box(x0, y0, x1, y1)), 600 * 787) << "the second inner page fills it all";
    Box second = page.ink_box(driver_box(1300, 0, 2399, 3149));
    EXPECT_NEAR(second.left, 75 + 1800 + 25, 2);
    EXPECT_NEAR(second.right, 75 + 1800 + 575, 2);
    EXPECT_NEAR(second.top, 75 + 300 + 25, 2);
}

TEST_F(PrologueRaster, IncludedPicturesKeepTheirLineWidthsToThemselves) {
    // A plain encapsulated picture and a job of this driver both set their
    // own line width and dash; the page around them keeps its own.
    const std::string picture =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
        "20 setlinewidth [5 5] 0 setdash newpath 10 50 moveto 90 50 lineto stroke\n";
    for (bool own_prologue : {true, false}) {
        SCOPED_TRACE(own_prologue);
        JobSetup inner;
        inner.with_prologue = own_prologue;
        Body inner_body;
        inner_body.line_width(99).dash("[40 40]").polyline({{100, 1500}, {2300, 1500}});
        const std::string inner_job = job(inner_body.text(), inner);
        Body body;
        body.clip(0, 0, 2399, 3149).line_width(5);
        body.include(picture, 1200, 400, 1599, 799, false, Box{0, 0, 2399, 3149});
        body.polyline({{100, 500}, {900, 500}});
        body.include(inner_job, 1200, 1000, 1799, 1786, false, Box{0, 0, 2399, 3149});
        body.polyline({{100, 600}, {900, 600}}).page_end().polyline({{100, 500}, {900, 500}});
        auto r = draw(body);
        ASSERT_EQ(r.pages.size(), 2u);
        for (const auto& [p, y] : std::vector<std::pair<size_t, int>>{{0, 500}, {0, 600}, {1, 500}}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(y));
            expect_band(r.pages[p].inked_rows(driver_box(100, y - 40, 900, y + 40)), 75 + y - 2, 75 + y + 2, "width 5");
            EXPECT_TRUE(gaps(r.pages[p], y, 100, 900).empty()) << "solid";
        }
        // The pictures drew with their own: 20 points at 400/101 units a point,
        // and 99 units at a quarter.
        EXPECT_NEAR(r.pages[0].ink_box(driver_box(1200, 400, 1599, 799)).height(), 20 * 400 / 101.0, 3);
        EXPECT_NEAR(r.pages[0].ink_box(driver_box(1200, 1000, 1799, 1786)).height(), 99 / 4.0, 2);
        // The inner line at its y = 1500 lies a quarter of that below the
        // picture's top; dashed 40 on, 40 off at a quarter: half of it is ink.
        const double clear = static_cast<double>(gaps(r.pages[0], 1000 + 1500 / 4, 1250, 1749).size()) / 500;
        EXPECT_GT(clear, 0.35) << "the inner job's dash";
        EXPECT_LT(clear, 0.65) << "the inner job's dash";
    }
}

TEST_F(PrologueRaster, IncludedLandscapeJobIsTurnedInsideItsPicture) {
    // The inner job is landscape: its top left square lands at the
    // picture's bottom left, as on a sheet of its own.
    JobSetup inner;
    inner.landscape = true;
    Body inner_body(inner.page_height());
    inner_body.fill_rect(0, 0, 399, 399);
    const std::string picture = job(inner_body.text(), inner);
    const int x0 = 1200, y0 = 1600, x1 = 1799, y1 = 2386;  // a quarter of its size
    Body body;
    body.clip(0, 0, 2399, 3149);
    body.include(picture, x0, y0, x1, y1, false, Box{0, 0, 2399, 3149});
    auto r = draw(body);
    ASSERT_EQ(r.pages.size(), 1u);
    Box square = r.pages[0].ink_box();
    EXPECT_NEAR(square.left, 75 + x0, 2);
    EXPECT_NEAR(square.bottom, 75 + y1, 2);
    EXPECT_NEAR(square.width(), 100, 2);
    EXPECT_NEAR(square.height(), 100, 2);
}

// ------------------------------------------------------------------ the demo page

TEST_F(PrologueRaster, DemoPageShowsEveryOperation) {
    // One page with every operation of the driver, written with its PNG for
    // looking at (prologue_raster/PrologueRaster.DemoPageShowsEveryOperation-0).
    Body body;
    body.clip(0, 0, 2399, 3149);
    TextState title;
    title.size_x = title.size_y = 24;
    body.text_state(title).text(100, 120, "ZOK prologue: every operation");
    body.line_width(1).polyline({{100, 200}, {700, 200}});
    body.line_width(5).polyline({{100, 250}, {700, 250}}, 2, 2);
    body.dash("[12 4]").line_width(3).polyline({{100, 300}, {700, 300}}).dash("[]");
    body.line_width(3).polyline({{100, 350}, {400, 450}, {700, 350}}, 1, 1);
    for (int t = 1; t <= 6; ++t) body.markers({{900 + 100 * (t - 1), 250}}, 64, t);
    body.markers({{900, 380}, {1000, 400}, {1100, 380}}, 32, 3);
    for (int n = 0; n <= 28; ++n) {
        Fill fill;
        fill.kind = Fill::Pattern;
        fill.pattern = n;
        fill.perimeter = true;
        body.bar(100 + (n % 10) * 110, 520 + (n / 10) * 110, 189 + (n % 10) * 110, 609 + (n / 10) * 110, fill);
    }
    for (int style = 1; style <= 8; ++style) {
        Fill gray;
        gray.kind = Fill::Gray;
        gray.style = style;
        body.fill_rect(1250 + (style - 1) * 110, 520, 1339 + (style - 1) * 110, 609, gray);
    }
    body.circle(300, 1100, 100).ellipse(650, 1100, 180, 90).pie(1000, 1150, 150, 300, 1500);
    body.elliptical_pie(1400, 1150, 200, 100, 2000, 3400);
    body.line_width(3).arc(1900, 1150, 150, 150, 0, 2700, 1, 1, 3);
    body.line_width(15).arc(2200, 1150, 120, 60, 450, 2250, 2, 2, 15).line_width(3);
    body.rounded_rect(100, 1350, 500, 1550).filled_rounded_rect(600, 1350, 1000, 1550);
    Fill pattern;
    pattern.kind = Fill::Pattern;
    pattern.pattern = 24;
    pattern.perimeter = true;
    body.fill_area({{1100, 1550}, {1300, 1350}, {1500, 1550}, {1100, 1420}, {1500, 1420}}, pattern);
    TextState t;
    t.size_x = t.size_y = 18;
    for (int h = 0; h <= 2; ++h) {
        t.halign = h;
        body.text_state(t).text(1900, 1400 + 60 * h, h == 0 ? "left" : h == 1 ? "centre" : "right");
    }
    body.line_width(1).polyline({{1900, 1360}, {1900, 1540}});
    t.halign = 0;
    t.rotation = 45;
    body.text_state(t).text(100, 1900, "turned 45");
    t.rotation = 0;
    t.underline = true;
    t.face = 9;
    body.text_state(t).text(500, 1700, "underlined bold \x82\x81\x84\x9c\xe1");
    t.underline = false;
    t.face = 8;
    t.color = 1;
    body.text_state(t).text(500, 1780, "light gray text");
    t.color = 0;
    body.text_state(t).justified(500, 1860, 900, 1, 0, "words spread over 900", false);
    body.justified(500, 1920, 900, 0, 1, "letters spread", true);
    body.justified(500, 1980, 900, 0, 0, "scaled", true);
    body.positioned(1600, 1860, "spaced", {0, 80, 160, 240, 320, 400}, true);
    const BitImage image = encode_image(test_bitmap(), 2);
    for (int k = 0; k < 4; ++k) body.image(image, 100 + k * 120, 2100, 100 + k * 120 + 47, 2147 + (k % 2 ? 0 : -8), k * 900, k % 2 == 0);
    body.image(image, 700, 2100, 891, 2259, 0, false);
    body.clip(1000, 2100, 1400, 2300).circle(1200, 2200, 180).clip(0, 0, 2399, 3149);
    Body inner_body;
    inner_body.line_width(25).rounded_rect(100, 100, 2299, 3049);
    inner_body.text_state(title).text(300, 1500, "an included job");
    JobSetup inner;
    body.include(job(inner_body.text(), inner), 1600, 2050, 2199, 2836, true, Box{0, 0, 2399, 3149});
    body.alpha_start(3149);
    body.text_state(courier());
    body.raw("0 -2700 translate\n").alpha("alpha text: line one").line_feed().carriage_return().alpha("and two");
    auto r = draw(body);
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
        EXPECT_GT(page.ink_count(driver_box(g.x0, g.y0, g.x1, g.y1)), 100) << g.what;
    }
    EXPECT_EQ(page.ink_count(driver_box(1000, 2301, 1400, 2390)), 0) << "the clip cut the circle";
}

// ------------------------------------------------------------------ jobs of the driver

TEST_F(PrologueRaster, JobWrittenByTheDriverRendersAtItsDeviceCoordinates) {
    // The driver itself, called through its entry, with the prologue in its
    // home directory.
    test::DriverFixture f;
    f.sim.add_file("C:\\DRIVERS\\PSTZOK.PRE", prologue_text());
    const auto bitmap = test_bitmap();
    f.sim.add_file("PICTURE.IMG", encode_image(bitmap, 2).file());
    f.open_to_file();
    f.call(16, {}, {5, 0});                          // line width 5
    f.call(6, {}, {100, 1000, 400, 1000});           // polyline
    f.call(18, {4});                                 // square markers
    f.call(19, {}, {0, 64});                         // 64 high
    f.call(7, {}, {600, 1000, 800, 1000});           // polymarker
    f.call(23, {1});                                 // solid interior
    f.call(114, {}, {300, 300, 599, 499});           // fill rectangle
    f.call(23, {3});                                 // hatch
    f.call(24, {4});                                 // style 4: vertical lines every 8
    f.call(114, {}, {1000, 300, 1099, 399});
    f.call(8, {'H', 'H', 'H', 'H'}, {100, 1500});    // text in Courier, 12 points
    std::vector<zok::Word> escape = {0, 0, 0, 0, 0};
    for (char c : std::string("PICTURE.IMG")) escape.push_back(static_cast<zok::Word>(c));
    f.escape(23, escape, {1500, 1500, 1547, 1539});  // the image at one pixel per unit
    f.escape(20);                                    // page end
    f.call(6, {}, {100, 2000, 400, 2000});
    f.close();
    auto r = render_clean(f.output());
    ASSERT_EQ(r.pages.size(), 2u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, {});
    expect_band(page.inked_rows(driver_box(50, 900, 450, 1100)), 75 + 998, 75 + 1002, "polyline rows");
    expect_band(page.inked_columns(driver_box(50, 900, 450, 1100)), 75 + 100, 75 + 400, "polyline columns");
    for (int x : {600, 800}) {
        Box square = page.ink_box(driver_box(x - 50, 950, x + 50, 1050));
        EXPECT_NEAR(square.width(), 64, 1) << x;
        EXPECT_NEAR((square.left + square.right) / 2.0, 75 + x, 0.5);
    }
    EXPECT_EQ(page.ink_count(driver_box(300, 300, 599, 499)), 300 * 200);
    EXPECT_EQ(page.ink_box(driver_box(200, 200, 700, 600)).left, 75 + 300);
    for (int x = 1001; x <= 1098; ++x) EXPECT_EQ(sheet.ink(page, x, 350), x % 8 == 0) << x;
    Box text = page.ink_box(driver_box(50, 1400, 400, 1550));
    EXPECT_EQ(text.bottom, 75 + 1500);
    EXPECT_NEAR(text.width(), 117, 6);
    int wrong = 0;
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 48; ++col)
            if (sheet.ink(page, 1500 + col, 1500 + row) != bitmap[static_cast<size_t>(row)][static_cast<size_t>(col)])
                ++wrong;
    EXPECT_EQ(wrong, 0) << "the image file, one pixel per unit";
    expect_band(r.pages[1].inked_rows(r.pages[1].ink_box()), 75 + 1998, 75 + 2002, "second page");
}

// ------------------------------------------------------------------ the harness

TEST_F(PrologueRaster, HarnessReportsPostScriptErrorsAndWarnings) {
    // Every test above relies on this: whatever gs prints is a problem.
    struct Case {
        const char* body;
        const char* expect;
    };
    for (Case c : {Case{"no_such_procedure\n", "undefined"}, Case{"1 0 div\n", "undefinedresult"},
                   Case{"/NoSuchFontAnywhere findfont pop\n", "NoSuchFontAnywhere"}}) {
        SCOPED_TRACE(c.body);
        Body body;
        body.raw(c.body);
        Rendering r = render(job(body.text()));
        EXPECT_NE(r.problem().find(c.expect), std::string::npos) << r.problem();
    }
    EXPECT_EQ(render(job(Body{}.text())).problem(), "");
}

// ------------------------------------------------------------------ the prologue itself

TEST_F(PrologueRaster, PrologueDefinesEveryNameTheJobUses) {
    // What the driver's jobs call or read, each a name of zokdict (zokdict
    // itself is the dictionary they live in).
    std::vector<const char*> names;
    for (const char* name : kPrologueNames)
        if (std::string_view(name) != "zokdict") names.push_back(name);
    std::string check;
    for (const char* name : names) check += std::string("zokdict /") + name + " known not { (missing " + name + ") = } if\n";
    Body body;
    body.raw(check);
    EXPECT_EQ(render(job(body.text())).problem(), "");
    // The check itself reports a name that is not there.
    Body wrong;
    wrong.raw("zokdict /nosuchname known not { (missing nosuchname) = } if\n");
    EXPECT_NE(render(job(wrong.text())).problem().find("missing nosuchname"), std::string::npos);
}

TEST(PrologueText, SurvivesBeingCopiedIntoAnInclusion) {
    // Nothing in the prologue may be blanked or renamed when a job carrying
    // it is included into another.
    const std::string text = prologue_text();
    EXPECT_EQ(include_copy(" " + text), " " + text);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Its one mention of the token is the definition.
    const size_t first = text.find("ZOK_INIDOC");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text[first - 1], '/');
    EXPECT_EQ(text.find("ZOK_INIDOC", first + 1), std::string::npos);
    EXPECT_EQ(text.find("<<"), std::string::npos) << "level 1 has no dictionary syntax";
}

TEST(PrologueText, IncludedJobGetsTheTokenRenamedAndItsPageEndsBlanked) {
    JobSetup setup;
    Body body;
    body.fill_rect(1, 1, 2, 2).page_end();
    const std::string inner = job(body.text(), setup);
    const std::string copied = include_copy(inner);
    EXPECT_NE(copied.find("1 ZOK_INSUBC zokinit"), std::string::npos);
    EXPECT_EQ(copied.find("ZOK_INIDOC zokinit"), std::string::npos);
    EXPECT_EQ(copied.find("showpage"), std::string::npos);
    EXPECT_EQ(copied.find('\x04'), std::string::npos);
    EXPECT_EQ(copied.size(), inner.size());
}

}  // namespace
}  // namespace zok::raster
