// Output that does not reach its target: a full device, a file system that
// fills, a job file deleted mid-job, a socket printer that hangs up, a closed
// standard output, a trace, dump or recording that cannot be written. Each
// is reported with what was lost and fails the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/script/call_script.h"
#include "tests/support/files.h"
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/loopback.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Many drawing calls: a job long enough to be caught while it is written.
// Long enough that the job is still being written well after its first
// block reaches the file, however busy the machine: a signal or a deletion
// must find the run in the middle of the job.
constexpr int kInterruptedLines = 1000000;

TEST(LostOutput, AFullDeviceFailsTheRunAndSaysWhatWasLost) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> options;
        bool stdout_full;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"the open workstation's file",
         open_to_file("E:\\FULL") + kDrawAndClose,
         {"--drive", "E=/dev"},
         false,
         "output to the file E:\\FULL lost: No space left on device"},
        {"a port's file target",
         open_to_port(true, 0) + kDrawAndClose,
         {"--port", "COM1=/dev/full"},
         false,
         "output to COM1 (/dev/full) lost: No space left on device"},
        {"standard output",
         open_to_port(false, 0) + kDrawAndClose,
         {},
         true,
         "output to LPT1 (standard output) lost: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        WatchedRun run;
        if (c.stdout_full) run.stdout_file = "/dev/full";
        const auto started = Clock::now();
        const WatchedResult result = play_watched(scratch, c.script, c.options, run);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "error: job 1: " + c.target)) << result.err;
        EXPECT_TRUE(contains(result.err, "(0 of ")) << result.err;
        EXPECT_EQ(count_lines_with(result.err, "lost"), 1) << result.err;
        // A hard error is final at once: no port time-out is waited out.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    }
}

// A small file system that fills up in the middle of the job.
TEST(LostOutput, AFileSystemThatFillsMidJobFailsTheRun) {
    Scratch scratch;
    const fs::path small = scratch / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const WatchedResult result =
        play_watched(scratch, open_to_file("E:\\OUT.PS") + long_drawing(3000) + "close_workstation\n",
                     {"--drive", "E=" + small.string()});
    const bool job_whole = is_whole_job(read_file(small / "OUT.PS"));
    ::umount(small.c_str());
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "output to the file E:\\OUT.PS lost: No space left on device (")) << result.err;
    EXPECT_FALSE(job_whole);
}

// What happens to the file of the job's name while the job is written
// (deleted, emptied as `truncate -s 0` does, replaced) touches no byte of
// the job, which is written unnamed: at close the whole job takes the name.
TEST(LostOutput, AJobFileChangedMidJobStillGetsTheWholeJob) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }},
        {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
        {"replaced", [](const fs::path& file) { write_file(file, "another job"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        write_file(scratch / "OUT.PS", "the job before");
        WatchedRun run;
        bool changed_mid_job = false;
        run.while_running = [&](pid_t child) {
            changed_mid_job = wait_for_unnamed_job(child, scratch.path());
            ::kill(child, SIGSTOP);
            c.change(scratch / "OUT.PS");
            ::kill(child, SIGCONT);
        };
        const WatchedResult result = play_watched(
            scratch, open_to_file("OUT.PS") + long_drawing(kInterruptedLines / 4) + "close_workstation\n", {}, run);
        ASSERT_TRUE(changed_mid_job);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS")));
    }
}

TEST(LostOutput, ASocketPrinterThatClosesMidJobFailsThePortAtOnce) {
    PrinterThatHangsUp printer;
    ASSERT_NE(printer.port(), 0);
    Scratch scratch;
    const auto started = Clock::now();
    const WatchedResult result =
        play_watched(scratch, open_to_port(true, 0) + long_drawing(3000) + "close_workstation\n",
                     {"--port", "COM1=tcp:127.0.0.1:" + std::to_string(printer.port()), "--port-timeout", "30"});
    // Neither the job's rest nor the trailer at close waits out a time-out.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "error: job 1: output to COM1 (tcp:127.0.0.1:")) << result.err;
    EXPECT_FALSE(contains(result.err, "took no byte")) << result.err;
    EXPECT_EQ(count_lines_with(result.err, "lost"), 1) << result.err;
}

TEST(LostOutput, AClosedStandardOutput) {
    struct Case {
        bool ignore_sigpipe;
        int status;
        int signal;
    };
    for (const Case& c : {Case{true, 1, 0}, Case{false, -1, SIGPIPE}}) {
        SCOPED_TRACE(c.ignore_sigpipe ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        Scratch scratch;
        use_bundled_home(scratch);
        WatchedRun run;
        run.stdout_closed = true;
        run.ignore_sigpipe = c.ignore_sigpipe;
        const WatchedResult result = play_watched(scratch, open_to_port(false, 0) + kDrawAndClose, {}, run);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.signal, c.signal);
        if (c.ignore_sigpipe)
            EXPECT_TRUE(contains(result.err, "(standard output) lost: Broken pipe")) << result.err;
        else
            EXPECT_EQ(result.err, "");
    }
}

TEST(LostOutput, TraceDumpAndRecordReportTheirOwnWriteErrors) {
    Scratch scratch;
    const std::string script = open_to_file("OUT.PS") + kDrawAndClose;
    ASSERT_EQ(play_watched(scratch, script, {"--record", "m.zmf"}).status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool stdout_full;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"trace",
         {"--home", scratch.home().string(), "--trace", "/dev/full", "s.zcs"},
         false,
         "cannot write the trace file /dev/full: No space left on device"},
        {"record",
         {"--home", scratch.home().string(), "--record", "/dev/full", "s.zcs"},
         false,
         "cannot write the metafile /dev/full: No space left on device"},
        {"dump",
         {"--home", scratch.home().string(), "--dump", "m.zmf"},
         true,
         "cannot write the dump to standard output: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedRun run;
        run.args = c.args;
        run.cwd = scratch.path();
        if (c.stdout_full) run.stdout_file = "/dev/full";
        const WatchedResult result = run_watched(run);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    }
}

}  // namespace
}  // namespace zok::test
