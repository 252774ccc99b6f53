// Programs the tests start: one run to its end with its output captured, or
// a server kept running in the background until the test is done with it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace zok::test {

struct ChildRun {
    std::vector<std::string> argv;   // argv[0] is the program's path
    std::filesystem::path cwd = ".";
    std::string stdin_bytes;
    std::map<std::string, std::string> environment;   // set on top of the test's own
};

struct ChildResult {
    int status = -1;   // exit status; -1 when ended by a signal
    std::string out;
    std::string err;
};

// Runs the program to its end.
ChildResult run_child(const ChildRun& run);

// A program running in the background (its output to the file `log`),
// ended with SIGTERM, then SIGKILL if it lingers, when the object goes.
class BackgroundChild {
public:
    BackgroundChild(const ChildRun& run, const std::filesystem::path& log);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    bool running() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The first executable `name` in PATH, /usr/sbin or /usr/bin; empty when none.
std::string find_tool(const std::string& name);

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_loopback_port();
// Waits up to timeout_ms for something to accept connections on the port.
bool wait_for_listener(int port, int timeout_ms);

}  // namespace zok::test
