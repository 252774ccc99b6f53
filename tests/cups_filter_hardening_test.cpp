// The CUPS filter as a hostile print client and an unlucky print server meet
// it: no input text starts a control line of its own on standard error, a
// document on standard input is kept within the bounds of a script, a full
// or relative temporary directory is said as such, and a cancelled job
// leaves nothing of the filter's behind. These run the built program: the
// signals and the process's end are the point.
#include <signal.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


// Every line the filter writes on standard error starts with a prefix of
// CUPS's that it means: none is a control line (PPD:, ATTR:, STATE:, ...).
void expect_only_message_lines(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        const bool message = starts_with(line, "INFO: ") || starts_with(line, "WARNING: ") ||
                             starts_with(line, "ERROR: ") || starts_with(line, "DEBUG: ");
        EXPECT_TRUE(message) << "a line of its own: " << line;
    }
}

WatchedRun filter_run(const fs::path& cwd, const std::string& options, const std::string& document) {
    WatchedRun run;
    run.args = {"--cups-filter", "7", "someone", "Plan", "1", options};
    run.cwd = cwd;
    run.stdin_text = document;
    return run;
}

// A tmpfs of the given size at dir, removed when this ends; not mounted
// where the test may not mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& dir, const char* size) : dir_(dir) {
        fs::create_directories(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount(dir_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    fs::path dir_;
    bool mounted_ = false;
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(CupsFilterMessages, NoInputTextStartsAControlLine) {
    const std::string forged = "a\nPPD: DefaultPageSize=A4\nATTR: marker-levels=1\nSTATE: +paused-error";
    struct Case {
        const char* what;
        std::string options;
        std::string title;
    };
    const Case cases[] = {
        {"a fit value", "zok-fit=\"" + forged + "\"", "Plan"},
        {"the title", "", forged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        WatchedRun run = filter_run(scratch.path(), c.options, open_to_file("OUT.PS") + kDrawAndClose);
        run.args[3] = c.title;
        const WatchedResult result = run_watched(run);
        EXPECT_EQ(result.status, 0) << result.err;
        expect_only_message_lines(result.err);
        EXPECT_TRUE(contains(result.err, "\\nPPD: DefaultPageSize=A4")) << result.err;
    }
}

// Until the job's first bytes reach the file (at most 20 s): the filter is
// then in the middle of the job.
void wait_for_bytes_in(const fs::path& file) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::error_code none;
    while (fs::file_size(file, none) == static_cast<std::uintmax_t>(-1) || fs::file_size(file, none) == 0) {
        if (Clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Cancelled while the job goes to standard output: the message says so, in
// CUPS's form, and claims no file was removed.
TEST(CupsFilterMessages, ACancelledJobSaysItsJobIsIncomplete) {
    Scratch scratch;
    WatchedRun run = filter_run(scratch.path(), "",
                                open_to_file("X\\nPPD: A=B") + long_drawing(1000000) + "close_workstation\n");
    run.stdout_file = scratch / "job.out";
    run.while_running = [&](pid_t child) {
        wait_for_bytes_in(scratch / "job.out");
        ::kill(child, SIGTERM);
    };
    const WatchedResult result = run_watched(run);
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    expect_only_message_lines(result.err);
    EXPECT_TRUE(contains(result.err, "ERROR: zokps: interrupted: the job to standard output is incomplete\n"))
        << result.err;
    EXPECT_FALSE(contains(result.err, "removed")) << result.err;
}

// However the filter is ended by a signal it can catch, its private
// directory goes with it (a cancelled job gets SIGTERM; SIGHUP and SIGINT
// come from a closing terminal).
TEST(CupsFilterCleanUp, ASignalLeavesNothingInTheTemporaryDirectory) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        Scratch scratch;
        fs::create_directories(scratch / "tmp");
        WatchedRun run = filter_run(scratch.path(), "", open_to_file("OUT.PS") + long_drawing(1000000) +
                                                            "close_workstation\n");
        run.environment = {"TMPDIR=" + (scratch / "tmp").string()};
        run.stdout_file = scratch / "job.out";
        bool signalled = false;
        run.while_running = [&](pid_t child) {
            wait_for_bytes_in(scratch / "job.out");
            signalled = ::kill(child, signal_number) == 0;
        };
        const WatchedResult result = run_watched(run);
        ASSERT_TRUE(signalled);
        EXPECT_EQ(result.signal, signal_number) << result.err;
        EXPECT_EQ(names_in(scratch / "tmp"), std::vector<std::string>{});
    }
}

// A document on standard input is kept no further than a script may run:
// an endless line stops the copy long before a small temporary directory
// fills, and the job fails saying why.
TEST(CupsFilterInput, StandardInputIsBoundedAsAScript) {
    Scratch scratch;
    const SmallFileSystem tmp(scratch / "tmp", "4m");
    if (!tmp.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    WatchedRun run = filter_run(scratch.path(), "", open_to_file("OUT.PS") + "text pts 1 1 str \"" +
                                                        std::string(8 * 1024 * 1024, 'x') + "\"\n");
    run.environment = {"TMPDIR=" + (scratch / "tmp").string()};
    const WatchedResult result = run_watched(run);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "ERROR: Plan:2:1048577: line longer than 1048576 bytes")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(scratch / "tmp"), std::vector<std::string>{});
}

TEST(CupsFilterInput, AFullTemporaryDirectoryIsSaidAsSuch) {
    Scratch scratch;
    const SmallFileSystem tmp(scratch / "tmp", "64k");
    if (!tmp.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    WatchedRun run = filter_run(scratch.path(), "", open_to_file("OUT.PS") + long_drawing(20000) + "close_workstation\n");
    run.environment = {"TMPDIR=" + (scratch / "tmp").string()};
    const WatchedResult result = run_watched(run);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "ERROR: Plan: cannot keep standard input to read it: No space left on device"))
        << result.err;
}

TEST(CupsFilterInput, ARelativeTemporaryDirectoryIsTakenFromWhereTheFilterStarts) {
    Scratch scratch;
    fs::create_directories(scratch / "tmp");
    WatchedRun run = filter_run(scratch.path(), "", open_to_file("OUT.PS") + kDrawAndClose);
    run.environment = {"TMPDIR=tmp"};
    const WatchedResult result = run_watched(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(starts_with(result.out, "%!PS-Adobe-3.0") && contains(result.out, "%%EOF")) << result.err;
    EXPECT_EQ(names_in(scratch / "tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace zok::test
