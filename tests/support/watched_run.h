// The built zokps run the way an unlucky user meets it: its standard output
// a full device or a pipe nobody reads, SIGPIPE ignored or not, signalled or
// stopped while it runs, killed if it outlives a deadline; its exit status
// or the signal that ended it captured with what it said.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/zokps_scratch.h"

namespace zok::test {

struct WatchedRun {
    std::filesystem::path program = zokps_program();
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::string stdin_text;
    std::optional<std::filesystem::path> stdin_file;   // instead of stdin_text
    std::optional<std::filesystem::path> stdout_file;  // standard output there, not captured
    bool stdout_closed = false;                        // standard output a pipe whose reader is gone
    bool ignore_sigpipe = false;
    std::vector<std::string> environment;  // NAME=VALUE on top of the test's own
    int deadline_ms = 60000;
    // Called once the child runs, with its process id (to signal it).
    std::function<void(pid_t)> while_running;
};

struct WatchedResult {
    int status = -1;         // the exit status, -1 when a signal ended it
    int signal = 0;          // the signal that ended it, else 0
    bool timed_out = false;  // still running at the deadline: killed
    std::string out;
    std::string err;
};

WatchedResult run_watched(const WatchedRun& run);

// Plays the script as Scratch::play does ("--home HOME OPTIONS s.zcs" in
// the scratch directory), watched.
WatchedResult play_watched(const Scratch& scratch, const std::string& script, std::vector<std::string> options = {},
                           WatchedRun run = {});

// Waits (up to 20 s) until the child writes an unnamed file in dir that
// holds bytes: a job's own file, well past its open workstation.
bool wait_for_unnamed_job(pid_t child, const std::filesystem::path& dir);

// Copies the bundled configuration and prologue into the scratch home.
void use_bundled_home(const Scratch& scratch);

}  // namespace zok::test
