// The built zokps run as a child process: in a directory of its choosing,
// with the arguments and standard input given, and what it wrote on standard
// output and error and its exit status captured.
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
};

// Runs the program with the arguments, its current directory cwd.
ChildResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                        const RunOptions& options = {});

}  // namespace zok::test
