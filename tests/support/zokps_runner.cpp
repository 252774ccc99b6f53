/*
 * Runs zokps either as a process of its own, through run_child, or inside the test process, by
 * calling host::run_zokps. The second way borrows state that the whole process shares: descriptors
 * 0 to 2, environment variables and the current directory. Scope objects change each of these and
 * put it back, so two such runs must not overlap in one process. Output is collected in temporary
 * files and read after the scopes have ended.
 */
#include "tests/support/zokps_runner.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "host/cli/run.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace zok::test {

namespace fs = std::filesystem;

namespace {

// While it lives, descriptor `fd` is the file at path (opened with flags);
// afterwards it is what it was.
class StreamRedirect {
public:
    StreamRedirect(int fd, const fs::path& path, int flags) : fd_(fd), saved_(::dup(fd)) {
        // O_CLOEXEC covers only this short-lived descriptor; the copy dup2 makes does not inherit
        // it, so programs started during the run still get the redirected stream. If the open
        // fails, fd stays as it was.
        const int file = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
        if (file >= 0) {
            ::dup2(file, fd_);
            ::close(file);
        }
    }
    ~StreamRedirect() {
        if (saved_ < 0) return;
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    int fd_;
    int saved_;
};

// While it lives, the variables hold the values given; afterwards what they held.
class EnvironmentOverride {
public:
    explicit EnvironmentOverride(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied because setenv may invalidate what getenv returned. An unset
            // variable is kept as nullopt, apart from an empty one, so that it is unset again
            // afterwards.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvironmentOverride() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class CurrentDirectory {
public:
    // saved_ is initialised before the body changes directory, so it holds the old one.
    explicit CurrentDirectory(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
    ~CurrentDirectory() {
        std::error_code ignored;
        // The error code form does not throw on a failed change, which in a destructor would end
        // the program.
        fs::current_path(saved_, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path saved_;
};

// Empties the C++ streams and, through the null argument, the output buffers of every C stream.
void flush_standard_streams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

}  // namespace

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

ChildResult run_zokps(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options) {
    const TempDirectory streams("zokps_streams");
    write_file(streams / "in", options.stdin_text);
    ChildResult result;
    // Text the test has already buffered must leave before the descriptors change, or it would
    // land in the captured output.
    flush_standard_streams();
    {
        // The scopes end in reverse order: directory, environment, then the three streams.
        const StreamRedirect in(STDIN_FILENO, streams / "in", O_RDONLY);
        const StreamRedirect out(STDOUT_FILENO, streams / "out", O_WRONLY | O_CREAT | O_TRUNC);
        const StreamRedirect err(STDERR_FILENO, streams / "err", O_WRONLY | O_CREAT | O_TRUNC);
        const EnvironmentOverride environment(options.environment);
        const CurrentDirectory directory(cwd);
        // An earlier run may have left std::cin at end of file, and it would then refuse to read
        // the new input.
        std::cin.clear();
        result.status = host::run_zokps(args, {&std::cout, &std::cerr, false});
        // Must happen inside the block: flushed after it, buffered output would go to the test's
        // own streams and be missing from the result.
        flush_standard_streams();
    }
    result.out = read_file(streams / "out");
    result.err = read_file(streams / "err");
    return result;
}

}  // namespace zok::test
