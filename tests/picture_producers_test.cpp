// Pictures made on this machine by real producers (ImageMagick, Ghostscript's
// eps2write and pdfwrite, pstoedit), made at test time and included through
// the library's C interface: a picture that is left out or changed says why
// with its name, one whose box stands before its trailer is placed, and a
// picture with binary data prints like its ASCII twin once it is copied byte
// for byte, where the default copy breaks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/raster.h"
#include "tests/support/temp_directory.h"
#include "tests/support/zokps_runner.h"
#include "zok/zok_driver.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::run_child;

// Debian's ImageMagick policy forbids writing PostScript; this one allows
// the encapsulated forms that the tests make.
constexpr const char* kPermissivePolicy =
    "<policymap>\n"
    "  <policy domain=\"coder\" rights=\"read|write\" pattern=\"{EPS2,EPS3,EPSF,EPSI,EPT2,EPT3,PNG}\" />\n"
    "</policymap>\n";

// A PostScript drawing for the producers that convert PostScript: a frame and
// a thick diagonal, 100 by 50 points.
constexpr const char* kDrawing =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
    "4 setlinewidth 2 2 moveto 98 2 lineto 98 48 lineto 2 48 lineto closepath stroke\n"
    "10 setlinewidth 0 0 moveto 100 50 lineto stroke showpage\n";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real ImageMagick converter: the versioned name first, so that no
// wrapper in PATH stands in for it.
std::string image_converter() {
    for (const char* name : {"convert-im6.q16", "magick", "convert"}) {
        const std::string tool = test::find_tool(name);
        if (!tool.empty()) return tool;
    }
    return "";
}

// One open workstation through the C interface, writing C:\JOB.PS; drive C:
// is the test's directory, the driver's home ZOKDRV in it with the prologue.
class CJob {
public:
    CJob(const fs::path& home, bool binary_pictures) : driver_(zok_driver_create_host(home.c_str())) {
        if (driver_ == nullptr) return;
        zok_driver_set_binary_pictures(driver_, binary_pictures ? 1 : 0);
        std::vector<int16_t> ints = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0};
        for (char c : std::string("C:\\JOB.PS")) ints.push_back(static_cast<uint8_t>(c));
        opened_ = call(1, 0, ints, {}) != 0;
    }
    ~CJob() { zok_driver_destroy(driver_); }
    CJob(const CJob&) = delete;
    CJob& operator=(const CJob&) = delete;

    bool opened() const { return opened_; }
    ZokDriver* driver() const { return driver_; }

    // Escape 30: the picture in the rectangle, keeping its proportions.
    void include(const std::string& dos_name, int x0, int y0, int x1, int y1) {
        std::vector<int16_t> ints = {1, 1, 0};
        for (char c : dos_name) ints.push_back(static_cast<uint8_t>(c));
        call(5, 30, ints, {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                           static_cast<int16_t>(y1)});
    }
    void close() { call(2, 0, {}, {}); }

private:
    int16_t call(int16_t opcode, int16_t sub, const std::vector<int16_t>& ints, const std::vector<int16_t>& pts) {
        static const uint8_t home[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};
        std::vector<int16_t> control(12, 0), int_in(128, 0), pts_in(256, 0), int_out(45, 0), pts_out(12, 0);
        std::copy(ints.begin(), ints.end(), int_in.begin());
        std::copy(pts.begin(), pts.end(), pts_in.begin());
        control[0] = opcode;
        control[1] = static_cast<int16_t>(pts.size() / 2);
        control[3] = static_cast<int16_t>(ints.size());
        control[5] = sub;
        control[6] = 1;
        const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
        return zok_entry(driver_, &params, opcode == 1 ? 0 : 1, home);
    }

    ZokDriver* driver_;
    bool opened_ = false;
};

class PictureProducers : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(home());
        fs::copy_file(fs::path(ZOK_SOURCE_DIR) / "prologue" / "PSTZOK.PRE", home() / "PSTZOK.PRE");
        fs::create_directory(root_ / "magick");
        std::ofstream(root_ / "magick" / "policy.xml") << kPermissivePolicy;
        std::ofstream(root_ / "DRAWING.PS") << kDrawing;
    }

    fs::path home() const { return root_ / "ZOKDRV"; }
    fs::path at(const std::string& name) const { return root_ / name; }
    std::string job() const { return read_file(root_ / "JOB.PS"); }

    // Runs a producer in the test's directory; true when it made the file.
    bool make(std::vector<std::string> argv, const std::string& made) {
        if (argv.empty() || argv[0].empty()) return false;
        if (argv[0].find('/') == std::string::npos) argv[0] = test::find_tool(argv[0]);
        const test::ChildResult r =
            run_child({argv, root_.path(), "", {{"MAGICK_CONFIGURE_PATH", (root_ / "magick").string()}}});
        const bool ok = r.status == 0 && fs::exists(at(made)) && fs::file_size(at(made)) > 0;
        EXPECT_TRUE(ok) << argv[0] << " did not make " << made << ": " << r.err;
        return ok;
    }
    bool convert(const std::vector<std::string>& args, const std::string& made) {
        std::vector<std::string> argv = {image_converter()};
        argv.insert(argv.end(), args.begin(), args.end());
        return make(argv, made);
    }
    bool ghostscript(const std::string& device, const std::string& made) {
        return make({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=" + device, "-sOutputFile=" + made,
                     "DRAWING.PS"},
                    made);
    }
    // A swirled gradient: smooth tones that a DCT picture keeps closely.
    bool make_source_image() {
        return convert({"-size", "200x120", "gradient:white-black", "-swirl", "90", "SOURCE.PNG"}, "SOURCE.PNG");
    }

    void require(const std::string& tool) {
        if (test::find_tool(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    void require_converter() {
        if (image_converter().empty()) GTEST_SKIP() << "ImageMagick is not installed";
    }

    test::TempDirectory root_{"zokpictures"};
};

// ---- What the driver tells of each picture ------------------------------------

TEST_F(PictureProducers, ALeftOutOrChangedPictureSaysWhyWithItsName) {
    require_converter();
    require("gs");
    ASSERT_TRUE(make_source_image());
    ASSERT_TRUE(ghostscript("pdfwrite", "DRAWING.PDF"));
    ASSERT_TRUE(convert({"SOURCE.PNG", "-quality", "90", "-compress", "jpeg", "eps2:DCT.EPS"}, "DCT.EPS"));
    ASSERT_TRUE(convert({"SOURCE.PNG", "-quality", "90", "-compress", "jpeg", "ept2:DCT.EPT"}, "DCT.EPT"));
    const struct {
        const char* what;
        const char* name;
        ZokPictureProblem why;
        const char* said;   // what the line says beside the name
    } cases[] = {
        {"a missing file", "C:\\NOPE.EPS", ZOK_PICTURE_NOT_OPENED, "is left out: it cannot be opened"},
        {"a PDF from Ghostscript", "C:\\DRAWING.PDF", ZOK_PICTURE_NOT_POSTSCRIPT, "is left out: it is not PostScript"},
        {"a PNG from ImageMagick", "C:\\SOURCE.PNG", ZOK_PICTURE_NOT_POSTSCRIPT, "is left out: it is not PostScript"},
        {"DCT data from ImageMagick", "C:\\DCT.EPS", ZOK_PICTURE_END_BYTES_CHANGED,
         "will not print as drawn: it holds bytes 0x04 or 0x1A"},
        {"DCT data behind a DOS header", "C:\\DCT.EPT", ZOK_PICTURE_END_BYTES_CHANGED,
         "will not print as drawn: it holds bytes 0x04 or 0x1A"},
    };
    CJob j(home(), false);
    ASSERT_TRUE(j.opened()) << zok_last_error();
    EXPECT_EQ(zok_driver_refused_pictures(j.driver(), nullptr), 0u);
    EXPECT_STREQ(zok_driver_last_picture_problem(j.driver()), "");
    unsigned count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        j.include(c.name, 300, 300, 1300, 900);
        ZokPictureProblem why = ZOK_PICTURE_PRINTED;
        EXPECT_EQ(zok_driver_refused_pictures(j.driver(), &why), ++count);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(std::string(zok_driver_last_picture_problem(j.driver())).rfind(
                      std::string("the picture ") + c.name + " " + c.said, 0),
                  0u)
            << zok_driver_last_picture_problem(j.driver());
    }
    j.close();
    const std::string text = job();
    EXPECT_EQ(text.find("%%BeginFile: C:\\NOPE.EPS"), std::string::npos);
    EXPECT_EQ(text.find("%%BeginFile: C:\\DRAWING.PDF"), std::string::npos);
    EXPECT_EQ(text.find("%%BeginFile: C:\\SOURCE.PNG"), std::string::npos);
    EXPECT_NE(text.find("%%BeginFile: C:\\DCT.EPS"), std::string::npos) << "changed, but printed";
    EXPECT_NE(text.find("%%BeginFile: C:\\DCT.EPT"), std::string::npos);
}

// Text pictures from every producer print and leave nothing to be told; the
// box that pstoedit writes before its trailer places its picture, on the
// raster where the drawing lies.
TEST_F(PictureProducers, TextPicturesOfEveryProducerPrintWithoutAWord) {
    require_converter();
    require("gs");
    require("pstoedit");
    ASSERT_TRUE(make_source_image());
    ASSERT_TRUE(convert({"SOURCE.PNG", "-compress", "none", "epsf:HEX.EPS"}, "HEX.EPS"));
    ASSERT_TRUE(ghostscript("eps2write", "GS.EPS"));
    ASSERT_TRUE(make({"pstoedit", "-q", "-f", "ps", "DRAWING.PS", "PSTOEDIT.EPS"}, "PSTOEDIT.EPS"));
    const std::string pstoedit = read_file(at("PSTOEDIT.EPS"));
    ASSERT_NE(pstoedit.find("%%BoundingBox: (atend)"), std::string::npos) << "the form this test is about";
    ASSERT_LT(pstoedit.rfind("%%BoundingBox:"), pstoedit.find("%%Trailer")) << "the box before the trailer";

    const struct {
        const char* name;
        int x0, y0, x1, y1;
    } pictures[] = {
        {"C:\\HEX.EPS", 200, 200, 1199, 799},
        {"C:\\GS.EPS", 1300, 200, 2299, 799},
        {"C:\\PSTOEDIT.EPS", 200, 1000, 1199, 1499},   // 100 by 50 points: 1000 by 500 units
    };
    CJob j(home(), false);
    ASSERT_TRUE(j.opened()) << zok_last_error();
    for (const auto& p : pictures) j.include(p.name, p.x0, p.y0, p.x1, p.y1);
    EXPECT_EQ(zok_driver_refused_pictures(j.driver(), nullptr), 0u) << zok_driver_last_picture_problem(j.driver());
    j.close();
    const std::string text = job();
    for (const auto& p : pictures) EXPECT_NE(text.find(std::string("%%BeginFile: ") + p.name), std::string::npos) << p.name;

    const raster::Rendering r = raster::render(text);
    ASSERT_EQ(r.problem(), "");
    ASSERT_EQ(r.pages.size(), 1u);
    const raster::Raster& page = r.pages[0];
    const raster::Sheet sheet(page);
    // The frame of the pstoedit picture runs along the rectangle's edges;
    // its box of 101 by 51 points keeps its proportions 990 units wide,
    // centred.
    const raster::Box drawn = page.ink_box(sheet.box(150, 950, 1249, 1549));
    const raster::Box target = sheet.box(205, 1000, 1194, 1499);
    EXPECT_NEAR(drawn.left, target.left, 2);
    EXPECT_NEAR(drawn.right, target.right, 2);
    EXPECT_NEAR(drawn.top, target.top, 2);
    EXPECT_NEAR(drawn.bottom, target.bottom, 2);
}

// ---- Binary pictures ------------------------------------------------------------

// The share of pixels of the region in which two pages differ.
double differing_share(const raster::Raster& a, const raster::Raster& b, const raster::Box& region) {
    int differ = 0;
    for (int row = region.top; row <= region.bottom; ++row)
        for (int column = region.left; column <= region.right; ++column) differ += a.ink(column, row) != b.ink(column, row);
    return static_cast<double>(differ) / (static_cast<double>(region.width()) * region.height());
}

TEST_F(PictureProducers, ADctPictureCopiedByteForBytePrintsLikeItsAsciiTwin) {
    require_converter();
    require("gs");
    ASSERT_TRUE(make_source_image());
    ASSERT_TRUE(convert({"SOURCE.PNG", "-quality", "95", "-compress", "jpeg", "eps2:DCT.EPS"}, "DCT.EPS"));
    ASSERT_TRUE(convert({"SOURCE.PNG", "-compress", "none", "epsf:TWIN.EPS"}, "TWIN.EPS"));
    const std::string dct = read_file(at("DCT.EPS"));
    ASSERT_NE(dct.find("DCTDecode"), std::string::npos);
    ASSERT_NE(dct.find_first_of(std::string("\x04\x1A", 2)), std::string::npos) << "binary data, the case at hand";

    const auto job_of = [&](const std::string& name, bool binary) {
        CJob j(home(), binary);
        EXPECT_TRUE(j.opened()) << zok_last_error();
        j.include(name, 300, 300, 1299, 899);
        j.close();
        return job();
    };
    const raster::Rendering twin = raster::render(job_of("C:\\TWIN.EPS", false));
    ASSERT_EQ(twin.problem(), "");
    ASSERT_EQ(twin.pages.size(), 1u);
    const raster::Box region = raster::Sheet(twin.pages[0]).box(300, 300, 1299, 899);
    ASSERT_GT(twin.pages[0].ink_count(region), region.width() * region.height() / 10) << "the twin draws";

    const raster::Rendering copied = raster::render(job_of("C:\\DCT.EPS", true));
    EXPECT_EQ(copied.problem(), "") << "no PostScript error";
    ASSERT_EQ(copied.pages.size(), 1u);
    EXPECT_LT(differing_share(copied.pages[0], twin.pages[0], region), 0.01);

    // The default copy blanks the picture's data: an error, or a picture
    // unlike its twin.
    const raster::Rendering blanked = raster::render(job_of("C:\\DCT.EPS", false));
    const bool broken = blanked.problem() != "" || blanked.pages.size() != 1 ||
                        differing_share(blanked.pages[0], twin.pages[0], region) > 0.05;
    EXPECT_TRUE(broken) << "the blanking changes the picture, which is why it warns";
}

TEST_F(PictureProducers, ADosPictureWithAPreviewCopiedByteForByteSendsOnlyItsPostScript) {
    require_converter();
    require("gs");
    ASSERT_TRUE(make_source_image());
    ASSERT_TRUE(convert({"SOURCE.PNG", "-quality", "95", "-compress", "jpeg", "ept2:DCT.EPT"}, "DCT.EPT"));
    const std::string file = read_file(at("DCT.EPT"));
    ASSERT_EQ(file.substr(0, 4), "\xC5\xD0\xD3\xC6");
    const auto word32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(file[at + static_cast<size_t>(i)]);
        return static_cast<size_t>(v);
    };
    const std::string section = file.substr(word32(4), word32(8));
    CJob j(home(), true);
    ASSERT_TRUE(j.opened()) << zok_last_error();
    j.include("C:\\DCT.EPT", 300, 300, 1299, 899);
    EXPECT_EQ(zok_driver_refused_pictures(j.driver(), nullptr), 0u) << zok_driver_last_picture_problem(j.driver());
    j.close();
    const std::string text = job();
    const std::string begin = "%%BeginFile: C:\\DCT.EPT\r\n";
    const size_t from = text.find(begin);
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from + begin.size(), section.size()), section) << "byte for byte";
    const std::string end_file = "\r\n%%EndFile\r\n";
    EXPECT_EQ(text.substr(from + begin.size() + section.size(), end_file.size()), end_file);
    const raster::Rendering r = raster::render(text);
    EXPECT_EQ(r.problem(), "");
}

// zokps --binary-pictures asks the same for its run; with --dsc the job says
// that it holds binary data. Without it the picture is blanked as ever.
TEST_F(PictureProducers, ZokpsCopiesPicturesByteForByteOnRequest) {
    require_converter();
    ASSERT_TRUE(make_source_image());
    ASSERT_TRUE(convert({"SOURCE.PNG", "-quality", "90", "-compress", "jpeg", "eps2:DCT.EPS"}, "DCT.EPS"));
    const std::string picture = read_file(at("DCT.EPS"));
    std::ofstream(at("s.zcs")) << "open_workstation ints 1 1 1 3 1 2 1 0 1 1 2 0 str \"JOB.PS\"\n"
                                  "escape.30 pts 300 300 1299 899 ints 1 1 0 str \"DCT.EPS\"\n"
                                  "close_workstation\n";
    const struct {
        std::vector<std::string> options;
        bool unchanged;
        bool says_binary;
    } cases[] = {
        {{}, false, false},
        {{"--binary-pictures"}, true, false},
        {{"--binary-pictures", "--dsc"}, true, true},
        {{"--dsc"}, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("s.zcs");
        SCOPED_TRACE(args.front());
        const test::ChildResult r = test::run_program(root_.path(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = job();
        EXPECT_EQ(text.find(picture) != std::string::npos, c.unchanged);
        EXPECT_EQ(text.find("%%DocumentData: Binary\r\n") != std::string::npos, c.says_binary);
    }
}

// Through the program: each picture that is left out or changed is a
// warning with the script's line, the file's name and the reason, and
// --strict fails the run; the forms that the driver places (pstoedit's box
// before its trailer, a box given only to a fraction of a point) and a
// binary picture copied byte for byte print without a word.
TEST_F(PictureProducers, ZokpsWarnsOfEveryPictureLeftOutOrChangedWithItsLineNameAndReason) {
    require_converter();
    require("gs");
    require("pstoedit");
    ASSERT_TRUE(make_source_image());
    ASSERT_TRUE(ghostscript("pdfwrite", "DRAWING.PDF"));
    ASSERT_TRUE(ghostscript("eps2write", "GS.EPS"));
    ASSERT_TRUE(make({"pstoedit", "-q", "-f", "ps", "DRAWING.PS", "PSTOEDIT.EPS"}, "PSTOEDIT.EPS"));
    ASSERT_TRUE(convert({"SOURCE.PNG", "-quality", "90", "-compress", "jpeg", "eps2:DCT.EPS"}, "DCT.EPS"));
    // Ghostscript's picture with its whole-point box taken out: only the
    // box to a fraction of a point is left.
    {
        std::string hires;
        std::istringstream lines(read_file(at("GS.EPS")));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("%%BoundingBox:", 0) != 0) hires += line + "\n";
        ASSERT_NE(hires.find("%%HiResBoundingBox:"), std::string::npos) << "the form this case is about";
        std::ofstream(at("HIRES.EPS"), std::ios::binary) << hires;
    }
    const struct {
        const char* what;
        const char* name;
        std::vector<std::string> options;
        const char* warning;   // after "s.zcs:2: warning: the picture NAME "; null: none
    } cases[] = {
        {"pstoedit's box before its trailer", "PSTOEDIT.EPS", {}, nullptr},
        {"only a box to a fraction of a point", "HIRES.EPS", {}, nullptr},
        {"DCT data from ImageMagick", "DCT.EPS", {}, "will not print as drawn: it holds bytes 0x04 or 0x1A"},
        {"DCT data copied byte for byte", "DCT.EPS", {"--binary-pictures"}, nullptr},
        {"a PDF from Ghostscript", "DRAWING.PDF", {}, "is left out: it is not PostScript"},
        {"a PNG from ImageMagick", "SOURCE.PNG", {}, "is left out: it is not PostScript"},
        {"a missing file", "NOPE.EPS", {}, "is left out: it cannot be opened or read: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(at("s.zcs")) << "open_workstation ints 1 1 1 3 1 2 1 0 1 1 2 0 str \"JOB.PS\"\n"
                                      "escape.30 pts 300 300 1299 899 ints 1 1 0 str \""
                                   << c.name << "\"\nclose_workstation\n";
        for (const bool strict : {false, true}) {
            std::vector<std::string> args = c.options;
            if (strict) args.push_back("--strict");
            args.push_back("s.zcs");
            const test::ChildResult r = test::run_program(root_.path(), args);
            if (c.warning == nullptr) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                EXPECT_NE(job().find(std::string("%%BeginFile: ") + c.name), std::string::npos);
            } else {
                EXPECT_EQ(r.status, strict ? 1 : 0) << r.err;
                EXPECT_NE(r.err.find(std::string("s.zcs:2: warning: the picture ") + c.name + " " + c.warning),
                          std::string::npos)
                    << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
            }
        }
    }
}

}  // namespace
}  // namespace zok
