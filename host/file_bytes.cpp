/*
 * Reads whole files into memory and writes them out in binary mode, turning a failed open or write
 * into a short reason text.
 */
#include "host/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zok::host {

std::optional<std::vector<uint8_t>> read_file_bytes(std::string_view path, std::string* why) {
    // Cleared first, so that a non-zero value below does not stem from an earlier call.
    errno = 0;
    std::ifstream in{std::string(path), std::ios::binary};
    if (!in) {
        *why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        *why = "read error";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> write_file_bytes(std::string_view path, const std::vector<uint8_t>& bytes) {
    errno = 0;
    std::ofstream file{std::string(path), std::ios::binary | std::ios::trunc};
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write failure reaches the test below.
    file.close();
    if (file) return std::nullopt;
    return errno != 0 ? std::strerror(errno) : "write error";
}

}  // namespace zok::host
