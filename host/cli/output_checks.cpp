/*
 * Finds a reason to refuse an output path, or none when it may be written. A path is compared
 * first with the run's other outputs, then each file it stands for is looked up on disk and
 * compared with the inputs. Two paths count as one file when their normalised text agrees or when
 * both lead to the same device and inode. Nothing is created or changed here; the answers hold
 * only for the disk as it is at the call.
 */
#include "host/cli/output_checks.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace zok::host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStandardStreamNames[] = {"/dev/stdout", "/dev/stderr", "/dev/stdin"};
constexpr std::string_view kDescriptorDirectories[] = {"/dev/fd/", "/proc/self/fd/"};

// The names by which a program reaches its own standard streams: links the
// system keeps, written through as the user means them.
bool names_a_standard_stream(const std::string& path) {
    for (std::string_view name : kStandardStreamNames)
        if (path == name) return true;
    for (std::string_view dir : kDescriptorDirectories)
        if (path.rfind(dir, 0) == 0) return true;
    return false;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st;
    // stat follows links, so a link yields its target's identity. Missing files and devices yield
    // none and can match by name only.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code failed;
    // The text comparison also covers files that do not exist yet: "a/../p.ps" equals "p.ps".
    if (fs::absolute(a, failed).lexically_normal() == fs::absolute(b, failed).lexically_normal()) return true;
    const std::optional<FileIdentity> x = identity_of(a), y = identity_of(b);
    return x && y && x->device == y->device && x->inode == y->inode;
}

// The files a --png output writes that exist now: PATH-N.EXT of its
// directory.
std::vector<std::string> existing_pages(const std::string& path) {
    const fs::path given(path);
    const std::string stem = given.stem().string() + "-", extension = given.extension().string();
    const fs::path dir = given.has_parent_path() ? given.parent_path() : fs::path(".");
    std::vector<std::string> pages;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, failed)) {
        const std::string name = entry.path().filename().string();
        // The length test demands at least one character between stem and extension: for
        // "page.png", "page-.png" has 9 characters, not more than 5 + 4, and is passed over, while
        // "page-12.png" leaves "12".
        if (name.size() <= stem.size() + extension.size() || name.rfind(stem, 0) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string number = name.substr(stem.size(), name.size() - stem.size() - extension.size());
        if (number.find_first_not_of("0123456789") == std::string::npos) pages.push_back((dir / name).string());
    }
    return pages;
}

std::optional<std::string> file_refusal(const std::string& path, const std::vector<std::string>& inputs) {
    // This must precede the link test, since /dev/stdout is itself a link on Linux.
    if (names_a_standard_stream(path)) return std::nullopt;
    struct stat st;
    // lstat looks at the link itself, so a dangling link is refused too.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;   // made new
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link, which zokps does not write through";
    if (S_ISCHR(st.st_mode)) return std::nullopt;   // /dev/null and the like
    for (const std::string& input : inputs)
        if (same_file(path, input)) return "it is an input of this run (" + input + "), which zokps does not replace";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> output_refusal(const RunOutput& output, const std::vector<std::string>& inputs,
                                          const std::vector<RunOutput>& others) {
    if (output.path == "-") return std::nullopt;
    // The caller must leave the output itself out of others, or it would match itself.
    for (const RunOutput& other : others)
        if (other.path != "-" && !names_a_standard_stream(output.path) && same_file(output.path, other.path))
            return "it is also the file of " + other.option;
    std::vector<std::string> files = {output.path};
    // With numbered pages the bare path is not checked against the disk, only its existing pages.
    if (output.numbered_pages) files = existing_pages(output.path);
    for (const std::string& file : files)
        if (std::optional<std::string> why = file_refusal(file, inputs)) return why;
    return std::nullopt;
}

bool names_the_same_file(const std::string& a, const std::string& b) { return same_file(a, b); }

// Subdirectories are not entered, and a directory that cannot be opened gives an empty list.
std::vector<std::string> files_of_directory(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, failed))
        if (entry.is_regular_file(failed)) files.push_back(entry.path().string());
    return files;
}

}  // namespace zok::host
