// Curves of the driver's jobs on Ghostscript's raster: circles, ellipses,
// pies, arcs with their end styles and rounded rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

TEST_F(PrologueRaster, CircleAndEllipseFillTheirOutline) {
    struct Case {
        int x, y, rx, ry;
    };
    for (Case c : {Case{500, 500, 100, 100}, Case{1200, 500, 300, 120}, Case{500, 1200, 60, 250}}) {
        SCOPED_TRACE(c.rx);
        DriverJob job;
        job.fill(Fill{});
        if (c.rx == c.ry) job.circle(c.x, c.y, c.rx);
        else job.ellipse(c.x, c.y, c.rx, c.ry);
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        Sheet sheet(r.pages[0]);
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
    DriverJob job;
    job.fill(Fill{});
    job.pie(500, 500, 200, 0, 900);                       // up and right
    job.elliptical_pie(1500, 500, 300, 150, 900, 1800);  // up and left
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page);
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
        Sheet sheet(page);
        const double a = deg * M_PI / 180;
        return sheet.ink(page, cx + static_cast<int>(std::lround(k * r0 * std::cos(a))),
                         cy - static_cast<int>(std::lround(k * r0 * std::sin(a))));
    };
    {
        // A plain arc from 0 to 90 degrees, 3 wide.
        DriverJob job;
        job.line_width(3).arc(cx, cy, r0, 0, 900);
        auto r = draw(job);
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
            DriverJob job;
            job.line_width(21).end_styles(style, style).arc(cx, cy, r0, 0, 900);
            auto r = draw(job);
            ASSERT_EQ(r.pages.size(), 1u);
            Sheet sheet(r.pages[0]);
            EXPECT_EQ(sheet.ink(r.pages[0], cx + r0, cy + 8), style == 2) << "before the start";
            EXPECT_EQ(sheet.ink(r.pages[0], cx - 8, cy - r0), style == 2) << "past the end";
        }
    }
    {
        // An elliptical arc from 0 to 180 degrees with arrow heads at both
        // ends: at the end (the left of the ellipse) the head points down,
        // at the start (its right) too.
        const int rx = 300, ry = 150;
        DriverJob job;
        job.line_width(3).end_styles(1, 1).elliptical_arc(cx, cy, rx, ry, 0, 1800);
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Sheet sheet(page);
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
    DriverJob job;
    job.line_width(3).rounded_rect(100, 100, 500, 300);
    job.fill(Fill{}).filled_rounded_rect(1300, 300, 900, 100);
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Raster& page = r.pages[0];
    Sheet sheet(page);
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

}  // namespace
}  // namespace zok::raster
