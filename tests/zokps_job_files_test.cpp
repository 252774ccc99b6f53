// A job's own file as several runs and users meet it: written unnamed and
// named when closed whole, so runs writing one name at once each leave a
// whole job there and never a mixture, and a file the job replaces keeps
// its permission bits. These run the built program, several at once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

extern char** environ;

namespace zok::test {
namespace {

namespace fs = std::filesystem;


// zokps --home HOME [OPTIONS] SCRIPT started in dir, its output to /dev/null.
pid_t start_zokps(const Scratch& scratch, const std::string& script, const std::vector<std::string>& options = {}) {
    const std::string program = zokps_program().string();
    const std::string home = scratch.home().string();
    std::vector<std::string> words = {program, "--home", home};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(script);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.path().c_str());
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int exit_status_of(pid_t child) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the child has written bytes of its job to a file in dir
// (named or not), so that another run can start in the middle of it.
void wait_for_job_bytes(pid_t child, const fs::path& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code failed;
        for (const fs::directory_entry& entry : fs::directory_iterator(descriptors, failed)) {
            std::error_code unread;
            const std::string target = fs::read_symlink(entry.path(), unread).string();
            struct stat st {};
            if (!unread && target.rfind(dir.string() + "/", 0) == 0 && target.find(".zcs") == std::string::npos &&
                ::stat(entry.path().c_str(), &st) == 0 && st.st_size > 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One job ends the text, once, and it is the job of one of the scripts.
void expect_one_whole_job(const std::string& text) {
    EXPECT_TRUE(is_whole_job(text));
    EXPECT_EQ(count_of(text, "%%EOF"), 1);
    EXPECT_EQ(text.find('\0'), std::string::npos) << "no hole of NUL bytes";
}

TEST(JobFiles, ALongAndAShortRunOnOneFileEachLeaveAWholeJob) {
    Scratch scratch;
    write_file(scratch / "long.zcs", open_to_file("OUT.PS") + long_drawing(1500000) + "close_workstation\n");
    write_file(scratch / "short.zcs", open_to_file("OUT.PS") + kDrawAndClose);
    const pid_t long_run = start_zokps(scratch, "long.zcs");
    // The short run starts and ends while the long one writes.
    wait_for_job_bytes(long_run, scratch.path());
    const pid_t short_run = start_zokps(scratch, "short.zcs");
    EXPECT_EQ(exit_status_of(short_run), 0);
    const std::string after_short = read_file(scratch / "OUT.PS");
    // On a fast machine the long run may be done by now; then either job
    // may have closed last, and only their wholeness is known.
    int long_status = 0;
    const bool long_still_running = ::waitpid(long_run, &long_status, WNOHANG) == 0;
    if (long_still_running) {
        EXPECT_EQ(exit_status_of(long_run), 0);
    } else {
        EXPECT_TRUE(WIFEXITED(long_status) && WEXITSTATUS(long_status) == 0);
    }
    expect_one_whole_job(after_short);
    const std::string after_both = read_file(scratch / "OUT.PS");
    expect_one_whole_job(after_both);
    if (long_still_running) {
        EXPECT_GT(after_both.size(), after_short.size()) << "the long job, closed last, has the name";
    }
}

TEST(JobFiles, ManyRunsAtOnceLeaveOneWholeJobAndNothingElse) {
    Scratch scratch;
    constexpr int kRuns = 30;
    for (int i = 0; i < kRuns; ++i)
        write_file(scratch / ("s" + std::to_string(i) + ".zcs"),
                   open_to_file("OUT.PS") + long_drawing(1000 * (i % 5)) + "close_workstation\n");
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(start_zokps(scratch, "s" + std::to_string(i) + ".zcs"));
    for (const pid_t run : runs) EXPECT_EQ(exit_status_of(run), 0);
    expect_one_whole_job(read_file(scratch / "OUT.PS"));
    int others = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "OUT.PS" && name != "DRIVERS" && entry.path().extension() != ".zcs") ++others;
    }
    EXPECT_EQ(others, 0) << "no hidden or partial file is left";
}

TEST(JobFiles, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    Scratch scratch;
    write_file(scratch / "s.zcs", open_to_file("OLD.PS") + kDrawAndClose + open_to_file("NEW.PS") + kDrawAndClose);
    write_file(scratch / "OLD.PS", "the job before");
    ASSERT_EQ(::chmod((scratch / "OLD.PS").c_str(), 0640), 0);
    const mode_t saved = ::umask(027);
    const int status = exit_status_of(start_zokps(scratch, "s.zcs"));
    ::umask(saved);
    ASSERT_EQ(status, 0);
    struct stat old_file {}, new_file {};
    ASSERT_EQ(::stat((scratch / "OLD.PS").c_str(), &old_file), 0);
    ASSERT_EQ(::stat((scratch / "NEW.PS").c_str(), &new_file), 0);
    EXPECT_EQ(old_file.st_mode & 07777, 0640u);
    EXPECT_EQ(new_file.st_mode & 07777, 0640u) << "0666 less the umask 027";
    EXPECT_TRUE(is_whole_job(read_file(scratch / "OLD.PS")));
}

// A file that takes every job of a run (-o, a port mapped to a file): the
// jobs that completed stay whole under its name, and runs on it at once
// never mix their jobs.
TEST(JobFiles, RunsSendingEveryJobToOneFileAtOnceNeverMix) {
    for (const bool port : {false, true}) {
        SCOPED_TRACE(port ? "a port's file" : "-o");
        Scratch scratch;
        std::string jobs;
        for (int i = 0; i < 3; ++i)
            jobs += (port ? open_to_port(true, 0) : open_to_file("J.PS")) + long_drawing(30000) + "close_workstation\n";
        write_file(scratch / "s.zcs", jobs);
        const std::vector<std::string> options =
            port ? std::vector<std::string>{"--port", "COM1=ALL.PS"} : std::vector<std::string>{"-o", "ALL.PS"};
        // A run whose file another run took over after one of its jobs
        // fails, and says so; the file is the jobs of one run.
        std::vector<pid_t> runs;
        for (int i = 0; i < 4; ++i) runs.push_back(start_zokps(scratch, "s.zcs", options));
        int succeeded = 0;
        for (const pid_t run : runs) succeeded += exit_status_of(run) == 0 ? 1 : 0;
        EXPECT_GE(succeeded, 1);
        const std::string all = read_file(scratch / "ALL.PS");
        EXPECT_EQ(count_of(all, "%%EOF"), 3);
        EXPECT_TRUE(starts_with(all, kJobStart));
        EXPECT_EQ(all.find('\0'), std::string::npos) << "no hole of NUL bytes";
    }
}

TEST(JobFiles, AKilledRunKeepsTheJobsItCompletedWhole) {
    Scratch scratch;
    const std::string job = open_to_file("J.PS") + kDrawAndClose;
    write_file(scratch / "s.zcs", job + job + open_to_file("J.PS") + long_drawing(1500000) + "close_workstation\n");
    const pid_t run = start_zokps(scratch, "s.zcs", {"-o", "ALL.PS"});
    // Killed once the two short jobs are under the name, in the long one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // (Whole job ends: a kill between a job's "%%EOF" and its last byte
    // would find that job unfinished.)
    while (count_of(read_file(scratch / "ALL.PS"), kJobEnd) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(run, SIGKILL);
    exit_status_of(run);
    const std::string all = read_file(scratch / "ALL.PS");
    ASSERT_EQ(count_of(all, kJobEnd), 2) << "killed before the third job ended";
    // The two whole jobs, then what the third had written when it was killed.
    const std::size_t second_end = all.find(kJobEnd, all.find(kJobEnd) + 1) + std::string(kJobEnd).size();
    EXPECT_TRUE(is_whole_job(all.substr(0, second_end)));
}

}  // namespace
}  // namespace zok::test
