// The built zokps (or any other program) run as a child process: in a
// directory of its choosing, with the arguments and standard input given,
// and what it wrote on standard output and error and its exit status
// captured.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zok::test {

// The zokps of this build tree.
std::filesystem::path zokps_program();

struct RunResult {
    int status = -1;  // the exit status; -1 when the child did not exit
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string stdin_text;
    std::optional<std::string> path_variable;  // PATH for the child, when set
    std::filesystem::path program = zokps_program();
};

// Runs the program with the arguments, its current directory cwd.
RunResult run_program(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace zok::test
