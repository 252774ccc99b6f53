/*
 * Renders a print job to a PDF or to numbered PNG pages by running Ghostscript as a child process.
 * render_job finds the program on the search path and hands the request to run_ghostscript, which
 * builds the command line, starts the child, waits for it and turns its exit status into success
 * or a reason. Output meant for standard output takes a detour through a scratch directory and is
 * copied only after the child has succeeded. Failures come back as false with a text in error,
 * which may be null when the caller does not want it.
 */
#include "host/render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

extern char** environ;

namespace zok::host {

namespace {

// Ghostscript reads a percent sign in an output file name as the start of a page number format,
// and two as one plain sign: "50%.pdf" has to be passed as "50%%.pdf".
std::string doubled_percent(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// "demo.png" -> {"demo", ".png"}; a name without an extension has none.
std::pair<std::string, std::string> split_extension(const std::string& output) {
    const std::filesystem::path path(output);
    const std::string extension = path.has_stem() ? path.extension().string() : "";
    // Cutting the extension's length off the end keeps the directories as they were given. Only
    // the last dot of the file name counts: "a.b/demo" has no extension, and "x.tar.gz" splits
    // into "x.tar" and ".gz".
    return {output.substr(0, output.size() - extension.size()), extension};
}

// The regular file test is needed because access with X_OK also succeeds on a directory that may
// be searched. The error code overload makes a missing file a plain false instead of an exception.
bool is_executable_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

std::string describe_exit(int status) {
    if (WIFEXITED(status)) return "Ghostscript failed with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "Ghostscript was ended by signal " + std::to_string(WTERMSIG(status));
    return "Ghostscript failed";
}

// Gray leaves the switch and shares the final return, so the function has a result on every path.
const char* png_device(PngColours colours) {
    switch (colours) {
        case PngColours::colour: return "png16m";
        case PngColours::mono: return "pngmono";
        case PngColours::gray: break;
    }
    return "pnggray";
}

// A file that takes what Ghostscript says while it runs quietly; it is gone
// once closed. -1 when none can be made (Ghostscript then speaks freely).
int unnamed_scratch_file() {
    std::error_code failed;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(failed);
    if (failed) return -1;
    // mkstemp writes the real name over the X's in this string, which is why the string is not
    // const and can be used for the unlink.
    std::string name = (directory / "zokps-gs.XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    // The data lives on as long as a descriptor is open, so nothing is left in the directory even
    // if the program is killed.
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// The child wrote through a duplicate of this descriptor, and duplicates share one file position.
// It therefore stands at the end of the text, and without the seek nothing would be read.
void copy_to_standard_error(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        // A write may take fewer bytes than offered, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(STDERR_FILENO, buffer + done, static_cast<std::size_t>(n - done));
            if (written <= 0) return;
            done += written;
        }
    }
}

bool wait_for_success(pid_t child, const std::string& program, std::string* error) {
    int status = 0;
    // A signal can interrupt the wait while the child still runs; giving up then would leave the
    // child uncollected and its result unknown.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            if (error) *error = "cannot wait for " + program + ": " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (error) *error = describe_exit(status);
    return false;
}

// A directory of its own for a rendering that goes to standard output,
// removed with everything in it when done.
class ScratchDirectory {
public:
    // path_ stays empty when the directory cannot be made. render_job tests for that, and the
    // destructor then removes nothing.
    ScratchDirectory() {
        std::error_code failed;
        const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        std::string name = ((failed ? std::filesystem::path("/tmp") : base) / "zokps.XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the directory when it went out of scope, while the other object still
    // used it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

bool copy_to_standard_output(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "Ghostscript wrote no file";
        return false;
    }
    // The flush pushes the last bytes out now, so that a full disk or a closed pipe shows in the
    // stream's state before it is tested.
    std::cout << in.rdbuf() << std::flush;
    if (!std::cout) {
        if (error) *error = "cannot write to standard output";
        return false;
    }
    return true;
}

}  // namespace

std::optional<PngColours> png_colours_named(std::string_view name) {
    if (name == "gray") return PngColours::gray;
    if (name == "colour") return PngColours::colour;
    if (name == "mono") return PngColours::mono;
    return std::nullopt;
}

// Tries the directories in order, and the first match wins. An empty entry means the current
// directory, as in a shell: "/usr/bin::/bin" looks in /usr/bin, then ".", then /bin.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
    std::size_t start = 0;
    // The test is <= so that an empty entry after a final colon is still tried. For the last entry
    // end is the size, start becomes one more, and the loop ends.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string directory(search_path.substr(start, end - start));
        if (directory.empty()) directory = ".";
        const std::string candidate = directory + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// The name Ghostscript gives a page under png_output_template: page 3 of "demo.png" is
// "demo-3.png". The two functions must change together.
std::string png_page_file(const std::string& output, int page) {
    const auto [base, extension] = split_extension(output);
    return base + "-" + std::to_string(page) + extension;
}

std::string png_output_template(const std::string& output) {
    const auto [base, extension] = split_extension(output);
    // Only the "%d" added here may act as a format; percent signs from the user's name are doubled
    // around it.
    return doubled_percent(base) + "-%d" + doubled_percent(extension);
}

std::vector<std::string> ghostscript_arguments(const RenderRequest& request) {
    // BATCH makes Ghostscript exit after the job instead of waiting for commands, and NOPAUSE
    // keeps it from stopping after each page. With no one at its input, either wait would be out
    // of place.
    std::vector<std::string> arguments = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET"};
    // Both sizes must be above zero; otherwise no sheet is passed and the page size is left to the
    // job and Ghostscript.
    if (request.page_width_points > 0 && request.page_height_points > 0) {
        // The job leaves the page size to the printer: render on the sheet
        // open workstation chose, not on whatever paper Ghostscript defaults to.
        arguments.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(request.page_width_points));
        arguments.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(request.page_height_points));
        arguments.push_back("-dFIXEDMEDIA");
    }
    if (request.format == RenderFormat::pdf) {
        arguments.push_back("-sDEVICE=pdfwrite");
        // Without the doubling, a name holding "%d" would be split into one file for each page.
        arguments.push_back("-sOutputFile=" + doubled_percent(request.output));
    } else {
        arguments.push_back(std::string("-sDEVICE=") + png_device(request.colours));
        arguments.push_back("-r" + std::to_string(request.resolution));
        if (request.colours != PngColours::mono) {
            // Smoothed edges need shades between black and white.
            arguments.push_back("-dTextAlphaBits=4");
            arguments.push_back("-dGraphicsAlphaBits=4");
        }
        arguments.push_back("-sOutputFile=" + png_output_template(request.output));
    }
    // The word after -f is taken as a file to run, even if it begins with a minus sign.
    arguments.push_back("-f");
    arguments.push_back(request.job_path);
    return arguments;
}

bool run_ghostscript(const std::string& program, const RenderRequest& request, std::string* error) {
    std::vector<std::string> words = ghostscript_arguments(request);
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change or go away from here until
    // the child is started. That is why the program name is inserted first.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Standard output carries job bytes only: Ghostscript speaks on standard
    // error, or into a scratch file that is shown only when it fails.
    const int held = request.quiet ? unnamed_scratch_file() : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Ghostscript gets an empty input, so it can neither wait for keys nor swallow input meant for
    // this program.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (held >= 0) posix_spawn_file_actions_adddup2(&actions, held, STDERR_FILENO);
    // The order matters: standard error is redirected first, then standard output becomes a copy
    // of it, so both end in the scratch file. The other way round, standard output would still go
    // to the caller's standard error.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    bool succeeded = false;
    if (spawned != 0) {
        // posix_spawn returns the error number instead of setting errno.
        if (error) *error = "cannot run " + program + ": " + std::strerror(spawned);
    } else {
        succeeded = wait_for_success(child, program, error);
        if (!succeeded && held >= 0) copy_to_standard_error(held);
    }
    // Closed only after the text has been shown, because the nameless file vanishes with its last
    // descriptor.
    if (held >= 0) ::close(held);
    return succeeded;
}

bool render_job(const RenderRequest& request, std::string* error) {
    const char* path = std::getenv("PATH");
    const std::optional<std::string> program = find_program(kGhostscriptProgram, path ? path : "");
    if (!program) {
        if (error)
            *error = std::string("Ghostscript (") + kGhostscriptProgram +
                     ") is not installed: install the Debian package \"" + kGhostscriptPackage + "\"";
        return false;
    }
    if (request.output != kStandardOutputName) return run_ghostscript(*program, request, error);
    // Ghostscript writes to a file: a PDF for standard output is made in a
    // scratch directory and then copied there, so that nothing Ghostscript
    // says can mix with it.
    ScratchDirectory scratch;
    if (scratch.path().empty()) {
        if (error) *error = std::string("cannot make a scratch directory: ") + std::strerror(errno);
        return false;
    }
    // Works on a copy, so the caller's request keeps its own output name.
    RenderRequest to_file = request;
    to_file.output = (scratch.path() / "job.pdf").string();
    // The copy is made only if Ghostscript succeeded, so a failed run puts no partial file on
    // standard output. The scratch directory is removed on return, after the copy.
    return run_ghostscript(*program, to_file, error) && copy_to_standard_output(to_file.output, error);
}

}  // namespace zok::host
