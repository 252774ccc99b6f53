// Whole files as strings of bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zok::test {

// The bytes of the file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes, making the directories on the way.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zok::test
