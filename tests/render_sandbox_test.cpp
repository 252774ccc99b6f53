// The rendering of a job through real Ghostscript, as an attacker's included
// picture meets it: it may neither read, write, delete nor run anything
// outside the job and the output, and an output name is always a plain file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/render/render.h"
#include "tests/support/files.h"
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// An included picture that tries each thing and prints what it was allowed.
std::string hostile_picture(const fs::path& secret, const fs::path& temp_dir, const fs::path& marker,
                            const fs::path& system_temp_file) {
    const std::string try_it =
        "/try { /label exch def mark exch stopped { cleartomark (DENIED ) } { cleartomark (ALLOWED ) } ifelse "
        "print label = flush } def\n";
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n" + try_it + "{ (" + secret.string() +
           ") (r) file closefile } (read-outside)  try\n" + "{ (" + (temp_dir / "made").string() +
           ") (w) file closefile } (write-temp) try\n" + "{ (" + (temp_dir / "victim").string() +
           ") deletefile } (delete-temp) try\n" + "{ (" + (temp_dir / "victim").string() +
           ") (r) file closefile } (read-temp) try\n" + "{ (%pipe%touch " + marker.string() +
           ") (w) file closefile } (pipe) try\n" + "{ (" + system_temp_file.string() +
           ") (w) file closefile } (write-tmp) try\n" + "0 0 moveto 100 100 lineto stroke\n";
}

std::string include_picture(const std::string& dos_name) {
    return "escape.30 pts 100 100 600 600 ints 1 1 0 str " + script_string(dos_name) + "\n";
}

TEST(RenderSandbox, AnIncludedPictureReachesNothingButItsPage) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    Scratch scratch;
    use_bundled_home(scratch);
    // The temporary directory the user's environment names: SAFER alone
    // would let the job create, overwrite and delete files there.
    const fs::path temp_dir = scratch / "usertmp";
    write_file(temp_dir / "victim", "keep me");
    write_file(scratch / "secret.txt", "secret");
    // A file in the system's temporary directory, named after this scratch
    // directory so that no other run makes it.
    const fs::path system_temp_file = "/tmp/" + scratch.path().filename().string() + "-made";
    write_file(scratch / "HOSTILE.EPS",
               hostile_picture(scratch / "secret.txt", temp_dir, scratch / "piped", system_temp_file));
    WatchedRun run;
    run.environment = {"TMPDIR=" + temp_dir.string(), "GS_OPTIONS=-dNOSAFER"};
    const WatchedResult result = play_watched(
        scratch, open_to_file("OUT.PS") + include_picture("HOSTILE.EPS") + kDrawAndClose, {"--pdf", "o.pdf"}, run);
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(contains(read_file(scratch / "OUT.PS"), "deletefile")) << "the picture is in the job";
    for (const char* attempt : {"read-outside", "write-temp", "delete-temp", "read-temp", "pipe", "write-tmp"}) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(contains(result.err, std::string("DENIED ") + attempt)) << result.err;
        EXPECT_FALSE(contains(result.err, std::string("ALLOWED ") + attempt)) << result.err;
    }
    EXPECT_EQ(read_file(temp_dir / "victim"), "keep me");
    EXPECT_FALSE(fs::exists(temp_dir / "made"));
    EXPECT_FALSE(fs::exists(scratch / "piped"));
    EXPECT_FALSE(fs::exists(system_temp_file));
    fs::remove(system_temp_file);
    EXPECT_TRUE(fs::exists(scratch / "o.pdf"));
    // Ghostscript's own private directory is gone with it.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp_dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"victim"});
}

// A variable of the user's environment never reaches Ghostscript: GS_LIB
// would have it run a gs_init.ps of anyone's before its sandbox is up.
TEST(RenderSandbox, GhostscriptGetsNoVariableButPathHomeAndLocale) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    Scratch scratch;
    use_bundled_home(scratch);
    const fs::path library = scratch / "gslib";
    const fs::path marker = scratch / "ran-unsandboxed";
    write_file(library / "gs_init.ps", "(" + marker.string() + ") (w) file closefile quit\n");
    WatchedRun run;
    run.environment = {"GS_LIB=" + library.string(), "GS_FONTPATH=" + library.string()};
    const WatchedResult result =
        play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose, {"--pdf", "o.pdf"}, run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(scratch / "o.pdf"));
}

// Output names that Ghostscript would take as a command or a device: each
// becomes a file of that name in the current directory.
TEST(RenderSandbox, OutputNamesAreAlwaysPlainFiles) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    struct Case {
        const char* option;
        std::string name;
        std::string file_made;  // in the current directory
    };
    const std::vector<Case> cases = {
        {"--pdf", "|touch piped", "|touch piped"},
        {"--pdf", "%pipe%touch piped", "%pipe%touch piped"},
        {"--pdf", "%stdout", "%stdout"},
        {"--png", "|touch piped.png", "|touch piped-1.png"},
        {"--png", "%pipe%touch x.png", "%pipe%touch x-1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        use_bundled_home(scratch);
        const WatchedResult result = play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose, {c.option, c.name});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_regular_file(scratch / c.file_made)) << result.err;
        EXPECT_FALSE(fs::exists(scratch / "piped"));
        EXPECT_FALSE(fs::exists(scratch / "x.png"));
        EXPECT_EQ(result.out, "") << "nothing on standard output";
    }
}

TEST(RenderSandbox, ArgumentsPermitTheJobAndTheOutputOnly) {
    const std::vector<std::string> pdf =
        host::ghostscript_arguments({host::RenderFormat::pdf, "/j/a*b.ps", "/o/c?.pdf"});
    EXPECT_EQ(pdf[0], "-dSAFER");
    EXPECT_NE(std::find(pdf.begin(), pdf.end(), "--permit-file-read=/j/a\\*b.ps"), pdf.end());
    EXPECT_NE(std::find(pdf.begin(), pdf.end(), "--permit-file-write=/o/c\\?.pdf"), pdf.end());
    const std::vector<std::string> png = host::ghostscript_arguments({host::RenderFormat::png, "/j/a.ps", "/o/p.png"});
    EXPECT_NE(std::find(png.begin(), png.end(), "--permit-file-write=/o/p-*.png"), png.end());
}

}  // namespace
}  // namespace zok::test
