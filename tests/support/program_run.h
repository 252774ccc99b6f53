// The built zokps as its users meet it: run as a child process in a scratch
// directory, with its exit status (or the signal that ended it), standard
// output and standard error, and the files it leaves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zok::test {

namespace fs = std::filesystem;

inline const fs::path kZokpsProgram = fs::path(ZOK_BINARY_DIR) / "zokps";

// A directory under /tmp, removed with all it holds.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::string read_whole_file(const fs::path& path);
void write_whole_file(const fs::path& path, const std::string& text);
bool text_contains(const std::string& text, const std::string& part);

struct ProgramResult {
    int status = -1;         // the exit status, -1 when a signal ended it
    int signal = 0;          // the signal that ended it, else 0
    bool timed_out = false;  // still running at the deadline: killed
    std::string out;
    std::string err;
};

struct ProgramRun {
    std::vector<std::string> args;
    fs::path cwd;
    std::string stdin_text;
    std::optional<fs::path> stdin_file;    // instead of stdin_text
    std::optional<fs::path> stdout_file;   // instead of a file the result reads
    bool stdout_closed = false;            // standard output is a pipe without reader
    bool ignore_sigpipe = false;
    std::vector<std::string> environment;  // NAME=VALUE added to the child's
    int deadline_ms = 60000;
    // Called once the child runs, with its process id (to signal it).
    std::function<void(pid_t)> while_running;
};

ProgramResult run_program(const ProgramRun& run);

// A scratch directory with an empty home directory DRIVERS in it; a script
// is written to s.zcs and played with the scratch directory as current.
class ZokpsScratch {
public:
    ZokpsScratch();
    fs::path home() const { return dir_ / "DRIVERS"; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_.path(); }
    // Copies the bundled configuration and prologue into the home directory.
    void use_bundled_home() const;
    ProgramResult play(const std::string& script, std::vector<std::string> options = {},
                       ProgramRun run = {}) const;

private:
    ScratchDirectory dir_;
};

// A script string for text (a backslash written twice).
std::string script_string(const std::string& text);
// Open workstation to a DOS file name, or to a port.
std::string open_to_file(const std::string& dos_name);
std::string open_to_port(bool serial, int number);
inline const std::string kDrawAndClose = "polyline pts 100 200 400 200\nclose_workstation\n";

// The start and end of every job of the driver.
inline constexpr const char* kJobStart = "%!PS-Adobe-1.0\r\n";
inline constexpr const char* kJobEnd = "%%EOF\r\n\x04";
bool is_whole_job(const std::string& text);

bool ghostscript_on_path();

}  // namespace zok::test
