// Lines and markers of the driver's jobs on Ghostscript's raster: widths,
// paths, round ends, arrow heads and the six marker types, at the device
// pixels of the driver's coordinates.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

TEST_F(PrologueRaster, LinesLandOnTheirRowsAndColumns) {
    struct Case {
        int width;
    };
    for (Case c : {Case{1}, Case{3}, Case{5}, Case{9}, Case{41}}) {
        SCOPED_TRACE(c.width);
        DriverJob job;
        job.line_width(c.width).polyline({{100, 1000}, {400, 1000}}).polyline({{1500, 200}, {1500, 700}});
        auto r = draw(job);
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
    DriverJob job;
    // An open path of four points: down, right, up; stroked, not closed.
    job.line_width(3).polyline({{200, 200}, {200, 600}, {600, 600}, {600, 200}});
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page);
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
        DriverJob job;
        job.line_width(21).end_styles(round ? 2 : 0, round ? 2 : 0).polyline({{300, 300}, {700, 300}});
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Sheet sheet(page);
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
        DriverJob job;
        // End arrow on a horizontal last segment pointing right; begin arrow
        // on a vertical first segment pointing up.
        job.line_width(c.width).end_styles(1, 1).polyline({{300, 1000}, {300, 1300}, {700, 1300}});
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Sheet sheet(page);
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
    DriverJob job;
    for (const auto& c : cases) job.marker(c.type, 64).markers({{300 * c.type, 400}, {300 * c.type, 900}});
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page);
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

}  // namespace
}  // namespace zok::raster
