// zokps's exit status and what it reports for each outcome of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/zokps_runner.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::count_of;
using test::is_whole_job;
using test::read_file;
using test::RunOptions;
using test::kDrawAndClose;
using test::open_to_file;
using test::run_program;
using test::ChildResult;
using test::Scratch;
using test::starts_with;

// Plays short scripts through the built zokps program and checks its exit status together with
// standard error and the files left behind. The table test runs its rows one after the other, each
// in a fresh scratch directory, and expects 0 for a script that ran, 1 for an open workstation
// that failed and 2 for bad options or scripts. The later tests look closer at status 2: a missing
// script, several faults in one script, and a fault at the end of standard input.
struct ExitCase {
    const char* name;
    std::vector<std::string> options;   // before the script; "@" stands for the scratch directory
    std::string script;
    int status;
    std::string err_part;               // found in standard error ("" = standard error stays empty)
    bool job_written;                   // OUT.PS exists afterwards
};

TEST(ZokpsExitStatus, EachOutcomeHasItsStatus) {
    const std::string good = open_to_file("OUT.PS") + kDrawAndClose;
    // A failed open does not end the run: in the second row the good job behind it is still
    // written, though the status stays 1. In the row with a bare --selection the option takes
    // s.zcs as its value, which is why the message quotes the script's name.
    const ExitCase cases[] = {
        {"script ran", {}, good, 0, "", true},
        {"failed open", {}, open_to_file("NODIR\\X.PS") + "close_workstation\n" + good, 1,
         "s.zcs:1: open workstation failed: cannot create NODIR\\X.PS: No such file or directory", true},
        {"unknown option", {"--bogus"}, good, 2, "unknown option --bogus", false},
        {"option that takes the script as its value", {"--selection"}, good, 2, "--selection takes a number from 0 to 7: s.zcs", false},
        {"selection above 7", {"--selection", "8"}, good, 2, "--selection takes a number from 0 to 7", false},
        {"selection not a number", {"--selection=x"}, good, 2, "--selection takes a number", false},
        {"drive C: is the home drive", {"--drive", "C=@"}, good, 2, "--drive cannot map C:", false},
        {"drive D: is the current drive", {"--drive", "d=@"}, good, 2, "--drive cannot map D:", false},
        {"drive without a directory", {"--drive", "E"}, good, 2, "--drive takes L=DIR", false},
        {"drive to a missing directory", {"--drive", "E=@/missing"}, good, 2, "is not a directory", false},
        {"unknown port", {"--port", "COM9=out"}, good, 2, "COM9", false},
        {"malformed tcp target", {"--port", "COM1=tcp:host"}, good, 2, "tcp:host", false},
        {"home that is no directory", {"--home", "@/missing"}, good, 2, "not a directory", false},
        {"script error", {}, open_to_file("OUT.PS") + "bogus_operation\n", 2, "s.zcs:2:1: error: ", false},
        {"trace file that cannot be created", {"--trace", "@/no/such/dir/t.jsonl"}, good, 2,
         "cannot create the trace file", false},
        {"two scripts", {"other.zcs"}, good, 2, "one script at a time", false},
        {"port time-out of zero", {"--port-timeout", "0"}, good, 2, "--port-timeout takes a number of seconds", false},
        {"port time-out not a number", {"--port-timeout=soon"}, good, 2, "--port-timeout takes", false},
        {"unknown not-ready policy", {"--not-ready=sometimes"}, good, 2, "sometimes", false},
        {"not-ready policy named", {"--not-ready=retry:2"}, good, 0, "", true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        std::vector<std::string> options;
        // Taken by value because the table is const. Only the first @ is replaced: "E=@/missing"
        // becomes "E=", the scratch path and "/missing".
        for (std::string option : c.options) {
            if (const std::size_t at = option.find('@'); at != std::string::npos)
                option.replace(at, 1, scratch.path().string());
            options.push_back(option);
        }
        const ChildResult result = scratch.play(c.script, options);
        EXPECT_EQ(result.status, c.status);
        // With no text expected, standard error has to be exactly empty; a search for a part could
        // not show that.
        if (c.err_part.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_TRUE(contains(result.err, c.err_part)) << result.err;
        }
        EXPECT_EQ(result.out, "") << "standard output carries only job bytes sent to ports";
        EXPECT_EQ(fs::exists(scratch / "OUT.PS"), c.job_written);
    }
}

TEST(ZokpsExitStatus, MissingScriptFileIsAScriptError) {
    Scratch scratch;
    const ChildResult result = run_program(scratch.path(), {"--home", scratch.home().string(), "missing.zcs"});
    EXPECT_EQ(result.status, 2);
    // The message carries no line number, as no line was read.
    EXPECT_TRUE(starts_with(result.err, "missing.zcs: error: cannot read")) << result.err;
}

TEST(ZokpsExitStatus, ScriptErrorReportsEveryFaultyLineAndMakesNoCall) {
    Scratch scratch;
    const ChildResult result =
        scratch.play(open_to_file("OUT.PS") + "polyline pts 1 2 3\n\nnot_a_name\n", {"--trace", "t.jsonl"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "s.zcs:2:")) << result.err;
    EXPECT_TRUE(contains(result.err, "s.zcs:4:1: error: ")) << result.err;
    EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    EXPECT_FALSE(fs::exists(scratch / "t.jsonl")) << "nothing is run, no trace is begun";
}

// Standard input is checked whole too before the first call: a fault in its
// last line, after a whole job, leaves no job and no trace behind; the same
// script without that line plays.
TEST(ZokpsExitStatus, StandardInputWithAFaultInItsLastLineRunsNothing) {
    Scratch scratch;
    std::string job = open_to_file("OUT.PS");
    // Over half a megabyte of correct lines stands before the fault, so a reader that played lines
    // as they came would have begun job and trace long before meeting it.
    for (int i = 0; i < 20000; ++i) job += "polyline pts 100 200 400 " + std::to_string(i % 3000) + "\n";
    job += "close_workstation\n";
    RunOptions faulty;
    faulty.stdin_text = job + "polyline pts 1 2 3\n";
    const std::vector<std::string> args = {"--home", scratch.home().string(), "--trace", "t.jsonl", "-"};
    const ChildResult refused = run_program(scratch.path(), args, faulty);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "<stdin>:20003:10: error: odd number of point values\n");
    EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    EXPECT_FALSE(fs::exists(scratch / "t.jsonl"));

    // The same arguments and directory serve again, so the fault alone makes the difference
    // between the two runs.
    RunOptions good;
    good.stdin_text = job;
    const ChildResult played = run_program(scratch.path(), args, good);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS")));
    // One trace line for each call: 1 open, 20000 polylines and 1 close.
    EXPECT_EQ(count_of(read_file(scratch / "t.jsonl"), "\n"), 20002);
}

}  // namespace
}  // namespace zok::host
