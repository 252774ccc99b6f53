// The files a run writes besides its jobs (--trace, --record, --pdf, --png)
// replace none of the run's inputs and none of its other outputs, and are
// never written through a symbolic link; the standard streams' names and
// devices are written as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// Each test plays this one-job script through zokps in a fresh Scratch directory and judges the
// run by its exit status, its standard error and the files left behind. A clash that the command
// line and the directory already show ends in status 2 with no job. A clash with the file the
// script itself opens ends in status 1, with the job complete.
const std::string kScript = open_to_file("OUT.PS") + kDrawAndClose;

TEST(RunOutputs, AnOutputNeverReplacesAnInputOrAnotherOutput) {
    struct Case {
        std::vector<std::string> options;
        std::string kept;      // a file that must stay as it was
        std::string message;
    };
    const Case cases[] = {
        {{"--trace", "s.zcs"}, "s.zcs", "cannot write --trace s.zcs: it is an input of this run"},
        {{"--record", "s.zcs"}, "s.zcs", "cannot write --record s.zcs: it is an input of this run"},
        {{"--pdf", "s.zcs"}, "s.zcs", "cannot write --pdf s.zcs: it is an input of this run"},
        {{"--record", "DRIVERS/PSTZOK.PRE"}, "DRIVERS/PSTZOK.PRE", "it is an input of this run"},
        {{"--trace", "./DRIVERS/../DRIVERS/PSTZOK.PRE"}, "DRIVERS/PSTZOK.PRE", "it is an input of this run"},
        {{"--trace", "victim.link"}, "victim.txt", "cannot write --trace victim.link: it is a symbolic link"},
        {{"--record", "victim.link"}, "victim.txt", "it is a symbolic link"},
        {{"--pdf", "victim.link"}, "victim.txt", "it is a symbolic link"},
        {{"--png", "page.png"}, "victim.txt", "cannot write --png page.png: it is a symbolic link"},
        {{"--trace", "both.txt", "--pdf", "both.txt"}, "both.txt", "it is also the file of --pdf"},
        {{"--trace", "both.txt", "-o", "both.txt"}, "both.txt", "it is also the file of --output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        Scratch scratch;
        write_file(scratch / "victim.txt", "keep me");
        fs::create_symlink(scratch / "victim.txt", scratch / "victim.link");
        // The --png page.png case needs this link: the number goes before the suffix, so page 1 of
        // page.png is written to page-1.png. The message still names page.png, as given on the
        // command line.
        fs::create_symlink(scratch / "victim.txt", scratch / "page-1.png");
        write_file(scratch / "both.txt", "keep me");
        // Written before the snapshot is taken and with the same text play() is given, so a run of
        // this script leaves the comparison equal.
        write_file(scratch / "s.zcs", kScript);
        const std::string before = read_file(scratch / c.kept);
        const ChildResult result = scratch.play(kScript, c.options);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_EQ(read_file(scratch / c.kept), before);
        // The script's first call opens OUT.PS, so its absence shows the refusal came before any
        // call was played.
        EXPECT_FALSE(fs::exists(scratch / "OUT.PS")) << "nothing runs";
    }
}

TEST(RunOutputs, StandardStreamNamesAndDevicesAreWrittenAsTheyAre) {
    for (const char* name : {"/dev/null", "/dev/stderr", "-"}) {
        SCOPED_TRACE(name);
        Scratch scratch;
        // The trace may land on standard error here, so result.err is only shown on failure and
        // never compared.
        const ChildResult result = scratch.play(kScript, {"--trace", name});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS")));
    }
}

TEST(RunOutputs, APdfIsNeverWrittenOverTheJobItRenders) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    Scratch scratch;
    const ChildResult result = scratch.play(kScript, {"--pdf", "OUT.PS"});
    // OUT.PS is named by the script, not by an option, so the status is 1 and the job is already
    // written.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "cannot render to OUT.PS: it is the job itself")) << result.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS")));
}

}  // namespace
}  // namespace zok::test
