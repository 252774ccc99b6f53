// Text of the driver's jobs on Ghostscript's raster: alignment, rotation,
// colour, underline, the faces and the DOS character set, justified and
// positioned text in both their forms, and alpha text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

// The ink of text drawn alone on a page, in raster terms.
struct TextInk {
    Box box;
    Rendering rendering;
};

class TextRaster : public PrologueRaster {
protected:
    static TextInk text_ink(const TextState& state, int x, int y, const std::string& characters) {
        DriverJob job;
        job.text_state(state).text(x, y, characters);
        auto r = draw(job);
        TextInk t{r.pages.empty() ? Box{} : r.pages[0].ink_box(), r};
        return t;
    }
};

// The justified and positioned text primitives have a plain form for black
// unturned text once the job has drawn in black; before that they take the
// general one. The short line that gets the plain form lies at the foot of
// the page, away from the text.
void take_the_plain_form(DriverJob& job) { job.polyline({{0, 3100}, {10, 3100}}); }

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
        int rotation;          // tenths of a degree
        bool wide;             // the ink runs across (else up or down)
        int dx_sign, dy_sign;  // where the ink lies from the point, in raster terms
    };
    for (Case c : {Case{0, true, 1, -1}, Case{900, false, -1, -1}, Case{1800, true, -1, 1}, Case{2700, false, 1, 1}}) {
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
    s.rotation = 300;
    Box b = text_ink(s, x, y, "HHHHHHHH").box;
    EXPECT_NEAR(75 + y - b.top, 240 * std::sin(M_PI / 6) + 28 * std::cos(M_PI / 6), 8);
}

TEST_F(TextRaster, TextColourIsBlackGrayOrWhite) {
    const int x = 500, y = 1000;
    TextState black = courier(), gray = courier(), white = courier();
    black.points = gray.points = white.points = 48;
    gray.effects = 2;  // light: half gray
    white.color = 0;
    DriverJob job;
    job.text_state(black).text(x, y, "MMMM");
    job.text_state(gray).text(x, y + 300, "MMMM");
    job.fill(Fill{}).fill_rectangle(x - 20, y + 420, x + 500, y + 620).text_state(white).text(x, y + 600, "MMMM");
    auto r = draw(job);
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
    s.effects = 8;  // underlined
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
    DriverJob job;
    TextState times;
    times.points = 48;
    job.text_state(times);
    job.text(x, 400, "e").text(x + 300, 400, "\x82");
    job.text(x, 700, "u").text(x + 300, 700, "\x81");
    job.text(x, 1000, "\xe1").text(x + 300, 1000, "\x9c");
    TextState symbol = times;
    symbol.font = 128;  // Symbol keeps its own encoding
    TextState helvetica = times;
    helvetica.font = 2;
    job.text_state(symbol).text(x, 1300, "a");
    job.text_state(times).text(x + 300, 1300, "a");
    job.text_state(helvetica).text(x, 1600, "iiii");
    job.text_state(courier()).text(x + 600, 1600, "iiii");
    auto r = draw(job);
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
    DriverJob natural_job;
    natural_job.text_state(courier()).text(x, 1000, text);
    auto natural_render = draw(natural_job);
    ASSERT_EQ(natural_render.pages.size(), 1u);
    const Box natural = natural_render.pages[0].ink_box();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word_flag * 10 + c.char_flag);
        for (bool plain : {false, true}) {
            SCOPED_TRACE(plain ? "plain" : "general");
            DriverJob job;
            job.text_state(courier());
            if (plain) take_the_plain_form(job);
            job.justified(x, 1000, length, c.word_flag, c.char_flag, text);
            const std::string job_text = job.finish();
            EXPECT_EQ(occurrences(job_text, plain ? ")fjt\r\n" : ")jtext\r\n"), 1);
            auto r = render_clean(job_text);
            ASSERT_EQ(r.pages.size(), 1u);
            const Raster& page = r.pages[0];
            auto band = [&](std::pair<int, int> s) { return page.ink_count(driver_box(x + s.first, 960, x + s.second, 1000)); };
            for (auto s : c.ink) EXPECT_GT(band(s), 0) << s.first << ".." << s.second;
            for (auto s : c.no_ink) EXPECT_EQ(band(s), 0) << s.first << ".." << s.second;
            Box all = page.ink_box(driver_box(0, 900, 2399, 1100));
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
        DriverJob job;
        job.text_state(courier());
        if (plain) take_the_plain_form(job);
        job.positioned(x, y, "M.I", offsets);
        const std::string job_text = job.finish();
        EXPECT_EQ(occurrences(job_text, plain ? " fet\r\n" : " etext\r\n"), 1);
        auto r = render_clean(job_text);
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
        seen.push_back(page.ink_box(driver_box(0, 900, 2399, 1100)));
    }
    EXPECT_EQ(seen[0].left, seen[1].left);
    EXPECT_EQ(seen[0].right, seen[1].right);
    // Centred, the run from 0 to the end of the last character (480) is
    // centred on the point.
    TextState centred = courier();
    centred.halign = 1;
    DriverJob job;
    job.text_state(centred).positioned(x + 240, y, "M.I", offsets);
    auto r = draw(job);
    ASSERT_EQ(r.pages.size(), 1u);
    const Box centred_ink = r.pages[0].ink_box(driver_box(0, 900, 2399, 1100));
    EXPECT_EQ(centred_ink.left, seen[0].left);
    EXPECT_EQ(centred_ink.right, seen[0].right);
}

TEST_F(TextRaster, AlphaTextFlowsLineByLine) {
    // The first line's baseline is at job y 3100, 49 units below the top.
    DriverJob job;
    job.alpha("AB\nE\r\nD");
    auto r = draw(job);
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

}  // namespace
}  // namespace zok::raster
