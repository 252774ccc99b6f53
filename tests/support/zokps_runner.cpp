#include "tests/support/zokps_runner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace zok::test {

namespace fs = std::filesystem;

fs::path zokps_program() { return fs::path(ZOK_BINARY_DIR) / "zokps"; }

RunResult run_program(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options) {
    TempDirectory io("zokps_run");
    const fs::path in = io / "in", out = io / "out", err = io / "err";
    write_file(in, options.stdin_text);
    std::vector<std::string> words = {options.program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        if (options.path_variable) ::setenv("PATH", options.path_variable->c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return {};
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

}  // namespace zok::test
