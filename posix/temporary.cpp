/*
 * Makes uniquely named files and directories from the pattern of pattern_for, and lets two owner
 * classes delete theirs at the end of their lives. In both, an empty path_ means nothing is owned,
 * and deletion is skipped then.
 */
#include "posix/temporary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace zok::posix {

namespace {

std::string pattern_for(std::string_view name) {
    return temporary_directory() + "/" + std::string(name) + "-XXXXXX";
}

}  // namespace

std::string temporary_directory() {
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && *named != '\0' ? named : "/tmp";
}

Descriptor make_temporary_file(std::string_view name, std::string* path) {
    std::string pattern = pattern_for(name);
    // mkostemp writes the chosen name over the XXXXXX in place, so pattern holds the real path
    // afterwards.
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd && path) *path = pattern;
    return fd;
}

Descriptor make_nameless_temporary_file(std::string_view name) {
    std::string path;
    Descriptor fd = make_temporary_file(name, &path);
    if (fd) ::unlink(path.c_str());
    return fd;
}

TemporaryDirectory::TemporaryDirectory(std::string_view name) {
    std::string pattern = pattern_for(name);
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() { remove(); }

// Emptying other.path_ keeps the destructor of the moved-from object from deleting the directory
// this one now owns.
TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TemporaryDirectory::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which matters because the
    // destructor runs this.
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

TemporaryFile::TemporaryFile(std::string_view name) { make_temporary_file(name, &path_); }

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace zok::posix
