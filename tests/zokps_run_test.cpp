// The run of zokps as a call of the host library: the command line in, what
// it prints on the streams given, the exit status back. Nothing of the
// process is touched: help, version and a dump go to the output stream
// given, every message and a trace to "-" to the error stream given.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/run.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::Scratch;

struct Streams {
    std::ostringstream out;
    std::ostringstream err;
    RunStreams streams() { return {&out, &err, false}; }
};

// Paths of the scratch directory, so that the run needs no current directory
// of its own.
std::vector<std::string> with_home(const Scratch& scratch, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", scratch.home().string()});
    return args;
}

TEST(ZokpsRun, HelpAndVersionGoToTheOutputStreamGiven) {
    for (const char* option : {"--help", "--version"}) {
        Streams s;
        EXPECT_EQ(run_zokps({option}, s.streams()), 0);
        EXPECT_EQ(s.err.str(), "");
        EXPECT_TRUE(contains(s.out.str(), option == std::string("--help") ? "Usage: zokps" : "zokps ")) << s.out.str();
    }
}

TEST(ZokpsRun, AUsageErrorIsReportedOnTheErrorStreamAndRunsNothing) {
    Streams s;
    EXPECT_EQ(run_zokps({"--bogus", "s.zcs"}, s.streams()), 2);
    EXPECT_EQ(s.out.str(), "");
    EXPECT_EQ(s.err.str(), "zokps: unknown option --bogus\nTry 'zokps --help' for more information.\n");
}

TEST(ZokpsRun, AJobIsWrittenAndItsWarningsAndTraceReachTheErrorStream) {
    Scratch scratch;
    const fs::path job = scratch / "OUT.PS";
    test::write_file(scratch / "s.zcs", test::open_to_file("OUT.PS") + "polyline pts 100 200 400 200\n");
    Streams s;
    EXPECT_EQ(run_zokps(with_home(scratch, {"--trace", "-", "-o", job.string(), (scratch / "s.zcs").string()}),
                        s.streams()),
              0);
    EXPECT_TRUE(test::is_whole_job(test::read_file(job)));
    const std::string script = (scratch / "s.zcs").string();
    EXPECT_TRUE(contains(s.err.str(), "{\"line\":1,\"opcode\":1,")) << s.err.str();
    EXPECT_TRUE(contains(s.err.str(), script + ":2: warning: the script ends with the workstation open")) << s.err.str();
    Streams strict;
    EXPECT_EQ(run_zokps(with_home(scratch, {"--strict", "--quiet", "-o", job.string(), script}), strict.streams()), 1);
    EXPECT_EQ(strict.err.str(), "");
}

TEST(ZokpsRun, ADumpGoesToTheOutputStreamGiven) {
    Scratch scratch;
    test::write_file(scratch / "s.zcs", test::open_to_file("OUT.PS") + test::kDrawAndClose);
    const std::string metafile = (scratch / "d.zmf").string();
    Streams recorded;
    ASSERT_EQ(run_zokps(with_home(scratch, {"--record", metafile, (scratch / "s.zcs").string()}), recorded.streams()),
              0)
        << recorded.err.str();
    Streams dumped;
    EXPECT_EQ(run_zokps(with_home(scratch, {"--dump", metafile}), dumped.streams()), 0) << dumped.err.str();
    EXPECT_TRUE(contains(dumped.out.str(), "polyline pts ")) << dumped.out.str();
    EXPECT_EQ(dumped.err.str(), "");
}

}  // namespace
}  // namespace zok::host
