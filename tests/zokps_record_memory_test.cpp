// --record streams: the memory it takes does not grow with the script. The
// built program records a script of one job of 20,000 calls and one of
// 1,000,000 (some 40 MB of text); the larger may take little more than the
// smaller. Measured with the children's peak resident size; skipped under
// the sanitizers, whose own memory would swamp the figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/sanitizers.h"

extern char** environ;

namespace zok::test {
namespace {

namespace fs = std::filesystem;

void write_one_job(const fs::path& path, int calls) {
    std::ofstream out(path, std::ios::binary);
    out << open_to_file("OUT.PS");
    for (int i = 0; i < calls; ++i) out << "polyline pts 100 200 400 " << 200 + i % 3000 << "\n";
    out << "close_workstation\n";
}

// The peak resident size in KiB of zokps recording the script; -1 when the
// run failed.
long recording_peak_kib(const Scratch& scratch, const std::string& script, const std::string& metafile) {
    const std::string program = zokps_program().string(), home = scratch.home().string();
    std::vector<std::string> words = {program, "--home", home, "--record", metafile, script};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.path().c_str());
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(RecordMemory, ALongerScriptTakesNoMoreMemory) {
    if (under_sanitizers()) GTEST_SKIP() << "the sanitizers' memory swamps the figure";
    Scratch scratch;
    write_one_job(scratch / "small.zcs", 20000);
    write_one_job(scratch / "large.zcs", 1000000);
    const long small = recording_peak_kib(scratch, "small.zcs", "small.zmf");
    const long large = recording_peak_kib(scratch, "large.zcs", "large.zmf");
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_GT(fs::file_size(scratch / "large.zmf"), 40u * fs::file_size(scratch / "small.zmf"));
    // Held whole, a million calls take hundreds of MB.
    RecordProperty("peak_kib_large", std::to_string(large));
    EXPECT_LT(large, small + 32 * 1024) << "peak KiB: " << small << " for 20,000 calls, " << large << " for 1,000,000";
}

}  // namespace
}  // namespace zok::test
