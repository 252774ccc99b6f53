/*
 * Runs a program in a forked child with its streams tied to files, or its output to a pipe with no
 * reader, and reports how it ended. run_watched prepares paths, argument pointers and environment
 * before the fork, so that the child only rewires itself and calls execv. The parent then runs the
 * caller's callback, waits with a deadline and reads the captured files. play_watched puts a
 * script run on top of this, and wait_for_unnamed_job polls a running child by its process id.
 */
#include "tests/support/watched_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_directory.h"
#include "tests/support/zokps_runner.h"

namespace zok::test {

namespace fs = std::filesystem;

namespace {

// The pointers lead into the strings themselves, so the words must outlive the result and stay
// unchanged. execv finds the end by the closing null.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

// Waits for the child until the deadline, then kills it.
int wait_until(pid_t child, int deadline_ms, bool* timed_out) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    // With WNOHANG waitpid returns 0 while the child still runs, so this polls about every 5 ms.
    while (::waitpid(child, &status, WNOHANG) != child) {
        // The second, blocking waitpid reaps the killed child and normally leaves SIGKILL in the
        // status, so a timed-out run reports a signal as well as timed_out.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            *timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

}  // namespace

WatchedResult run_watched(const WatchedRun& run) {
    TempDirectory io("zokps_watched");
    const fs::path in = run.stdin_file ? *run.stdin_file : io / "in";
    const fs::path out = run.stdout_file ? *run.stdout_file : io / "out";
    const fs::path err = io / "err";
    // A file as standard input needs no feeding while the child runs, so a long text cannot block
    // the parent.
    if (!run.stdin_file) write_file(in, run.stdin_text);
    std::vector<std::string> words = {run.program.string()};
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv = pointers(words);
    // putenv takes a mutable string and keeps the pointer, hence a copy that lives until execv.
    std::vector<std::string> environment = run.environment;
    int closed_pipe[2] = {-1, -1};
    // The read end is closed before the fork, so neither process holds a reader and the child's
    // first write already meets a broken pipe.
    if (run.stdout_closed && ::pipe(closed_pipe) == 0) ::close(closed_pipe[0]);

    const pid_t child = ::fork();
    if (child == 0) {
        // A failed chdir shows up as exit status 126, a failed execv as 127.
        if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
        const int stdout_fd =
            run.stdout_closed ? closed_pipe[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fds[3] = {::open(in.c_str(), O_RDONLY), stdout_fd,
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        // An ignored signal stays ignored across execv, so SIGPIPE is set either way and the
        // test's own setting does not leak into the program.
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        ::signal(SIGPIPE, run.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        for (std::string& assignment : environment) ::putenv(assignment.data());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (closed_pipe[1] >= 0) ::close(closed_pipe[1]);
    // Runs before the wait starts, so the time it takes does not count towards the deadline.
    if (run.while_running) run.while_running(child);
    WatchedResult result;
    const int status = wait_until(child, run.deadline_ms, &result.timed_out);
    // An exit with 3 gives status 3 and signal 0; a death by SIGKILL leaves status at -1 and sets
    // signal to 9.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (!run.stdout_file && !run.stdout_closed) result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

WatchedResult play_watched(const Scratch& scratch, const std::string& script, std::vector<std::string> options,
                           WatchedRun run) {
    write_file(scratch / "s.zcs", script);
    // Replaces any arguments the caller put into the run; its other settings are kept.
    run.args = {"--home", scratch.home().string()};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.args.push_back("s.zcs");
    if (run.cwd.empty()) run.cwd = scratch.path();
    return run_watched(run);
}

void use_bundled_home(const Scratch& scratch) {
    const fs::path bundle = zokps_program().parent_path() / "bundle" / "ZOKDRV";
    for (const char* name : {"PSTZOK.CNF", "PSTZOK.PRE"})
        if (fs::exists(bundle / name))
            fs::copy_file(bundle / name, scratch.home() / name, fs::copy_options::overwrite_existing);
}

// The system shows an unnamed file among a process's descriptors as
// "DIR/#123 (deleted)".
bool wait_for_unnamed_job(pid_t child, const std::filesystem::path& dir) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
    // A child that ends early does not cut this short: the loop goes on to the deadline and
    // returns false.
    while (Clock::now() < deadline) {
        std::error_code failed;
        // With the error code, a descriptor directory that cannot be opened gives an empty range,
        // and the next round tries again.
        for (const fs::directory_entry& entry : fs::directory_iterator(descriptors, failed)) {
            std::error_code unread;
            const std::string target = fs::read_symlink(entry.path(), unread).string();
            struct stat st {};
            // The slash keeps a sibling out: for /tmp/a, "/tmp/a/#12 (deleted)" matches and
            // "/tmp/ab/#12 (deleted)" does not. stat follows the descriptor's link, which reaches
            // the file though it has no name.
            if (!unread && target.rfind(dir.string() + "/", 0) == 0 && target.find(" (deleted)") != std::string::npos &&
                ::stat(entry.path().c_str(), &st) == 0 && st.st_size > 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace zok::test
