// The bundled driver directory: where zokps finds it, what it holds, how it
// is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/bundle.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::count_of;
using test::ends_with;
using test::is_whole_job;
using test::kDrawAndClose;
using test::kJobEnd;
using test::open_to_file;
using test::read_file;
using test::run_program;
using test::RunOptions;
using test::ChildResult;
using test::TempDirectory;
using test::write_file;
using test::zokps_program;

// Checks the search order for the bundled directory, compares the build tree's copy with the
// source tree, and plays jobs from two installed layouts. The two constants rest on the macros
// ZOK_SOURCE_DIR and ZOK_BINARY_DIR, which the build has to define as string literals. Tests that
// start the program or an installation write into temporary directories, so the source tree serves
// only as the reference. The last tests read the shipped configuration file and the demo image
// byte by byte.
const fs::path kSourceDir = ZOK_SOURCE_DIR;
const fs::path kBuildBundle = fs::path(ZOK_BINARY_DIR) / "bundle";

TEST(ZokpsBundle, CandidatesStartBesideTheExecutableThenTheInstalledLayout) {
    const std::vector<fs::path> candidates = bundle_candidates("/opt/x/bin/zokps");
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], fs::path("/opt/x/bin/bundle"));
    EXPECT_EQ(candidates[1], fs::path("/opt/x/share/zokps/bundle"));
}

TEST(ZokpsBundle, FirstCandidateWithAHomeDirectoryWins) {
    TempDirectory dirs;
    fs::create_directories(dirs / "a");                 // no ZOKDRV
    fs::create_directories(dirs / "b" / "ZOKDRV");
    fs::create_directories(dirs / "c" / "ZOKDRV");
    // "missing" does not exist and "a" lacks ZOKDRV, so both are passed over. "b" and "c" both
    // qualify, and list order decides for "b".
    EXPECT_EQ(first_bundle({dirs / "missing", dirs / "a", dirs / "b", dirs / "c"}), dirs / "b");
    EXPECT_EQ(first_bundle({dirs / "a"}), std::nullopt);
}

TEST(ZokpsBundle, BuildTreeBundleHoldsHomeFontsPrologueAndDemo) {
    EXPECT_TRUE(fs::is_directory(kBuildBundle / kFontsDirectoryName));
    EXPECT_EQ(read_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.CNF"),
              read_file(kSourceDir / "bundle" / "ZOKDRV" / "PSTZOK.CNF"));
    const fs::path prologue = kSourceDir / "prologue" / "PSTZOK.PRE";
    // The prologue may be absent from the source tree. The bundle must then lack it too, so the
    // test holds in either state.
    EXPECT_EQ(fs::exists(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE"), fs::exists(prologue));
    if (fs::exists(prologue)) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(read_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE") == read_file(prologue))
            << "the build copies the prologue";
    }
    for (const char* file : {"demo.zcs", "ZOKLOGO.IMG", "PICTURE.EPS"})
        EXPECT_TRUE(read_file(kBuildBundle / kDemoDirectoryName / file) == read_file(kSourceDir / "examples" / file))
            << file;
}

TEST(ZokpsBundle, InstalledLayoutIsFoundRelativeToTheExecutable) {
    TempDirectory prefix, cwd;
    fs::create_directories(prefix / "bin");
    // The copy makes bin the program's own directory. Nothing creates bin/bundle, the candidate
    // beside it, so the search has to go on to share/zokps/bundle.
    fs::copy_file(zokps_program(), prefix / "bin" / "zokps");
    const fs::path bundle = prefix / "share" / "zokps" / "bundle";
    // The text marks this prologue: it turns up in demo.ps only if the job was built from the
    // bundle under the prefix.
    write_file(bundle / "ZOKDRV" / "PSTZOK.PRE", "% prologue of the installed bundle\n");
    write_file(bundle / "DEMO" / "demo.zcs", open_to_file("demo.ps") + kDrawAndClose);
    RunOptions options;
    options.program = prefix / "bin" / "zokps";
    options.environment["PATH"] = "";   // no Ghostscript: only demo.ps
    const ChildResult result = run_program(cwd.path(), {"--demo"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(read_file(cwd / "demo.ps"), "% prologue of the installed bundle"));
}

TEST(ZokpsBundle, CmakeInstallPutsProgramAndBundleUnderThePrefix) {
    TempDirectory prefix, cwd;
    const std::string command = std::string("cmake --install '") + ZOK_BINARY_DIR + "' --prefix '" +
                                prefix.path().string() + "' >/dev/null 2>&1";
    // Needs cmake on the PATH and a finished build. The assertion stops here on failure, since the
    // checks below would only report missing files.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path bundle = prefix / "share" / "zokps" / "bundle";
    EXPECT_TRUE(fs::is_regular_file(bundle / "ZOKDRV" / "PSTZOK.CNF"));
    EXPECT_TRUE(fs::is_directory(bundle / "FONTS"));
    // As in the build tree, an absent source prologue must be absent after installation as well.
    EXPECT_EQ(fs::exists(bundle / "ZOKDRV" / "PSTZOK.PRE"), fs::exists(kSourceDir / "prologue" / "PSTZOK.PRE"));
    RunOptions options;
    options.program = prefix / "bin" / "zokps";
    options.environment["PATH"] = "";
    const ChildResult result = run_program(cwd.path(), {"--demo"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(is_whole_job(read_file(cwd / "demo.ps")));
}

TEST(ZokpsBundle, ConfigurationFileNamesEveryKeywordAndSetsOnlyTheLiveOnes) {
    const std::string text = read_file(kSourceDir / "bundle" / "ZOKDRV" / "PSTZOK.CNF");
    const std::string read = text.substr(0, 1024);   // all the driver reads
    struct Keyword {
        const char* name;
        int live;   // occurrences of "name(" the driver acts on
    };
    for (const Keyword& k : {Keyword{"margins", 1}, Keyword{"eoftype", 1}, Keyword{"imgtype", 1},
                             Keyword{"resfont", 1}, Keyword{"psfonts", 0}, Keyword{"dscform", 0},
                             Keyword{"fontmem", 0}}) {
        // "name(" is a setting and "name:" its explanation. For psfonts the first must occur 0
        // times within the 1024 bytes while the second must still be there; for margins the
        // setting occurs exactly once.
        EXPECT_EQ(count_of(read, std::string(k.name) + "("), k.live) << k.name;
        EXPECT_TRUE(contains(read, std::string(k.name) + ":")) << k.name << " is explained";
    }
}

TEST(ZokpsBundle, BundledConfigurationKeepsTheDefaultPageAndEndOfJobByte) {
    TempDirectory cwd;
    RunOptions options;
    options.stdin_text = open_to_file("OUT.PS") + kDrawAndClose;
    const ChildResult result = run_program(cwd.path(), {"--trace", "t.jsonl", "-"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ends_with(read_file(cwd / "OUT.PS"), kJobEnd));
    // Only the first two output integers are pinned; the comma at the end of the pattern leaves
    // the rest of the array open.
    EXPECT_TRUE(contains(read_file(cwd / "t.jsonl"), "\"int_out\":[2399,3149,"));
}

TEST(ZokpsBundle, DemoImageIsWhatItsGeneratorWrites) {
    TempDirectory out;
    const std::string command = "'" + (kSourceDir / "examples" / "make-demo-image").string() + "' '" +
                                (out / "ZOKLOGO.IMG").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string image = read_file(out / "ZOKLOGO.IMG");
    EXPECT_EQ(image, read_file(kSourceDir / "examples" / "ZOKLOGO.IMG"));
    // Header: version 1, 8 header words, 1 plane, pattern length 1, square
    // pixels, 64 pixels by 64 lines.
    ASSERT_GE(image.size(), 16u);
    // The length 16 is needed because the literal starts with a zero byte, where a plain
    // conversion would stop. The escapes are octal and the words have their high byte first: \0\10
    // is 8 and \0\100 is 64.
    EXPECT_EQ(image.substr(0, 16), std::string("\0\1\0\10\0\1\0\1\0\1\0\1\0\100\0\100", 16));
}

}  // namespace
}  // namespace zok::host
