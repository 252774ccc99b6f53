// SIGINT and SIGTERM while a job is written: the program ends by the signal
// and leaves no partial job that looks whole (a file job is never named, a
// port job is named incomplete). These run the built program: the signal and the
// process's end are the point.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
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

// ---- Signals -------------------------------------------------------------------------

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The job is written unnamed: however the run ends mid-job, even by
// SIGKILL, no part of it is under its name, the file there before is as it
// was, and nothing else is left in the directory.
TEST(Signals, AnInterruptedJobDoesNotLookWhole) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        Scratch scratch;
        write_file(scratch / "OUT.PS", "the job before");
        WatchedRun run;
        bool signalled = false;
        run.while_running = [&](pid_t child) {
            signalled = wait_for_unnamed_job(child, scratch.path()) && ::kill(child, signal_number) == 0;
        };
        const WatchedResult result =
            play_watched(scratch, open_to_file("OUT.PS") + long_drawing(kInterruptedLines) + "close_workstation\n", {}, run);
        ASSERT_TRUE(signalled);
        EXPECT_EQ(result.signal, signal_number) << result.err;
        EXPECT_EQ(read_file(scratch / "OUT.PS"), "the job before");
        EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"DRIVERS", "OUT.PS", "s.zcs"}));
        if (signal_number != SIGKILL) {
            EXPECT_TRUE(contains(result.err, "interrupted: the partial job was not given the name " +
                                                 (scratch / "OUT.PS").string()))
                << result.err;
        }
    }
}

TEST(Signals, AnInterruptedPortJobIsNamedIncomplete) {
    Scratch scratch;
    WatchedRun run;
    run.while_running = [&](pid_t child) {
        wait_for_unnamed_job(child, scratch.path());
        ::kill(child, SIGTERM);
    };
    const WatchedResult result =
        play_watched(scratch, open_to_port(true, 0) + long_drawing(kInterruptedLines) + "close_workstation\n",
                     {"--port", "COM1=" + (scratch / "com1.ps").string()}, run);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_TRUE(
        contains(result.err, "interrupted: the job to COM1 (" + (scratch / "com1.ps").string() + ") is incomplete"))
        << result.err;
    // The port's file takes its name only once a job to it is whole.
    EXPECT_FALSE(fs::exists(scratch / "com1.ps"));
}

// A print filter's job goes to its standard output whatever file the
// document names: cancelled, it removes nothing of the print server's (here
// the prologue of the installed driver the script names) and says where
// the job went.
TEST(Signals, ACancelledFilterJobRemovesNoFileItNames) {
    TempDirectory prefix, cwd;
    fs::create_directories(prefix / "bin");
    fs::copy_file(zokps_program(), prefix / "bin" / "zokps");
    const fs::path home = prefix / "share" / "zokps" / "bundle" / "ZOKDRV";
    fs::create_directories(home);
    for (const auto& entry : fs::directory_iterator(zokps_program().parent_path() / "bundle" / "ZOKDRV"))
        fs::copy_file(entry.path(), home / entry.path().filename());
    const fs::path prologue = home / "PSTZOK.PRE";
    write_file(prologue, "% the installed prologue\n");
    WatchedRun run;
    run.program = prefix / "bin" / "zokps";
    run.args = {"--cups-filter", "9", "someone", "Plan", "1", ""};
    run.cwd = cwd.path();
    run.stdin_text = open_to_file("C:\\ZOKDRV\\PSTZOK.PRE") + long_drawing(kInterruptedLines) + "close_workstation\n";
    run.stdout_file = cwd / "job.out";
    bool signalled = false;
    run.while_running = [&](pid_t child) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::error_code none;
        while (fs::file_size(cwd / "job.out", none) == static_cast<std::uintmax_t>(-1) ||
               fs::file_size(cwd / "job.out", none) == 0) {
            if (Clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        signalled = ::kill(child, SIGTERM) == 0;
    };
    const WatchedResult result = run_watched(run);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    EXPECT_EQ(read_file(prologue), "% the installed prologue\n");
    EXPECT_TRUE(contains(result.err, "ERROR: zokps: interrupted: the job to standard output is incomplete\n"))
        << result.err;
}

}  // namespace
}  // namespace zok::test
