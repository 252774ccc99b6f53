// The page of a job, proven on Ghostscript's raster: jobs the driver writes
// are rendered at 300 dpi to a 1-bit page, and the tests ask where the ink
// is, in device pixels worked out from the driver's coordinates. On US
// letter with the printable area of 2400 by 3150 units the margins are 75
// pixels, so the driver's pixel (x, y) is raster column 75 + x and row 75 + y.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

// An encapsulated picture that draws nothing: including it ends the page's
// save level and opens a new one in the middle of the page.
const std::string kEmptyPicture = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n";

void change_save_level(DriverJob& job) { job.include("EMPTY.EPS", 2000, 3000, 2010, 3010); }

TEST_F(PrologueRaster, EmptyJobPrintsOneBlankLetterPage) {
    DriverJob job;
    job.mark_page();
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].width(), 2550);
    EXPECT_EQ(r.pages[0].height(), 3300);
    EXPECT_TRUE(r.pages[0].ink_box().empty());
}

TEST_F(PrologueRaster, JobWithoutPrologueStopsAfterTheErrorPage) {
    DriverJob job({.with_prologue = false});
    job.fill(Fill{}).fill_rectangle(1000, 1500, 1999, 2999).mark_page();
    auto r = draw(job);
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
    DriverJob job;
    job.fill(Fill{}).fill_rectangle(0, 0, 0, 0).fill_rectangle(2398, 3148, 2399, 3149).mark_page();
    const std::string text = job.finish();
    {
        auto r = render_clean(text);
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
        auto r = render_clean(text, a4);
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
    DriverJob job({.landscape = true});
    // A horizontal line along the landscape page's top, and a mark at its
    // top left and at its far corner (x up to Y, y up to X).
    job.line_width(5).polyline({{200, 100}, {1200, 100}});
    job.fill(Fill{}).fill_rectangle(0, 0, 9, 9).fill_rectangle(3140, 2390, 3149, 2399);
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, true);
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
    DriverJob job({.landscape = true});
    TextState top = courier();
    top.valign = 2;  // the top of H at the reference point
    job.text_state(top).text(1000, 1000, "HHHH");
    job.text_state(courier()).text(2000, 1000, "HHHH");
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page, true);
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
    struct Case {
        int request;  // of escape 31
        double scale;
    };
    for (Case c : {Case{0, 1.0}, Case{50, 1.55}, Case{55, 2.19}}) {
        SCOPED_TRACE(c.scale);
        DriverJob job({.scale_request = c.request});
        job.line_width(1).polyline({{1199, 1574}, {1299, 1574}}).polyline({{1199, 1574}, {1199, 1374}});
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        const double s = c.scale;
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
    DriverJob job;
    job.line_width(3).polyline({{100, 500}, {900, 500}});
    job.alpha_advance(3);  // the alpha flow moved down, and the clip reset
    job.clip(0, 0, 400, 400);
    job.page_end();
    job.polyline({{100, 500}, {900, 500}});
    job.page_end();
    job.polyline({{100, 500}, {900, 500}});
    auto r = draw(job);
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
    DriverJob job;
    job.file("EMPTY.EPS", kEmptyPicture);
    job.line_width(3).polyline({{100, 500}, {900, 500}});
    change_save_level(job);
    job.polyline({{100, 600}, {900, 600}});
    change_save_level(job);
    job.polyline({{100, 700}, {900, 700}});
    job.page_end();
    change_save_level(job);
    job.polyline({{100, 500}, {900, 500}});
    change_save_level(job);
    job.polyline({{100, 600}, {900, 600}});
    auto r = draw(job);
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

TEST_F(PrologueRaster, LineWidthAndDashOutliveEveryRestore) {
    // The driver sends the line width and dash once; page ends and the
    // save level changes of font downloads and inclusions must not lose them.
    DriverJob job;
    job.file("EMPTY.EPS", kEmptyPicture);
    job.line_width(5).line_type(2);  // dashed 12 on, 4 off
    job.polyline({{100, 500}, {403, 500}});
    change_save_level(job);
    job.polyline({{100, 600}, {403, 600}}).page_end();
    job.polyline({{100, 500}, {403, 500}});
    change_save_level(job);
    job.polyline({{100, 600}, {403, 600}});
    job.line_type(1).line_width(9).page_end().polyline({{100, 500}, {403, 500}});
    auto r = draw(job);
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
    auto square_job = [](int copies, bool with_prologue) {
        DriverJob job({.with_prologue = with_prologue, .copies = copies});
        job.fill(Fill{}).fill_rectangle(100, 100, 199, 199).mark_page();
        return job.finish();
    };
    auto r = render_clean(square_job(2, true));
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.pages[0].ink_box().left, r.pages[1].ink_box().left);
    EXPECT_EQ(r.pages[1].ink_count(driver_box(100, 100, 199, 199)), 100 * 100);

    // Included into another job, a job of three copies prints its page once.
    DriverJob outer;
    outer.file("INNER.PS", square_job(3, false)).include("INNER.PS", 0, 0, 2399, 3149).mark_page();
    EXPECT_EQ(draw(outer).pages.size(), 1u);
}

}  // namespace
}  // namespace zok::raster
