// Rendering the job through Ghostscript.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/bundle.h"
#include "host/render/render.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::ghostscript_installed;
using test::is_whole_job;
using test::kDrawAndClose;
using test::kOpenArguments;
using test::open_to_file;
using test::open_to_port;
using test::pdf_page_count;
using test::read_file;
using test::run_program;
using test::RunOptions;
using test::ChildResult;
using test::Scratch;
using test::TempDirectory;
using test::write_file;
// Checks the way from a finished job to a PDF or PNG. The tests of file names, arguments and
// program search call the host functions directly and need no Ghostscript; the others play a
// script with --pdf in a Scratch directory. Those that inspect a real PDF are skipped without
// Ghostscript, while those on failures expect status 1 with the reason on standard error. The path
// below is the built bundle, from which the last test takes its driver files.
const fs::path kBuildBundle = fs::path(ZOK_BINARY_DIR) / "bundle";

TEST(ZokpsRender, PngFileNamesCarryThePageNumber) {
    struct Case {
        const char* output;
        const char* page_2;
        const char* pattern;
    };
    // The number goes before a final .png, or at the end when there is none; the dots in
    // dir.x/a.b.png are otherwise left alone. Ghostscript reads the output name as a format, so a
    // literal percent sign is doubled in the template but not in the real file name: 100%.png
    // gives the template 100%%-%d.png and the file 100%-2.png.
    const Case cases[] = {
        {"demo.png", "demo-2.png", "demo-%d.png"},
        {"out/page", "out/page-2", "out/page-%d"},
        {"dir.x/a.b.png", "dir.x/a.b-2.png", "dir.x/a.b-%d.png"},
        {"100%.png", "100%-2.png", "100%%-%d.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(png_page_file(c.output, 2), c.page_2);
        EXPECT_EQ(png_output_template(c.output), c.pattern);
    }
}

TEST(ZokpsRender, GhostscriptRunsSafeAndNamesItsOutput) {
    const std::vector<std::string> pdf = ghostscript_arguments({RenderFormat::pdf, "/j/demo.ps", "/o/a%b.pdf"});
    // The whole list is compared, order included. Under -dSAFER Ghostscript may touch only
    // permitted files, so the job and the output are each named. The percent sign is doubled only
    // in -sOutputFile, which is a format; the permission takes the plain path.
    EXPECT_EQ(pdf, (std::vector<std::string>{"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET",
                                             "--permit-file-read=/j/demo.ps", "--permit-file-write=/o/a%b.pdf",
                                             "-sDEVICE=pdfwrite", "-sOutputFile=/o/a%%b.pdf", "-f", "/j/demo.ps"}));
    const std::vector<std::string> png = ghostscript_arguments({RenderFormat::png, "/j/demo.ps", "/o/p.png"});
    EXPECT_EQ(png.front(), "-dSAFER");
    EXPECT_TRUE(std::find(png.begin(), png.end(), "-sOutputFile=/o/p-%d.png") != png.end());
    EXPECT_EQ(png.back(), "/j/demo.ps");
    RenderRequest sized{RenderFormat::pdf, "/j/demo.ps", "o.pdf"};
    // The two requests above leave the size unset, and the exact PDF list shows that no size words
    // are passed then. -dFIXEDMEDIA keeps the job's own page size requests from replacing the
    // given one.
    sized.page_width_points = 612;
    sized.page_height_points = 792;
    const std::vector<std::string> on_letter = ghostscript_arguments(sized);
    for (const char* word : {"-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA"})
        EXPECT_TRUE(std::find(on_letter.begin(), on_letter.end(), word) != on_letter.end()) << word;
}

TEST(ZokpsRender, PdfSheetIsThePageOpenWorkstationChose) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    // In 0x1500 the high byte 0x15 is index 21, and in 0x1F00 it is 31. The boxes are in points,
    // 72 to the inch, so 612 by 1008 is 8.5 by 14 inches.
    const struct {
        const char* word11;   // page size index in the high byte, output to a file
        const char* media_box;
    } cases[] = {{"0", "[0 0 612 792]"}, {"0x1500", "[0 0 595 841]"}, {"0x1F00", "[0 0 612 1008]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word11);
        Scratch scratch;
        const ChildResult result =
            scratch.play(std::string(kOpenArguments) + " " + c.word11 + " str \"OUT.PS\"\n" + kDrawAndClose,
                         {"--pdf", "o.pdf"});
        ASSERT_EQ(result.status, 0) << result.err;
        RunOptions gs;
        gs.program = "/usr/bin/gs";
        // Asks Ghostscript itself for the MediaBox of page 1. -dNOSAFER lets the PostScript file
        // operator open o.pdf, and -q keeps the banner out, so the output is the array and a
        // newline and can be compared whole.
        const ChildResult box = run_program(scratch.path(),
                                            {"-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                                             "(o.pdf) (r) file runpdfbegin 1 pdfgetpage /MediaBox pget pop == quit"},
                                            gs);
        EXPECT_EQ(box.out, std::string(c.media_box) + "\n");
    }
}

TEST(ZokpsRender, FindProgramSearchesThePathInOrder) {
    TempDirectory dirs;
    write_file(dirs / "a" / "tool", "");
    write_file(dirs / "b" / "tool", "#!/bin/sh\n");
    fs::permissions(dirs / "b" / "tool", fs::perms::owner_all);
    // A second executable match further along the path: without it, a search running from the far
    // end would also find b's tool and pass.
    write_file(dirs / "c" / "tool", "#!/bin/sh\n");
    fs::permissions(dirs / "c" / "tool", fs::perms::owner_all);
    const std::string path = (dirs / "a").string() + ":" + (dirs / "b").string() + ":" + (dirs / "c").string();
    EXPECT_EQ(find_program("tool", path), (dirs / "b" / "tool").string()) << "a's tool is not executable";
    EXPECT_EQ(find_program("none", path), std::nullopt);
}

TEST(ZokpsRender, MissingGhostscriptIsAClearErrorNamingThePackage) {
    Scratch scratch;
    TempDirectory empty_path;
    RunOptions options;
    // With an empty directory as the whole PATH no gs can be found, even where Ghostscript is
    // installed, so this test needs no skip.
    options.environment["PATH"] = empty_path.path().string();
    const ChildResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose, {"--pdf", "out.pdf"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "install the Debian package \"ghostscript\"")) << result.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS"))) << "the job is written all the same";
    EXPECT_FALSE(fs::exists(scratch / "out.pdf"));
}

TEST(ZokpsRender, JobToStandardOutputIsNotWrittenWhenItIsToBeRendered) {
    // The port goes to standard output by default, which nothing can read
    // back: its open workstation fails with the reason, and no byte of the
    // job is written.
    // Nobody is asked to retry a port that no retry can make readable.
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "COM1" : "LPT1");
        Scratch scratch;
        const ChildResult result = scratch.play(open_to_port(serial, 0) + kDrawAndClose, {"--pdf", "out.pdf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, std::string("s.zcs:1: open workstation failed: ") +
                                             (serial ? "COM1" : "LPT1") +
                                             " (standard output) passes the job on, so --pdf could not render it"))
            << result.err;
        EXPECT_FALSE(contains(result.err, "Not ready")) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(scratch / "out.pdf"));
    }
}

TEST(ZokpsRender, NothingToRenderWithoutASuccessfulOpen) {
    Scratch scratch;
    // The test creates no NODIR directory, so the open fails and leaves no job to hand to
    // Ghostscript.
    const ChildResult result = scratch.play(open_to_file("NODIR\\OUT.PS"), {"--pdf", "out.pdf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "no open workstation succeeded")) << result.err;
}

TEST(ZokpsRender, FileJobAndPortFileJobRenderToPdf) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    for (bool through_port : {false, true}) {
        SCOPED_TRACE(through_port ? "COM1 mapped to a file" : "file of open workstation");
        Scratch scratch;
        // Without overwrite_existing, copy_file throws if the target exists, so the scratch home
        // must not already hold a PSTZOK.CNF. PSTZOK.PRE is replaced instead, and only if the
        // bundle has one; otherwise the home keeps what it had.
        fs::copy_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.CNF", scratch.home() / "PSTZOK.CNF");
        if (fs::exists(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE"))
            fs::copy_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE", scratch.home() / "PSTZOK.PRE",
                          fs::copy_options::overwrite_existing);
        const std::string open = through_port ? open_to_port(true, 0) : open_to_file("OUT.PS");
        // The drawings before and after escape.20 land on separate pages, hence the 2 pages
        // expected from one job. COM1 is mapped in both rounds, but in the first the script opens
        // OUT.PS, so the rendering must follow the job and not the port option.
        const ChildResult result = scratch.play(open + "polyline pts 100 200 400 200\nescape.20\n" + kDrawAndClose,
                                              {"--port", "COM1=" + (scratch / "com1.ps").string(), "--pdf", "o.pdf"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(pdf_page_count(scratch / "o.pdf"), 2);
    }
}

}  // namespace
}  // namespace zok::host
