/*
 * Runs the program under test as a child process and collects its output, errors and way of
 * ending. Standard streams are files in a scratch directory unless the caller names others, so a
 * large output cannot block the child as a full pipe would. The parent polls until the child ends
 * or the deadline passes, then reads the files back before the directory is removed. A second
 * scratch type adds a home directory and plays scripts through the same run, and small helpers
 * compose the script lines that open a workstation.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/render.h"

namespace zok::test {

ScratchDirectory::ScratchDirectory() {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/zokps_scratch.XXXXXX";
    path_ = ::mkdtemp(name);
}

ScratchDirectory::~ScratchDirectory() {
    // Errors are swallowed here, since a destructor must not throw.
    std::error_code ignored;
    // A test may have left a directory without permissions.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole_file(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool text_contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool is_whole_job(const std::string& text) {
    const std::string start = kJobStart, end = kJobEnd;
    // Searching backwards from position 0 can only match at the very start. The size test guards
    // the subtraction, which would wrap around for a text shorter than the end mark.
    return text.rfind(start, 0) == 0 && text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

namespace {

// The pointers lead into the given strings, so those must stay alive and unchanged until the exec.
// The closing null is what execv needs to find the end.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    ScratchDirectory io;
    const fs::path in = run.stdin_file ? *run.stdin_file : io / "in";
    const fs::path out = run.stdout_file ? *run.stdout_file : io / "out";
    const fs::path err = io / "err";
    if (!run.stdin_file) write_whole_file(in, run.stdin_text);
    std::vector<std::string> words = {kZokpsProgram.string()};
    words.insert(words.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv = pointers(words);
    int closed_pipe[2] = {-1, -1};
    // The read end is closed before the fork, so nobody holds it and the child's first write to
    // the pipe fails.
    if (run.stdout_closed && ::pipe(closed_pipe) == 0) ::close(closed_pipe[0]);

    const pid_t child = ::fork();
    if (child == 0) {
        // Exit status 126 means the directory change failed, 127 that the program could not be
        // started. _exit leaves without running the exit handlers copied from the test process or
        // flushing its buffers a second time.
        if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
        const int stdout_fd = run.stdout_closed ? closed_pipe[1]
                                                : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fds[3] = {::open(in.c_str(), O_RDONLY), stdout_fd,
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        // Ignored and default signal handling both survive the exec. This decides whether a write
        // to the closed pipe ends the program or returns an error to it.
        signal(SIGPIPE, run.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        // putenv keeps the pointer instead of copying; the strings live on in the child until the
        // exec.
        for (const std::string& assignment : run.environment) ::putenv(const_cast<char*>(assignment.c_str()));
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (closed_pipe[1] >= 0) ::close(closed_pipe[1]);
    // Runs before the first wait, so the process id still belongs to the child even if it has
    // already ended. The deadline only starts once this returns.
    if (run.while_running) run.while_running(child);
    ProgramResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.deadline_ms);
    for (;;) {
        // Returns at once, with 0 while the child is still running.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        // After the kill a blocking wait collects the child, so no zombie is left behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child either exits or is ended by a signal, so only one of the two fields is set.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // Output sent to the caller's own file or to the closed pipe is not read back.
    if (!run.stdout_file && !run.stdout_closed) result.out = read_whole_file(out);
    result.err = read_whole_file(err);
    return result;
}

ZokpsScratch::ZokpsScratch() { fs::create_directories(home()); }

void ZokpsScratch::use_bundled_home() const {
    const fs::path bundle = fs::path(ZOK_BINARY_DIR) / "bundle" / "ZOKDRV";
    // Files missing from the bundle are skipped, and existing copies are replaced, so the call can
    // be repeated.
    for (const char* name : {"PSTZOK.CNF", "PSTZOK.PRE"})
        if (fs::exists(bundle / name)) fs::copy_file(bundle / name, home() / name, fs::copy_options::overwrite_existing);
}

// Replaces the arguments in the given run: the home option first, then the caller's options, the
// script last. The other fields of the run are kept.
ProgramResult ZokpsScratch::play(const std::string& script, std::vector<std::string> options, ProgramRun run) const {
    write_whole_file(dir_ / "s.zcs", script);
    run.args = {"--home", home().string()};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.args.push_back("s.zcs");
    // The script is named without a directory, so the default working directory is the one it was
    // written to.
    if (run.cwd.empty()) run.cwd = dir_.path();
    return run_program(run);
}

// Puts a backslash before each backslash and quote, so C:\OUT.PS becomes "C:\\OUT.PS" with its
// quotes.
std::string script_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

namespace {
constexpr const char* kOpenArguments = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2";
}

std::string open_to_file(const std::string& dos_name) {
    return std::string(kOpenArguments) + " 0 str " + script_string(dos_name) + "\n";
}

std::string open_to_port(bool serial, int number) {
    // The word after the shared arguments is 0 for a file, 1 for a serial port and 2 otherwise;
    // serial port 1 ends the line in 1 1.
    return std::string(kOpenArguments) + (serial ? " 1 " : " 2 ") + std::to_string(number) + "\n";
}

bool ghostscript_on_path() {
    // getenv returns null for an unset variable, which must not be made into a string.
    const char* path = std::getenv("PATH");
    return host::find_program("gs", path ? path : "").has_value();
}

}  // namespace zok::test
