/*
 * Puts the program's own path in front of the arguments as argv[0], adds directory, standard input
 * and environment, and returns what run_child gives back.
 */
#include "tests/support/zokps_runner.h"

namespace zok::test {

namespace fs = std::filesystem;

fs::path zokps_program() { return fs::path(ZOK_BINARY_DIR) / "zokps"; }

ChildResult run_program(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options) {
    ChildRun run;
    run.argv = {options.program.string()};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.cwd = cwd;
    run.stdin_bytes = options.stdin_text;
    run.environment = options.environment;
    return run_child(run);
}

}  // namespace zok::test
