// Jobs with page comments rendered by Ghostscript and rearranged by the
// page tools of Debian's psutils: the pages look exactly as in the plain
// job, psselect takes any page out alone and in any order, psnup puts two
// pages on one sheet. Fonts kept in global memory render with their own
// glyphs after the restores of page ends and inclusions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/files.h"
#include "tests/support/raster.h"
#include "tests/support/words.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using raster::Box;
using raster::Raster;
using raster::Rendering;
using raster::render;
using test::DriverFixture;

constexpr const char* kPrologueFile = "C:\\DRIVERS\\PSTZOK.PRE";
const std::string kFontDirectory = "C:\\DRIVERS\\..\\FONTS\\";
const std::string kUrwFonts = "/usr/share/fonts/type1/urw-base35/";


const char* const kPicture =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "0 setgray 4 setlinewidth 2 2 96 46 rectstroke 10 10 30 30 rectfill\nshowpage\n%%Trailer\n%%EOF\n";

bool program_available(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

using test::read_file;

// The job run through a psutils tool: "psselect -p2" and so on.
std::string rearranged(const std::string& job, const std::string& tool, const std::string& name) {
    const fs::path dir = fs::path(ZOK_BINARY_DIR) / "page_tools";
    fs::create_directories(dir);
    const fs::path in = dir / (name + ".ps");
    const fs::path out = dir / (name + "-out.ps");
    std::ofstream(in, std::ios::binary) << job;
    const std::string command = tool + " '" + in.string() + "' '" + out.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_file(out);
}

int differing_pixels(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int row = 0; row < a.height(); ++row)
        for (int column = 0; column < a.width(); ++column) n += a.ink(column, row) != b.ink(column, row);
    return n;
}

void expect_same_pages(const Rendering& got, const std::vector<const Raster*>& expected) {
    ASSERT_EQ(got.problem(), "");
    ASSERT_EQ(got.pages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GT(expected[i]->ink_count(Box{0, 0, expected[i]->width() - 1, expected[i]->height() - 1}), 0);
        EXPECT_EQ(differing_pixels(got.pages[i], *expected[i]), 0) << "page " << i + 1;
    }
}

using test::words_of;

class PageToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!raster::ghostscript_available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }
    // A driver with the prologue and the given configuration keywords.
    static void prepare(DriverFixture& f, const std::string& keywords) {
        f.sim.add_file(kPrologueFile, raster::prologue_text());
        f.configure("margins(18 18 18 18) " + keywords);
        f.sim.add_file("PIC.EPS", kPicture);
    }
    static void text(DriverFixture& f, int x, int y, const std::string& s) { f.call(Op::text, words_of(s), {Word(x), Word(y)}); }

    // Two pages whose second relies on what the first set: the line width
    // and dash, the text font and size, the fill pattern; with a clip, an
    // included picture and alpha text.
    static std::string two_page_job(const std::string& keywords) {
        DriverFixture f;
        prepare(f, keywords);
        f.open_to_file();
        f.call(Op::polyline, {}, {200, 200, 2000, 200});
        f.call(Op::set_polyline_line_width, {}, {9, 0});
        f.call(Op::set_polyline_line_type, {3});
        f.call(Op::polyline, {}, {200, 300, 2000, 500});
        f.call(Op::set_text_font, {14});
        f.call(Op::set_character_height_in_points, {24});
        text(f, 200, 800, "First page");
        f.call(Op::set_fill_interior_style, {2});
        f.call(Op::set_fill_style_index, {5});
        f.call(Op::fill_area, {}, {200, 1000, 900, 1000, 900, 1600, 200, 1600});
        f.call(Op::set_clipping_rectangle, {1}, {1000, 1000, 2000, 2000});
        f.call(Op::polyline, {}, {900, 900, 2200, 2200});
        f.escape(Escape::page_end);
        f.call(Op::polyline, {}, {200, 300, 2000, 900});
        text(f, 300, 1200, "Second page");
        f.call(Op::fill_area, {}, {1200, 1500, 2000, 1500, 1600, 2400});
        f.escape(Escape::include_file, [] {
            std::vector<Word> ints = {1, 1, 0};
            for (Word w : words_of("PIC.EPS")) ints.push_back(w);
            return ints;
        }(), {200, 2500, 1100, 3000});
        f.escape(Escape::alpha_text, words_of("alpha text on page two"));
        f.escape(Escape::page_end);
        f.close();
        return f.output();
    }
};

TEST_F(PageToolsTest, PagesRenderAlikeWithAndWithoutPageComments) {
    const Rendering plain = render(two_page_job("eoftype(PC)"));
    ASSERT_EQ(plain.problem(), "");
    ASSERT_EQ(plain.pages.size(), 2u);
    const std::string job = two_page_job("dscform(3)");
    ASSERT_NE(job.find("%%Page: 2 2"), std::string::npos);
    expect_same_pages(render(job), {&plain.pages[0], &plain.pages[1]});
}

TEST_F(PageToolsTest, PsselectTakesOutTheSecondPageAloneAndReversesThePages) {
    if (!program_available("psselect")) GTEST_SKIP() << "psselect (Debian psutils) is not installed";
    const Rendering plain = render(two_page_job("eoftype(PC)"));
    ASSERT_EQ(plain.pages.size(), 2u);
    const std::string job = two_page_job("dscform(3)");
    expect_same_pages(render(rearranged(job, "psselect -q -p2", "second")), {&plain.pages[1]});
    expect_same_pages(render(rearranged(job, "psselect -q -p2,1", "reversed")), {&plain.pages[1], &plain.pages[0]});
}

// The ink of a part of the sheet.
Box ink_in(const Raster& page, int top, int bottom) { return page.ink_box(Box{0, top, page.width() - 1, bottom}); }

TEST_F(PageToolsTest, PsnupPutsTwoPagesOnOneSheetEachTurnedAndReduced) {
    if (!program_available("psnup")) GTEST_SKIP() << "psnup (Debian psutils) is not installed";
    // Page 1 a square, page 2 a bar twice as tall as it is wide.
    DriverFixture f;
    prepare(f, "dscform(3)");
    f.open_to_file();
    f.call(Op::set_fill_interior_style, {1});
    f.call(Op::fill_area, {}, {400, 400, 1200, 400, 1200, 1200, 400, 1200});
    f.escape(Escape::page_end);
    f.call(Op::fill_area, {}, {800, 1000, 1400, 1000, 1400, 2200, 800, 2200});
    f.close();
    const Rendering sheet = render(rearranged(f.output(), "psnup -q -pletter -2", "two-up"));
    ASSERT_EQ(sheet.problem(), "");
    ASSERT_EQ(sheet.pages.size(), 1u);
    const Raster& page = sheet.pages[0];
    const int middle = page.height() / 2;
    const Box upper = ink_in(page, 0, middle - 1);
    const Box lower = ink_in(page, middle, page.height() - 1);
    ASSERT_FALSE(upper.empty());
    ASSERT_FALSE(lower.empty());
    // Each half holds one page, reduced: the square stays square, the bar
    // lies on its side; neither keeps its full size of 800 or 1200 pixels.
    const Box& square = upper.width() > 1.5 * upper.height() ? lower : upper;
    const Box& bar = &square == &upper ? lower : upper;
    EXPECT_NEAR(square.width(), square.height(), 4);
    EXPECT_NEAR(bar.width(), 2 * bar.height(), 6);
    EXPECT_LT(square.width(), 720);
    EXPECT_GT(square.width(), 400);
    EXPECT_NEAR(bar.height(), square.height() * 600 / 800, 6);
}

// ---- Fonts kept in global memory ---------------------------------------------------

// A font of Debian's fonts-urw-base35 under a name no printer holds, so a
// font that was not downloaded cannot be found under it.
std::string renamed_font(const std::string& file, const std::string& name, const std::string& new_name) {
    std::string font = read_file(kUrwFonts + file);
    const std::string key = "/FontName /" + name + " def";
    const size_t at = font.find(key);
    if (at == std::string::npos) return "";
    return font.replace(at, key.size(), "/FontName /" + new_name + " def");
}

class GlobalFontsRenderTest : public PageToolsTest {
protected:
    void SetUp() override {
        PageToolsTest::SetUp();
        if (IsSkipped()) return;
        serif_ = renamed_font("NimbusRoman-Regular.t1", "NimbusRoman-Regular", "ZokSerif");
        sans_ = renamed_font("NimbusSans-Bold.t1", "NimbusSans-Bold", "ZokSans");
        if (serif_.empty() || sans_.empty()) GTEST_SKIP() << "the fonts of fonts-urw-base35 are not installed";
    }
    // Text in the two fonts in turn, over two pages with an inclusion between.
    std::string job(const std::string& keywords) {
        DriverFixture f;
        prepare(f, keywords);
        f.sim.add_file(kFontDirectory + "ZOKSERIF.PFI", "name(ZokSerif) file(ZOKSERIF) face(60) encode(1)");
        f.sim.add_file(kFontDirectory + "ZOKSANS.PFI", "name(ZokSans) file(ZOKSANS) face(61) encode(1)");
        f.sim.add_file(kFontDirectory + "ZOKSERIF.PFA", serif_);
        f.sim.add_file(kFontDirectory + "ZOKSANS.PFA", sans_);
        f.open_to_file();
        f.call(Op::set_character_height_in_points, {20});
        for (int page = 0; page < 2; ++page) {
            for (int i = 0; i < 12; ++i) {
                f.call(Op::set_text_font, {static_cast<Word>(60 + i % 2)});
                text(f, 150 + (i % 2) * 1100, 300 + (i / 2) * 150, "Hamburgefonstiv 0123");
                if (i == 5) {
                    f.escape(Escape::include_file, [] {
                        std::vector<Word> ints = {1, 1, 0};
                        for (Word w : words_of("PIC.EPS")) ints.push_back(w);
                        return ints;
                    }(), {200, 2500, 1100, 3000});
                }
            }
            f.escape(Escape::page_end);
        }
        f.close();
        return f.output();
    }
    static size_t downloads(const std::string& job) {
        size_t n = 0;
        for (const char* mark : {"%%BeginFont: ", "%%BeginResource: font "})
            for (size_t at = job.find(mark); at != std::string::npos; at = job.find(mark, at + 1)) ++n;
        return n;
    }
    std::string serif_, sans_;
};

TEST_F(GlobalFontsRenderTest, FontsDownloadedOnceRenderTheirGlyphsOnEveryPage) {
    const std::string plain_job = job("eoftype(PC)");
    const std::string global_job = job("fontmem(GLOBAL)");
    EXPECT_EQ(downloads(plain_job), 24u);   // at every switch of font, on both pages
    EXPECT_EQ(downloads(global_job), 2u);
    const Rendering plain = render(plain_job);
    ASSERT_EQ(plain.problem(), "");   // a font gs had to substitute would be reported
    ASSERT_EQ(plain.pages.size(), 2u);
    expect_same_pages(render(global_job), {&plain.pages[0], &plain.pages[1]});
}

TEST_F(GlobalFontsRenderTest, WithPageCommentsEachPageCarriesItsFontsAndStandsAlone) {
    if (!program_available("psselect")) GTEST_SKIP() << "psselect (Debian psutils) is not installed";
    const Rendering plain = render(job("eoftype(PC)"));
    ASSERT_EQ(plain.pages.size(), 2u);
    const std::string structured = job("dscform(3) fontmem(GLOBAL)");
    EXPECT_EQ(downloads(structured), 4u);
    expect_same_pages(render(structured), {&plain.pages[0], &plain.pages[1]});
    expect_same_pages(render(rearranged(structured, "psselect -q -p2", "second-fonts")), {&plain.pages[1]});
}

}  // namespace
}  // namespace zok
