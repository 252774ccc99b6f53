/*
 * Starts programs with fork and execv, and finds what they need around them. Both ways of starting
 * share one routine on the child's side, which sets up descriptors, directory and environment
 * before it replaces the process. A run to its end passes input and output through files, so
 * neither side can block on a full pipe. A background program is known only by its pid, which
 * serves to poll it and to end it. A server test can pick a free port, start the server on it,
 * then wait until it accepts connections.
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zok::test {

namespace fs = std::filesystem;

namespace {

// In the child: descriptors 0..2, the directory and the environment, then
// the program.
[[noreturn]] void become(const ChildRun& run, int in, int out, int err) {
    const int fds[3] = {in, out, err};
    for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
    // Status 126 tells a directory that cannot be entered from 127, a program that cannot be
    // started. _exit leaves out the exit handlers and the buffered output that fork copied from
    // the test.
    if (::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : run.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // argv points into these copies, so they must stay unchanged until execv, which wants writable
    // strings and a null pointer at the end.
    std::vector<std::string> words = run.argv;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

ChildResult run_child(const ChildRun& run) {
    TempDirectory io("zok_child");
    const fs::path in = io / "in", out = io / "out", err = io / "err";
    write_file(in, run.stdin_bytes);
    const pid_t child = ::fork();
    if (child == 0)
        become(run, ::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
               ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    int status = 0;
    // A signal to the test can interrupt the wait while the child still runs; only then is it
    // repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

BackgroundChild::BackgroundChild(const ChildRun& run, const fs::path& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        become(run, ::open("/dev/null", O_RDONLY), out, out);
    }
}

BackgroundChild::~BackgroundChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 50 rounds of 20 ms give the program about a second to end by itself; the waitpid that sees
    // it end also collects it, so no zombie stays.
    for (int waited = 0; waited < 50; ++waited) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool BackgroundChild::running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset the list starts with a colon; the empty entry this makes is skipped below by
    // end > start.
    std::string directories = std::string(path != nullptr ? path : "") + ":/usr/sbin:/usr/bin:/sbin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, which lets the kernel choose one; getsockname then reads
    // it back. A result of 0 means that no port was had.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool wait_for_listener(int port, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt takes a new socket, as one whose connect failed cannot be relied on for
        // another.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace zok::test
