// Whole files read into memory and written from it, with the reason when
// that fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zok::host {

std::optional<std::vector<uint8_t>> read_file_bytes(std::string_view path, std::string* why);
// Why the bytes could not be written, if they could not.
std::optional<std::string> write_file_bytes(std::string_view path, const std::vector<uint8_t>& bytes);

}  // namespace zok::host
