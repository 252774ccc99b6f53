#include "host/render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

// A file name as a permission list takes it: its wildcards and backslashes
// escaped, so that the permission names that file and no other. The PNG pages
// are the one family of names: "demo-" and any page number.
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

std::string describe_exit(int status) {
    if (WIFEXITED(status)) return "Ghostscript failed with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "Ghostscript was ended by signal " + std::to_string(WTERMSIG(status));
    return "Ghostscript failed";
}

}  // namespace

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

std::string plain_file_name(const std::string& name) {
    if (name.empty()) return name;
    return std::filesystem::absolute(name).lexically_normal().string();
}

std::vector<std::string> ghostscript_arguments(const RenderRequest& request) {
    // Every name is absolute: Ghostscript then takes it as a file, never as
    // a pipe ("|cmd"), standard output ("-") or a device ("%pipe%", "%stdout").
    const std::string job = plain_file_name(request.job_path);
    const std::string output = plain_file_name(request.output);
    const std::string pattern = request.format == RenderFormat::pdf ? doubled_percent(output)
                                                                    : png_output_template(output);
    // SAFER denies every file but Ghostscript's own; the job may be read and
    // only the output written, nothing else.
    std::vector<std::string> arguments = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET",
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
        arguments.push_back("-sOutputFile=" + pattern);
    } else {
        arguments.push_back("-sDEVICE=pnggray");
        arguments.push_back("-r" + std::to_string(kPngResolution));
        arguments.push_back("-dTextAlphaBits=4");
        arguments.push_back("-dGraphicsAlphaBits=4");
        arguments.push_back("-sOutputFile=" + pattern);
    }
    arguments.push_back("-f");
    arguments.push_back(job);
    return arguments;
}

namespace {

// A directory of zokps's own, empty and readable by nobody else, that
// Ghostscript takes as its temporary directory and current directory: what
// SAFER lets a job do there touches nothing of the user's, and the directory
// goes when Ghostscript is done.
class PrivateDirectory {
public:
    PrivateDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zokps-render.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        else error_ = std::strerror(errno);
    }
    ~PrivateDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

// The environment less what could widen Ghostscript's permissions (its
// options variable), with the temporary directory variables on dir.
std::vector<std::string> render_environment(const std::string& dir) {
    static constexpr const char* kReplaced[] = {"TMPDIR=", "TEMP=", "TMP=", "GS_OPTIONS="};
    std::vector<std::string> words;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const bool replaced = std::any_of(std::begin(kReplaced), std::end(kReplaced),
                                          [&](const char* prefix) { return text.rfind(prefix, 0) == 0; });
        if (!replaced) words.emplace_back(text);
    }
    for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) words.push_back(name + dir);
    return words;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

namespace {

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

bool wait_for_child(pid_t child, const std::string& program, std::string* error) {
    int status = 0;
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

}  // namespace

bool run_ghostscript(const std::string& program, const RenderRequest& request, std::string* error) {
    // Ghostscript works in a directory of zokps's own: its temporary files
    // and its output go there, and zokps moves the output to the name the
    // user gave, which Ghostscript never sees.
    const PrivateDirectory scratch;
    if (scratch.path().empty()) {
        if (error) *error = "cannot make a private directory for Ghostscript: " + scratch.error();
        return false;
    }
    const std::string temp_dir = scratch.path() + "/tmp";
    const std::string out_dir = scratch.path() + "/out";
    if (::mkdir(temp_dir.c_str(), 0700) != 0 || ::mkdir(out_dir.c_str(), 0700) != 0) {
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

    // Standard output carries job bytes only: Ghostscript speaks on standard error.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, temp_dir.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (error) *error = "cannot run " + program + ": " + std::strerror(spawned);
        return false;
    }
    return wait_for_child(child, program, error) && deliver_output(request, inside.output, error);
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
    return run_ghostscript(*program, request, error);
}

}  // namespace zok::host
