/*
 * Reads and writes files in binary mode, so that line ends and zero bytes pass through unchanged.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace zok::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    // A bare file name has no parent, so there is no directory to make.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zok::test
