/*
 * Turns the mode that stat or fstat reports into a FileKind; a query that fails for whatever
 * reason, not just an absent name, gives missing.
 */
#include "posix/file_kind.h"

#include <sys/stat.h>

namespace zok::posix {

namespace {

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISCHR(mode)) return FileKind::character_device;
    if (S_ISSOCK(mode)) return FileKind::socket;
    // Reached by block devices, for example, which have no kind of their own.
    return FileKind::other;
}

}  // namespace

FileKind file_kind(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : FileKind::missing;
}

FileKind descriptor_kind(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? kind_of(st.st_mode) : FileKind::missing;
}

}  // namespace zok::posix
