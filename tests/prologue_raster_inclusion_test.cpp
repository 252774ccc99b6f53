// Pictures included into the driver's jobs, on Ghostscript's raster: jobs
// of this driver and plain encapsulated pictures land in their rectangle,
// clipped to it, keep their own line widths and dashes to themselves, and
// leave the including job's pages and copies alone.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

constexpr const char* kPicture = "PICTURE.PS";

// The job of this driver that is included: its whole printable area filled
// but for a white frame 100 units wide, and a white square in the middle of it.
std::string picture_job(bool with_prologue, int copies = 1, bool two_pages = false) {
    DriverJob inner({.with_prologue = with_prologue, .copies = copies});
    Fill white;
    white.color = 0;
    inner.fill(Fill{}).fill_rectangle(100, 100, 2299, 3049);
    inner.fill(white).fill_rectangle(1000, 1000, 1399, 2149).mark_page();
    if (two_pages) {
        inner.page_end();
        // Far beyond the printable area: only the picture's rectangle shows.
        inner.fill(Fill{}).fill_rectangle(-2000, -2000, 4000, 5000).mark_page();
    }
    return inner.finish();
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
        DriverJob job;
        job.file(kPicture, picture_job(c.with_prologue, c.copies));
        job.clip(0, 0, 2399, 3149);
        job.line_width(3).polyline({{100, 500}, {900, 500}});
        job.include(kPicture, x0, y0, x1, y1);
        job.polyline({{100, 700}, {900, 700}});
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u) << "the inner job changes neither copies nor pages";
        const Raster& page = r.pages[0];
        Sheet sheet(page);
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
    DriverJob job;
    job.file("TWOPAGES.PS", picture_job(true, 1, true)).file(kPicture, picture_job(true));
    job.clip(0, 0, 2399, 3149);
    job.include("TWOPAGES.PS", x0, y0, x1, y1);
    // Keeping the proportions, the same picture in a wide rectangle is
    // centred: 787 high gives 600 wide, at 1500 + (1200 - 600) / 2.
    job.include(kPicture, 1500, 300, 2699, 1086, true).mark_page();
    auto r = draw(job);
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
        DriverJob inner({.with_prologue = own_prologue});
        inner.line_width(99).line_type(5).polyline({{100, 1500}, {2300, 1500}});  // dashed 8 on, 8 off
        DriverJob job;
        job.file("LINE.EPS", picture).file("INNER.PS", inner.finish());
        job.clip(0, 0, 2399, 3149).line_width(5);
        job.include("LINE.EPS", 1200, 400, 1599, 799);
        job.polyline({{100, 500}, {900, 500}});
        job.include("INNER.PS", 1200, 1000, 1799, 1786);
        job.polyline({{100, 600}, {900, 600}}).page_end().polyline({{100, 500}, {900, 500}});
        auto r = draw(job);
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
        // picture's top; dashed 8 on, 8 off at a quarter, 2 pixels on and 2
        // off, of which the rasteriser inks one more: a quarter is clear,
        // where the page's own solid line leaves nothing clear.
        const double clear = static_cast<double>(gaps(r.pages[0], 1000 + 1500 / 4, 1250, 1749).size()) / 500;
        EXPECT_GT(clear, 0.15) << "the inner job's dash";
        EXPECT_LT(clear, 0.40) << "the inner job's dash";
    }
}

// A picture that reads binary data of its own, and tries to end the page:
// it fills its box only when the four bytes behind readstring arrive as
// written, and otherwise draws a thin bar at its bottom.
std::string binary_data_picture() {
    return "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 100 100\r\n"
           "erasepage userdict begin\r\n"
           "currentfile 4 string readstring\n\x04\x1A\xFF\x04 pop (\\004\\032\\377\\004) eq\r\n"
           "{ 0 0 100 100 } { 0 0 100 5 } ifelse rectfill copypage showpage\r\n"
           "%%EOF\r\n\x1A\x04";
}

TEST_F(PrologueRaster, APictureCopiedByteForByteGetsItsDataAndEndsNothing) {
    const struct {
        const char* what;
        bool binary;
        int filled_rows;   // of the picture's 400 units
    } cases[] = {
        {"byte for byte", true, 400},
        {"blanked", false, 5 * 400 / 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverJob job({.binary_pictures = c.binary});
        job.file("DATA.EPS", binary_data_picture());
        job.clip(0, 0, 2399, 3149).line_width(5).polyline({{100, 500}, {900, 500}});
        job.include("DATA.EPS", 1200, 400, 1599, 799);
        job.polyline({{100, 600}, {900, 600}});
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u) << "neither copypage nor showpage made a page";
        const Raster& page = r.pages[0];
        expect_band(page.inked_rows(driver_box(100, 450, 900, 550)), 75 + 498, 75 + 502, "erasepage erased nothing");
        expect_band(page.inked_rows(driver_box(100, 550, 900, 650)), 75 + 598, 75 + 602, "the page goes on");
        EXPECT_NEAR(page.ink_box(driver_box(1150, 350, 1650, 850)).height(), c.filled_rows, 3);
    }
}

TEST_F(PrologueRaster, IncludedLandscapeJobIsTurnedInsideItsPicture) {
    // The inner job is landscape: its top left square lands at the
    // picture's bottom left, as on a sheet of its own.
    DriverJob inner({.landscape = true});
    inner.fill(Fill{}).fill_rectangle(0, 0, 399, 399).mark_page();
    const int x0 = 1200, y0 = 1600, x1 = 1799, y1 = 2386;  // a quarter of its size
    DriverJob job;
    job.file(kPicture, inner.finish()).clip(0, 0, 2399, 3149).include(kPicture, x0, y0, x1, y1).mark_page();
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    Box square = r.pages[0].ink_box();
    EXPECT_NEAR(square.left, 75 + x0, 2);
    EXPECT_NEAR(square.bottom, 75 + y1, 2);
    EXPECT_NEAR(square.width(), 100, 2);
    EXPECT_NEAR(square.height(), 100, 2);
}

}  // namespace
}  // namespace zok::raster
