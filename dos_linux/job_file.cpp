#include "dos_linux/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace zok {

namespace {

constexpr int kNameAttempts = 32;
constexpr mode_t kNewFileMode = 0666;   // less the umask
constexpr mode_t kPermissionBits = 07777;

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.zokps-1f3a09c2" beside path, a new one each time.
std::string hidden_name_for(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    const unsigned value = seed ^ (static_cast<unsigned>(::getpid()) * 2654435761u) ^ (counter++ * 40503u);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", value);
    const std::string directory = directory_of(path);
    return (directory == "/" ? "" : directory) + "/." + base_of(path) + ".zokps-" + suffix;
}

// A job replacing a file takes its permission bits.
bool keep_old_mode(int fd, const std::string& path, std::string* why) {
    struct stat old;
    if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    if (::fchmod(fd, old.st_mode & kPermissionBits) == 0) return true;
    *why = std::strerror(errno);
    return false;
}

// Links the unnamed file under a new hidden name; false with errno set.
bool link_hidden(int fd, const std::string& path, std::string* hidden) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *hidden = hidden_name_for(path);
        if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, hidden->c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

UnnamedFile create_unnamed_beside(const std::string& path, std::string* why) {
    UnnamedFile file;
    file.fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (file.fd >= 0) return file;
    // Only a file system without unnamed files is worked around.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *why = std::strerror(errno);
        return file;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string hidden = hidden_name_for(path);
        file.fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, kNewFileMode);
        if (file.fd >= 0) {
            file.hidden_path = hidden;
            return file;
        }
        if (errno != EEXIST) break;
    }
    *why = std::strerror(errno);
    return file;
}

bool give_name(UnnamedFile& file, const std::string& path, std::string* why) {
    if (!keep_old_mode(file.fd, path, why)) return false;
    if (file.hidden_path.empty() && !link_hidden(file.fd, path, &file.hidden_path)) {
        *why = std::strerror(errno);
        return false;
    }
    if (::rename(file.hidden_path.c_str(), path.c_str()) != 0) {
        *why = std::strerror(errno);
        discard_unnamed(file);
        return false;
    }
    file.hidden_path.clear();
    return true;
}

void discard_unnamed(UnnamedFile& file) {
    if (!file.hidden_path.empty()) ::unlink(file.hidden_path.c_str());
    file.hidden_path.clear();
}

}  // namespace zok
