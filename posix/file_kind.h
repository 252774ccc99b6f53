// What a path names, judged by one rule for every caller: the file it
// leads to, symbolic links followed.
#pragma once

#include <string>

namespace zok::posix {

enum class FileKind { missing, regular, directory, fifo, character_device, socket, other };

FileKind file_kind(const std::string& path);
// The kind of the file open on fd.
FileKind descriptor_kind(int fd);

}  // namespace zok::posix
