// zokps run for a test: in this process through the host library's run
// (run_zokps), with its current directory, environment and standard streams
// those of the run while it lasts; or, where the process itself is what a
// test looks at (signals, the exit status of the process, the CUPS wrapper),
// the built program as a child process. Either way what it wrote on standard
// output and error and its exit status are captured.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zok::test {

// The zokps of this build tree.
std::filesystem::path zokps_program();

struct RunOptions {
    std::string stdin_text;
    std::map<std::string, std::string> environment;  // set on top of the test's own (PATH, say)
    std::filesystem::path program = zokps_program();
    // Scratch::play starts the program instead of running it in this process.
    bool spawn = false;
};

// Runs the program with the arguments, its current directory cwd, as a child.
ChildResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                        const RunOptions& options = {});

// Runs zokps with the arguments in this process, its current directory cwd,
// standard input the text given, standard output and error captured.
ChildResult run_zokps(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace zok::test
