#include "host/render/render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "posix/io.h"
#include "posix/temporary.h"

extern char** environ;

namespace zok::host {

namespace {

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
    return {output.substr(0, output.size() - extension.size()), extension};
}

bool is_executable_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

std::string describe_exit(int status) {
    if (WIFEXITED(status)) return "Ghostscript failed with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "Ghostscript was ended by signal " + std::to_string(WTERMSIG(status));
    return "Ghostscript failed";
}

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
int unnamed_scratch_file() { return posix::make_nameless_temporary_file("zokps-gs").release(); }

void copy_to_standard_error(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = posix::read_some(fd, buffer, sizeof buffer);
        if (n <= 0 || !posix::write_all(STDERR_FILENO, buffer, static_cast<std::size_t>(n))) return;
    }
}

bool wait_for_success(pid_t child, const std::string& program, std::string* error) {
    int status = 0;
    if (!posix::wait_for_child(child, &status)) {
        if (error) *error = "cannot wait for " + program + ": " + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (error) *error = describe_exit(status);
    return false;
}

// A directory of zokps's own, removed with everything in it when done: where
// Ghostscript works (its temporary and current directory, readable by nobody
// else), and where a rendering for standard output is made.
class ScratchDirectory {
public:
    ScratchDirectory() : made_("zokps") {}
    std::filesystem::path path() const { return made_.path(); }

private:
    posix::TemporaryDirectory made_;
};

bool copy_to_standard_output(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "Ghostscript wrote no file";
        return false;
    }
    std::cout << in.rdbuf() << std::flush;
    if (!std::cout) {
        if (error) *error = "cannot write to standard output";
        return false;
    }
    return true;
}

// A file name as a permission list takes it: its wildcards and backslashes
// escaped, so that the permission names that file and no other. The PNG pages
// are the one family of names: "page-" and any page number.
std::string permit_pattern(const std::string& path, RenderFormat format = RenderFormat::pdf) {
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '*' || c == '?' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    if (format == RenderFormat::pdf) return escaped(path);
    const auto [base, extension] = split_extension(path);
    return escaped(base) + "-*" + escaped(extension);
}

std::string absolute_name(const std::string& name) {
    if (name.empty()) return name;
    return std::filesystem::absolute(name).lexically_normal().string();
}

// Ghostscript's environment: the program search path, the home directory and
// the locale pass, nothing else (a variable such as GS_LIB or GS_OPTIONS
// would reach it before -dSAFER), and the temporary directory is dir.
bool passes_to_renderer(std::string_view entry) {
    static constexpr std::string_view kPassed[] = {"PATH=", "HOME=", "LANG=", "LC_"};
    return std::any_of(std::begin(kPassed), std::end(kPassed),
                       [&](std::string_view prefix) { return entry.substr(0, prefix.size()) == prefix; });
}

std::vector<std::string> render_environment(const std::string& dir) {
    std::vector<std::string> words;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (passes_to_renderer(*entry)) words.emplace_back(*entry);
    words.push_back("TMPDIR=" + dir);
    return words;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

// Moves a rendered file to where the user asked for it (copying across file
// systems); false with the reason.
bool deliver(const std::filesystem::path& from, const std::string& to, std::string* error) {
    std::error_code failed;
    std::filesystem::rename(from, to, failed);
    if (failed == std::errc::cross_device_link) {
        failed.clear();
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failed);
    }
    if (!failed) return true;
    if (error) *error = "cannot write " + to + ": " + failed.message();
    return false;
}

// The rendered PDF, or every numbered PNG page, to the names asked for.
bool deliver_output(const RenderRequest& request, const std::string& rendered, std::string* error) {
    if (request.format == RenderFormat::pdf) return deliver(rendered, request.output, error);
    for (int page = 1;; ++page) {
        const std::filesystem::path file = png_page_file(rendered, page);
        std::error_code ignored;
        if (!std::filesystem::exists(file, ignored)) {
            if (page == 1 && error) *error = "Ghostscript rendered no page";
            return page > 1;
        }
        if (!deliver(file, png_page_file(request.output, page), error)) return false;
    }
}

}  // namespace

std::optional<PngColours> png_colours_named(std::string_view name) {
    if (name == "gray") return PngColours::gray;
    if (name == "colour") return PngColours::colour;
    if (name == "mono") return PngColours::mono;
    return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
    std::size_t start = 0;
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

std::string png_page_file(const std::string& output, int page) {
    const auto [base, extension] = split_extension(output);
    return base + "-" + std::to_string(page) + extension;
}

std::string png_output_template(const std::string& output) {
    const auto [base, extension] = split_extension(output);
    return doubled_percent(base) + "-%d" + doubled_percent(extension);
}

std::vector<std::string> ghostscript_arguments(const RenderRequest& request) {
    // Every name is absolute: Ghostscript then takes it as a file, never as
    // a pipe ("|cmd"), standard output ("-") or a device ("%pipe%", "%stdout").
    const std::string job = absolute_name(request.job_path);
    const std::string output = absolute_name(request.output);
    // SAFER denies every file but Ghostscript's own; the job may be read and
    // only the output written, nothing else.
    std::vector<std::string> arguments = {"-dSAFER",
                                          "-dBATCH",
                                          "-dNOPAUSE",
                                          "-dQUIET",
                                          "--permit-file-read=" + permit_pattern(job),
                                          "--permit-file-write=" + permit_pattern(output, request.format)};
    if (request.page_width_points > 0 && request.page_height_points > 0) {
        // The job leaves the page size to the printer: render on the sheet
        // open workstation chose, not on whatever paper Ghostscript defaults to.
        arguments.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(request.page_width_points));
        arguments.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(request.page_height_points));
        arguments.push_back("-dFIXEDMEDIA");
    }
    if (request.format == RenderFormat::pdf) {
        arguments.push_back("-sDEVICE=pdfwrite");
        arguments.push_back("-sOutputFile=" + doubled_percent(output));
    } else {
        arguments.push_back(std::string("-sDEVICE=") + png_device(request.colours));
        arguments.push_back("-r" + std::to_string(request.resolution));
        if (request.colours != PngColours::mono) {
            // Smoothed edges need shades between black and white.
            arguments.push_back("-dTextAlphaBits=4");
            arguments.push_back("-dGraphicsAlphaBits=4");
        }
        arguments.push_back("-sOutputFile=" + png_output_template(output));
    }
    arguments.push_back("-f");
    arguments.push_back(job);
    return arguments;
}

bool run_ghostscript(const std::string& program, const RenderRequest& request, std::string* error) {
    // Ghostscript works in a directory of zokps's own: its temporary files
    // and its output go there, and zokps moves the output to the name the
    // user gave, which Ghostscript never sees.
    const ScratchDirectory scratch;
    const std::string temp_dir = scratch.path().string() + "/tmp";
    const std::string out_dir = scratch.path().string() + "/out";
    if (scratch.path().empty() || ::mkdir(temp_dir.c_str(), 0700) != 0 || ::mkdir(out_dir.c_str(), 0700) != 0) {
        if (error) *error = "cannot make a private directory for Ghostscript: " + std::string(std::strerror(errno));
        return false;
    }
    RenderRequest inside = request;
    inside.output = out_dir + (request.format == RenderFormat::pdf ? "/job.pdf" : "/page.png");
    std::vector<std::string> words = ghostscript_arguments(inside);
    words.insert(words.begin(), program);
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> environment = render_environment(temp_dir);
    std::vector<char*> envp = pointers(environment);

    // Standard output carries job bytes only: Ghostscript speaks on standard
    // error, or into a scratch file that is shown only when it fails.
    const int held = request.quiet ? unnamed_scratch_file() : -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (held >= 0) posix_spawn_file_actions_adddup2(&actions, held, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, temp_dir.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    bool succeeded = false;
    if (spawned != 0) {
        if (error) *error = "cannot run " + program + ": " + std::strerror(spawned);
    } else {
        succeeded = wait_for_success(child, program, error);
        if (!succeeded && held >= 0) copy_to_standard_error(held);
    }
    if (held >= 0) ::close(held);
    return succeeded && deliver_output(request, inside.output, error);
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
    RenderRequest to_file = request;
    to_file.output = (scratch.path() / "job.pdf").string();
    return run_ghostscript(*program, to_file, error) && copy_to_standard_output(to_file.output, error);
}

}  // namespace zok::host
