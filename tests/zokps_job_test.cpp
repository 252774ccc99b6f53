// The job zokps leaves: byte for byte the driver's, failed opens reported,
// scripts from standard input.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/driver_fixture.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

using test::contains;
using test::crlf;
using test::DriverFixture;
using test::is_whole_job;
using test::kJobStart;
using test::kDrawAndClose;
using test::open_to_file;
using test::open_to_port;
using test::read_file;
using test::run_program;
using test::RunOptions;
using test::ChildResult;
using test::Scratch;
using test::starts_with;

// The script and the fixture's calls below must stay in step, same operations, order and
// arguments, since the two jobs are compared byte for byte.
TEST(ZokpsJob, FileJobMatchesTheDriverCalledDirectlyByteForByte) {
    const std::string script = open_to_file("OUT.PS") +
                               "polyline pts 100 200 400 200\n"
                               "set_text_font ints 14\n"
                               "text pts 100 300 str \"Hello\"\n"
                               "fill_rectangle pts 10 20 30 40\n"
                               "escape.20\n"
                               "gdp.4 pts 500 500 0 0 50 0\n"
                               "close_workstation\n";
    Scratch scratch;   // home \DRIVERS with nothing in it, as the fixture's
    const ChildResult result = scratch.play(script);
    ASSERT_EQ(result.status, 0) << result.err;

    DriverFixture f;
    f.open_to_file("OUT.PS");
    // The first list holds a call's ints and the second its points, so the polyline leaves the
    // first empty; the text goes in as ints, one per character.
    f.call(Op::polyline, {}, {100, 200, 400, 200});
    f.call(Op::set_text_font, {14});
    f.call(Op::text, {'H', 'e', 'l', 'l', 'o'}, {100, 300});
    f.call(Op::fill_rectangle, {}, {10, 20, 30, 40});
    // Counterpart of the script's escape.20; the circle on the next line is that of gdp.4.
    f.escape(Escape::page_end);
    f.primitive(Primitive::circle, {}, {500, 500, 0, 0, 50, 0});
    f.close();
    const std::string job = read_file(scratch / "OUT.PS");
    EXPECT_EQ(job, f.output("OUT.PS"));
    EXPECT_TRUE(is_whole_job(job));
    // Equality alone would also pass if both jobs lacked the line. Here the polyline from 100 200
    // to 400 200 must appear with x unchanged, y 200 turned into 2949, and its end point written
    // before its start.
    EXPECT_TRUE(contains(job, crlf("400 2949 1 100 2949 path\nstroke\n"))) << job;
}

// The second job succeeds, yet the status stays 1: one failed open marks the whole run.
TEST(ZokpsJob, FailedOpenIsReportedAndTheScriptFinishes) {
    Scratch scratch;
    const ChildResult result = scratch.play(open_to_file("NODIR\\OUT.PS") + "close_workstation\n" +
                                          open_to_file("GOOD.PS") + kDrawAndClose);
    EXPECT_EQ(result.status, 1);
    // The whole error text is compared, so the close_workstation after the failed open must add no
    // message of its own.
    EXPECT_EQ(result.err, "s.zcs:1: open workstation failed: cannot create NODIR\\OUT.PS: No such file or directory\n");
    EXPECT_TRUE(is_whole_job(read_file(scratch / "GOOD.PS")));
}

TEST(ZokpsJob, FailedPortOpenIsReportedWithTheHostsReason) {
    Scratch scratch;
    // The scratch directory has no "no" directory, so the open fails on a missing parent.
    const std::string target = (scratch / "no" / "such" / "printer").string();
    // Only the open: a close would send its trailer to the port that never
    // opened, and each byte waits for the port's time-out first.
    const ChildResult result = scratch.play(open_to_port(true, 0), {"--port", "COM1=" + target});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "s.zcs:1: open workstation failed: cannot open " + target +
                                         " for COM1: No such file or directory"))
        << result.err;
    // A job whose port cannot be opened must not end up on standard output instead.
    EXPECT_EQ(result.out, "");
}

TEST(ZokpsJob, CreatedFileKeepsTheCaseOfItsName) {
    Scratch scratch;
    const ChildResult result = scratch.play(open_to_file("Mixed.Ps") + kDrawAndClose);
    EXPECT_EQ(result.status, 0) << result.err;
    // On a case-sensitive file system this exact spelling finds no file created as MIXED.PS.
    EXPECT_TRUE(is_whole_job(read_file(scratch / "Mixed.Ps")));
}

TEST(ZokpsJob, ScriptFromStandardInput) {
    Scratch scratch;
    RunOptions options;
    options.stdin_text = open_to_file("NODIR\\OUT.PS") + open_to_file("IN.PS");
    const ChildResult result = test::run_zokps(scratch.path(), {"--home", scratch.home().string(), "-"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(starts_with(result.err, "<stdin>:1: open workstation failed:")) << result.err;
}


TEST(ZokpsJob, DscOptionGivesEveryJobOfTheRunPageComments) {
    Scratch scratch;
    // The first job has one page; in the second, escape.20 between the two polylines ends page 1,
    // which makes two.
    const std::string two_jobs = open_to_file("ONE.PS") + kDrawAndClose + open_to_file("TWO.PS") +
                                 "polyline pts 100 200 400 200\nescape.20\npolyline pts 100 200 400 200\n"
                                 "close_workstation\n";
    ASSERT_EQ(scratch.play(two_jobs, {"--dsc"}).status, 0);
    const std::string one = read_file(scratch / "ONE.PS");
    const std::string two = read_file(scratch / "TWO.PS");
    EXPECT_TRUE(starts_with(one, "%!PS-Adobe-3.0\r\n"));
    EXPECT_TRUE(contains(one, "%%Page: 1 1\r\n") && contains(one, "%%Pages: 1\r\n"));
    // Page numbers start again with each job: counted on from ONE.PS, the second page here would
    // be 3.
    EXPECT_TRUE(contains(two, "%%Page: 2 2\r\n") && contains(two, "%%Pages: 2\r\n"));
    // Without the option the job is the plain one; the option takes no value.
    ASSERT_EQ(scratch.play(two_jobs).status, 0);
    // The second play wrote the same two names again, so these reads see the jobs made without the
    // option.
    EXPECT_TRUE(starts_with(read_file(scratch / "ONE.PS"), kJobStart));
    EXPECT_FALSE(contains(read_file(scratch / "TWO.PS"), "%%Page:"));
    // Status 2 tells a refused option from the 1 of a run whose open failed.
    EXPECT_EQ(scratch.play(two_jobs, {"--dsc=yes"}).status, 2);
}

}  // namespace
}  // namespace zok::host
