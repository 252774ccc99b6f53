/*
 * Both classes change the file system in their constructors and undo it in their destructors,
 * where the error_code overloads keep a failed removal or return from throwing.
 */
#include "tests/support/temp_directory.h"

#include <stdlib.h>

#include <stdexcept>

#include "tests/support/files.h"

namespace zok::test {

namespace fs = std::filesystem;

TempDirectory::TempDirectory(std::string_view prefix) {
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards and path_
    // takes it only once the directory exists.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory like " + pattern);
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TempDirectory::file(std::string_view relative, std::string_view content) const {
    write_file(path_ / relative, content);
}

void TempDirectory::dir(std::string_view relative) const { fs::create_directories(path_ / relative); }

std::string TempDirectory::read(std::string_view relative) const { return read_file(path_ / relative); }

InDirectory::InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }

InDirectory::~InDirectory() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
}

}  // namespace zok::test
