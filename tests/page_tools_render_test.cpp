// A five-page job with page comments through the tools that sit between
// programs and printers: psutils (psselect, pstops, psbook, psnup,
// psresize, epsffit), CUPS's own page filter run by cupsfilter, and ps2pdf.
// The job downloads fonts, carries a pen from page to page, includes a
// picture, draws a bit image, clips, and writes alpha text, so each page
// leans on everything a page can lean on. Every page a tool only moves is
// compared pixel for pixel (Ghostscript, no antialiasing, 100 dpi) with the
// job's own page; a page a tool scales is compared in blocks with what the
// same tool makes of a job that shows the same pages as plain pictures.
// The job the CUPS filter itself emits goes through the same tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/files.h"
#include "tests/support/raster.h"
#include "tests/support/words.h"
#include "tests/support/zokps_runner.h"
#include "tests/support/sanitizers.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using raster::Box;
using raster::Raster;
using raster::Rendering;
using test::DriverFixture;
using test::read_file;
using test::words_of;

constexpr const char* kConfigurationFile = "C:\\DRIVERS\\PSTZOK.CNF";
constexpr const char* kPrologueFile = "C:\\DRIVERS\\PSTZOK.PRE";
const std::string kFontDirectory = "C:\\DRIVERS\\..\\FONTS\\";
const std::string kUrwFonts = "/usr/share/fonts/type1/urw-base35/";
constexpr int kResolution = 100;   // pixels per inch of every rendering
constexpr int kBlock = 10;         // pixels a side of the blocks compared
constexpr double kDarkness = 0.2;  // the most the mean darkness of a block may differ
constexpr double kAlikeShare = 0.97;

const char* const kPicture =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "0 setgray 4 setlinewidth 2 2 96 46 rectstroke 10 10 30 30 rectfill\nshowpage\n%%Trailer\n%%EOF\n";

bool program_available(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The font with its encrypted part in hexadecimal, as a .PFA file holds it:
// the job stays text that every tool passes through untouched. The part
// runs from behind "eexec" and the blank after it to the 512 zeros of the
// trailer (a byte too many at its end is harmless: the part closes its
// file before it).
std::string hexadecimal_font(const std::string& font) {
    const size_t eexec = font.find("eexec");
    const size_t trailer_end = font.rfind("cleartomark");
    if (eexec == std::string::npos || trailer_end == std::string::npos) return "";
    size_t begin = eexec + 5;
    if (font.compare(begin, 2, "\r\n") == 0) {
        begin += 2;
    } else {
        ++begin;
    }
    size_t end = trailer_end;
    for (int zeros = 0; zeros < 512 && end > begin;) zeros += font[--end] == '0';
    static const char kHex[] = "0123456789abcdef";
    std::string text = font.substr(0, begin);
    for (size_t i = begin; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(font[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
        if ((i - begin) % 32 == 31) text += '\n';
    }
    return text + "\n" + font.substr(end);
}

// A font of fonts-urw-base35 under a name no interpreter holds, so only its
// download can show its glyphs.
std::string renamed_font(const std::string& file, const std::string& name, const std::string& new_name) {
    std::string font = read_file(kUrwFonts + file);
    const std::string key = "/FontName /" + name + " def";
    const size_t at = font.find(key);
    if (at == std::string::npos) return "";
    return hexadecimal_font(font.replace(at, key.size(), "/FontName /" + new_name + " def"));
}

// A bit image of 64 by 48 pixels with no symmetry: a solid band, a
// checkerboard, a diagonal.
raster::BitImage test_image() {
    std::vector<std::vector<bool>> rows(48, std::vector<bool>(64, false));
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 64; ++c) rows[r][c] = r < 8 || (r >= 16 && r < 32 && (r / 4 + c / 4) % 2 == 0) || c == r;
    return raster::encode_image(rows, 2);
}

// ---- The job ------------------------------------------------------------------------

struct JobForm {
    std::string keywords = "dscform(3)";  // beside the margins
    bool landscape = false;
    Word page_size = 0;                   // open workstation's word 11, high byte
};

class FivePages {
public:
    explicit FivePages(const std::string& serif, const std::string& sans) : serif_(serif), sans_(sans) {}

    std::string job(const JobForm& form = {}) const {
        DriverFixture f;
        f.sim.add_file(kPrologueFile, raster::prologue_text());
        f.sim.add_file(kConfigurationFile, "margins(18 18 18 18) " + form.keywords);
        f.sim.add_file("PIC.EPS", kPicture);
        f.sim.add_file("PICTURE.IMG", test_image().file());
        f.sim.add_file(kFontDirectory + "ZOKSERIF.PFI", "name(ZokSerif) file(ZOKSERIF) face(60) encode(1)");
        f.sim.add_file(kFontDirectory + "ZOKSANS.PFI", "name(ZokSans) file(ZOKSANS) face(61) encode(1)");
        f.sim.add_file(kFontDirectory + "ZOKSERIF.PFA", serif_);
        f.sim.add_file(kFontDirectory + "ZOKSANS.PFA", sans_);
        f.open_to_file("OUT.PS", form.page_size);
        if (form.landscape) f.escape(Escape::set_landscape, {1});
        const Word right = 2399, bottom = 3149;
        auto text = [&](int x, int y, const std::string& s) { f.call(Op::text, words_of(s), {Word(x), Word(y)}); };
        // 1: a frame on the printable area's edges, the pen set, a pattern.
        f.call(Op::polyline, {}, {0, 0, right, 0, right, bottom, 0, bottom, 0, 0});
        f.call(Op::set_polyline_line_width, {}, {25, 0});
        f.call(Op::set_polyline_line_type, {3});
        f.call(Op::polyline, {}, {200, 300, 2000, 500});
        f.call(Op::set_character_height_in_points, {28});
        f.call(Op::set_text_font, {60});
        text(200, 800, "Page one Hamburgefonstiv");
        f.call(Op::set_fill_interior_style, {2});
        f.call(Op::set_fill_style_index, {5});
        f.call(Op::fill_area, {}, {200, 1000, 400, 1000, 400, 1200, 200, 1200});
        f.call(Op::set_fill_interior_style, {1});
        f.call(Op::fill_area, {}, {600, 1000, 900, 1000, 900, 1600, 600, 1600});
        f.escape(Escape::page_end);
        // 2: the pen of page 1 carried over, the other font, a clip.
        f.call(Op::polyline, {}, {200, 300, 2000, 900});
        f.call(Op::set_text_font, {61});
        text(300, 1200, "Page two sans");
        f.call(Op::set_clipping_rectangle, {1}, {1000, 1400, 2000, 2400});
        f.call(Op::fill_area, {}, {600, 1200, 2300, 1200, 1600, 2800});
        f.escape(Escape::page_end);
        // 3: the pen changed between pages, an included picture.
        f.call(Op::set_polyline_line_width, {}, {9, 0});
        f.call(Op::set_polyline_line_type, {1});
        f.call(Op::polyline, {}, {100, 100, 2300, 3000});
        f.escape(Escape::include_file, [] {
            std::vector<Word> ints = {1, 1, 0};
            for (Word w : words_of("PIC.EPS")) ints.push_back(w);
            return ints;
        }(), {200, 2000, 1100, 2500});
        f.call(Op::set_text_font, {60});
        text(200, 2800, "Page three serif");
        f.escape(Escape::page_end);
        // 4: a bit image, the clip given up.
        f.call(Op::set_clipping_rectangle, {0}, {0, 0, 0, 0});
        f.escape(Escape::bit_image, [] {
            std::vector<Word> ints = {0, 0, 0, 0, 0};
            for (Word w : words_of("PICTURE.IMG")) ints.push_back(w);
            return ints;
        }(), {300, 300, 1579, 1259});
        f.call(Op::polyline, {}, {300, 1500, 2100, 1500});
        f.escape(Escape::page_end);
        // 5: alpha text, with the fonts of pages 1 and 2 again.
        f.escape(Escape::alpha_text, words_of("Alpha text on page five"));
        f.call(Op::set_text_font, {61});
        text(400, 2000, "Five sans");
        f.call(Op::set_text_font, {60});
        text(400, 2400, "Five serif");
        f.escape(Escape::page_end);
        f.close();
        return f.output();
    }

private:
    std::string serif_, sans_;
};

// ---- Running the tools --------------------------------------------------------------

// Writes the job to IN, runs the command with IN and OUT put in, and reads
// OUT back.
std::string through(const std::string& job, const std::string& command, const std::string& name) {
    const fs::path dir = fs::path(ZOK_BINARY_DIR) / "page_tools_render" / name;
    fs::create_directories(dir);
    const fs::path in = dir / "in.ps";
    const fs::path out = dir / "out.ps";
    std::ofstream(in, std::ios::binary) << job;
    std::string line = command;
    for (const auto& [key, path] : {std::pair{"IN", in}, std::pair{"OUT", out}})
        line = std::regex_replace(line, std::regex(std::string("\\b") + key + "\\b"), "'" + path.string() + "'");
    line += " 2>'" + (dir / "messages.txt").string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line << "\n" << read_file(dir / "messages.txt");
    return read_file(out);
}

Rendering rendered(const std::string& job) { return raster::render(job, {"letter", kResolution, "pbmraw"}); }

int differing_pixels(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int row = 0; row < a.height(); ++row)
        for (int column = 0; column < a.width(); ++column) n += a.ink(column, row) != b.ink(column, row);
    return n;
}

int ink_of(const Raster& page) { return page.ink_count(Box{0, 0, page.width() - 1, page.height() - 1}); }

// The pages given, nullptr standing for a blank page.
void expect_pages(const Rendering& got, const std::vector<const Raster*>& expected) {
    ASSERT_EQ(got.problem(), "");
    ASSERT_EQ(got.pages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == nullptr) {
            EXPECT_EQ(ink_of(got.pages[i]), 0) << "page " << i + 1 << " should be blank";
        } else {
            EXPECT_GT(ink_of(got.pages[i]), 0) << "page " << i + 1;
            EXPECT_EQ(differing_pixels(got.pages[i], *expected[i]), 0) << "page " << i + 1;
        }
    }
}

void expect_alike(const Rendering& got, const Rendering& reference) {
    ASSERT_EQ(got.problem(), "");
    ASSERT_EQ(reference.problem(), "");
    ASSERT_EQ(got.pages.size(), reference.pages.size());
    for (size_t i = 0; i < got.pages.size(); ++i) {
        EXPECT_GT(ink_of(got.pages[i]), 0) << "sheet " << i + 1;
        EXPECT_GE(raster::alike_blocks(got.pages[i], reference.pages[i], kBlock, kDarkness), kAlikeShare)
            << "sheet " << i + 1;
    }
}

// The job, its pages and the job of their pictures, made once per process
// by the first test that needs them (inside a test, so that its renderings
// go to a directory named after it: ctest runs the tests side by side).
struct SharedJob {
    FivePages pages;
    std::string job;
    Rendering original;
    std::string reference;
};

class PageToolsRender : public ::testing::Test {
protected:
    void SetUp() override {
        // The tools run outside the driver: under the sanitizers they would
        // find nothing more than in the plain build, only take its time.
        if (test::under_sanitizers()) GTEST_SKIP() << "the page tools run in the build without sanitizers";
        if (!raster::ghostscript_available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
        static const SharedJob* const shared = []() -> SharedJob* {
            const std::string serif = renamed_font("NimbusRoman-Regular.t1", "NimbusRoman-Regular", "ZokSerif");
            const std::string sans = renamed_font("NimbusSans-Bold.t1", "NimbusSans-Bold", "ZokSans");
            if (serif.empty() || sans.empty()) return nullptr;
            auto* made = new SharedJob{FivePages(serif, sans), "", {}, ""};
            made->job = made->pages.job();
            made->original = rendered(made->job);
            made->reference = raster::image_job(made->original.pages, "18 18 594 774");
            return made;
        }();
        ASSERT_NE(shared, nullptr) << "the fonts of fonts-urw-base35 are not installed";
        shared_ = shared;
        ASSERT_EQ(shared_->original.problem(), "");
        ASSERT_EQ(shared_->original.pages.size(), 5u);
    }
    const Raster* page(int n) const { return &shared_->original.pages[static_cast<size_t>(n - 1)]; }
    std::vector<const Raster*> pages(const std::vector<int>& numbers) const {
        std::vector<const Raster*> list;
        for (int n : numbers) list.push_back(n == 0 ? nullptr : page(n));
        return list;
    }
    static void require(const std::string& program) {
        if (!program_available(program)) GTEST_FAIL() << program << " is not installed (see scripts/install-deps)";
    }
    const FivePages& five() const { return shared_->pages; }
    const std::string& job() const { return shared_->job; }
    const std::string& reference() const { return shared_->reference; }

    const SharedJob* shared_ = nullptr;
};

// The same pages with and without page comments: the form changes nothing
// a page shows.
TEST_F(PageToolsRender, ThePagesLookAsInTheDefaultForm) {
    expect_pages(rendered(five().job({"eoftype(PC)"})), pages({1, 2, 3, 4, 5}));
}

// Tools that pick, reorder and gather pages without scaling them: every
// page comes out pixel for pixel as in the job, blank ones where the tool
// adds them.
TEST_F(PageToolsRender, ToolsThatMovePagesKeepEveryPageAsItIs) {
    const struct {
        const char* name;
        const char* command;
        std::vector<int> pages;   // 0 a blank page
    } cases[] = {
        {"psselect-range", "psselect -q -p2-4 IN OUT", {2, 3, 4}},
        {"psselect-pick", "psselect -q -p5,1,3 IN OUT", {5, 1, 3}},
        {"psselect-reverse", "psselect -q -r IN OUT", {5, 4, 3, 2, 1}},
        {"psselect-odd", "psselect -q -o IN OUT", {1, 3, 5}},
        {"psselect-even", "psselect -q -e IN OUT", {2, 4}},
        {"pstops-swap", "pstops -q -pletter '2:1,0' IN OUT", {2, 1, 4, 3, 0, 5}},
        {"pstops-twice", "pstops -q -pletter '1:0,0' IN OUT", {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {"psbook", "psbook -q IN OUT", {0, 1, 2, 0, 0, 3, 4, 5}},
        {"cups-page-ranges", "cupsfilter -m application/vnd.cups-postscript -o page-ranges=2-4 IN >OUT", {2, 3, 4}},
        {"cups-page-set-odd", "cupsfilter -m application/vnd.cups-postscript -o page-set=odd IN >OUT", {1, 3, 5}},
        {"cups-page-set-even", "cupsfilter -m application/vnd.cups-postscript -o page-set=even IN >OUT", {2, 4}},
        {"cups-reverse", "cupsfilter -m application/vnd.cups-postscript -o outputorder=reverse IN >OUT",
         {5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        require(std::string(c.command).substr(0, std::string(c.command).find(' ')));
        expect_pages(rendered(through(job(), c.command, c.name)), pages(c.pages));
    }
}

// Tools that scale, turn and gather pages on a sheet: the sheets look as
// the same tool makes them of the pages shown as pictures.
TEST_F(PageToolsRender, ToolsThatScalePagesPlaceThemAsTheyPlacePictures) {
    const struct {
        const char* name;
        const char* command;
        size_t sheets;
    } cases[] = {
        {"psnup-2", "psnup -q -pletter -2 IN OUT", 3},
        {"psnup-4", "psnup -q -pletter -4 IN OUT", 2},
        {"pstops-scaled", "pstops -q -pletter '2:0@0.5(1in,1in)+1@0.5(4.25in,5.5in)' IN OUT", 3},
        {"pstops-turned", "pstops -q -pletter '1:0L@0.7(8in,1in)' IN OUT", 5},
        {"psresize", "psresize -q -Pletter -pa4 IN OUT", 5},
        {"cups-number-up-2", "cupsfilter -m application/vnd.cups-postscript -o number-up=2 IN >OUT", 3},
        {"cups-number-up-4", "cupsfilter -m application/vnd.cups-postscript -o number-up=4 IN >OUT", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        require(std::string(c.command).substr(0, std::string(c.command).find(' ')));
        const Rendering got = rendered(through(job(), c.command, c.name));
        const Rendering pictures = rendered(through(reference(), c.command, std::string(c.name) + "-reference"));
        ASSERT_EQ(got.pages.size(), c.sheets);
        expect_alike(got, pictures);
    }
}

// epsffit scales the job's bounding box into the box asked for: the frame
// drawn on the printable area's edges lands on the box's edges.
TEST_F(PageToolsRender, EpsffitPutsThePrintableAreaIntoTheBox) {
    require("epsffit");
    require("psselect");
    const std::string first = through(job(), "psselect -q -p1 IN OUT", "epsffit-first");
    const Rendering got = rendered(through(first, "epsffit 100 150 400 550 IN OUT", "epsffit"));
    ASSERT_EQ(got.problem(), "");
    ASSERT_EQ(got.pages.size(), 1u);
    // The box in pixels, rows from the top of the 11-inch sheet.
    auto pixels = [](int points) { return points * kResolution / 72; };
    const Box box{pixels(100), pixels(792 - 550), pixels(400), pixels(792 - 150)};
    const Box ink = got.pages[0].ink_box();
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, box.left - 1);
    EXPECT_GE(ink.top, box.top - 1);
    EXPECT_LE(ink.right, box.right + 1);
    EXPECT_LE(ink.bottom, box.bottom + 1);
    // The box keeps the proportions: it fills the width or the height.
    EXPECT_TRUE((std::abs(ink.left - box.left) <= 2 && std::abs(ink.right - box.right) <= 2) ||
                (std::abs(ink.top - box.top) <= 2 && std::abs(ink.bottom - box.bottom) <= 2))
        << ink.left << " " << ink.top << " " << ink.right << " " << ink.bottom;
    const std::string reference_first = through(reference(), "psselect -q -p1 IN OUT", "epsffit-first-reference");
    expect_alike(got, rendered(through(reference_first, "epsffit 100 150 400 550 IN OUT", "epsffit-reference")));
}

// ps2pdf on a machine whose paper is another makes pages of the job's size.
TEST_F(PageToolsRender, Ps2pdfKeepsThePageSizeTheJobAsksFor) {
    require("ps2pdf");
    const struct {
        const char* name;
        JobForm form;
        const char* paper;
        const char* media_box;
    } cases[] = {
        {"letter", {}, "a4", "[0 0 612 792]"},
        {"a4", {"dscform(3)", false, 21}, "letter", "[0 0 595 842]"},
        {"landscape", {"dscform(3)", true, 0}, "a4", "[0 0 612 792]"},
        {"legal", {"dscform(3)", false, 31}, "a4", "[0 0 612 1008]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf =
            through(five().job(c.form), std::string("ps2pdf -sPAPERSIZE=") + c.paper + " IN OUT", std::string("ps2pdf-") + c.name);
        const std::regex media_box("/MediaBox\\s*(\\[[^\\]]*\\])");
        int boxes = 0;
        for (std::sregex_iterator at(pdf.begin(), pdf.end(), media_box), end; at != end; ++at, ++boxes)
            EXPECT_EQ((*at)[1].str(), c.media_box);
        EXPECT_EQ(boxes, 5);
    }
}

// ---- What the CUPS filter emits -----------------------------------------------------

// Four pages through the filter, as a queue gets them: a pen carried from
// page to page, a clip, alpha text, text in resident fonts.
const char* const kFilterScript =
    "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"OUT.PS\"\n"
    "polyline pts 0 0 2399 0 2399 3149 0 3149 0 0\n"
    "set_polyline_line_width pts 25 0\n"
    "polyline pts 200 300 2000 500\n"
    "set_text_font ints 14\n"
    "set_character_height_in_points ints 30\n"
    "text pts 200 800 str \"Filter page one\"\n"
    "escape.20\n"
    "polyline pts 200 300 2000 900\n"
    "set_clipping_rectangle ints 1 pts 1000 1400 2000 2400\n"
    "fill_rectangle pts 600 1200 2300 2800\n"
    "escape.20\n"
    "set_clipping_rectangle ints 0 pts 0 0 0 0\n"
    "set_polyline_line_type ints 2\n"
    "polyline pts 100 100 2300 3000\n"
    "escape.25 str \"Alpha text on page three\"\n"
    "escape.20\n"
    "set_text_font ints 2\n"
    "text pts 400 2000 str \"Page four\"\n"
    "escape.20\n"
    "close_workstation\n";

TEST_F(PageToolsRender, TheJobOfTheCupsFilterGoesThroughTheSameTools) {
    const fs::path dir = fs::path(ZOK_BINARY_DIR) / "page_tools_render" / "cups-filter";
    fs::create_directories(dir);
    std::ofstream(dir / "job.zcs", std::ios::binary) << kFilterScript;
    const test::ChildResult filtered =
        test::run_child({{test::zokps_program().string(), "--cups-filter", "1", "user", "title", "1", "", "job.zcs"},
                         dir, "", {}});
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    const std::string job = filtered.out;
    ASSERT_NE(job.find("%%BeginFeature: *PageSize Letter"), std::string::npos);
    const Rendering own = rendered(job);
    ASSERT_EQ(own.problem(), "");
    ASSERT_EQ(own.pages.size(), 4u);
    auto filter_pages = [&](const std::vector<int>& numbers) {
        std::vector<const Raster*> list;
        for (int n : numbers) list.push_back(n == 0 ? nullptr : &own.pages[static_cast<size_t>(n - 1)]);
        return list;
    };
    require("psbook");
    require("cupsfilter");
    expect_pages(rendered(through(job, "psbook -q -s8 IN OUT", "filter-psbook")), filter_pages({0, 1, 2, 0, 0, 3, 4, 0}));
    expect_pages(rendered(through(job, "psselect -q -r IN OUT", "filter-reverse")), filter_pages({4, 3, 2, 1}));
    expect_pages(rendered(through(job, "cupsfilter -m application/vnd.cups-postscript -o page-ranges=3 IN >OUT",
                                  "filter-cups-range")),
                 filter_pages({3}));
    const std::string reference = raster::image_job(own.pages, "18 18 594 774");
    const struct {
        const char* name;
        const char* command;
    } scaling[] = {
        {"filter-psnup-2", "psnup -q -pletter -2 IN OUT"},
        {"filter-cups-number-up-2", "cupsfilter -m application/vnd.cups-postscript -o number-up=2 IN >OUT"},
        {"filter-cups-number-up-4", "cupsfilter -m application/vnd.cups-postscript -o number-up=4 IN >OUT"},
    };
    for (const auto& c : scaling) {
        SCOPED_TRACE(c.name);
        expect_alike(rendered(through(job, c.command, c.name)),
                     rendered(through(reference, c.command, std::string(c.name) + "-reference")));
    }
}

}  // namespace
}  // namespace zok
