// The installed driver directory. The build gives the install's relative
// layout (from the library directory and from the program directory to the
// driver directory) and its configured full path; a tree installed under
// another prefix, or moved as a whole, is still found through the layout.
#include "dos_linux/install_paths.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#ifndef ZOK_DRIVER_DIR_FROM_LIBDIR
#error "the build defines ZOK_DRIVER_DIR_FROM_LIBDIR, ZOK_DRIVER_DIR_FROM_BINDIR and ZOK_INSTALLED_DRIVER_DIR"
#endif

namespace zok {

namespace {

namespace fs = std::filesystem;

// The directory of the file this code was loaded from: the shared library,
// or the program the static library was linked into.
fs::path loaded_from() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&installed_driver_directory_candidates), &info) == 0) return {};
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
    std::error_code failed;
    const fs::path file = fs::canonical(info.dli_fname, failed);
    return failed ? fs::path{} : file.parent_path();
}

fs::path program_directory() {
    std::error_code failed;
    const fs::path self = fs::read_symlink("/proc/self/exe", failed);
    return failed ? fs::path{} : self.parent_path();
}

}  // namespace

std::vector<std::string> installed_driver_directory_candidates() {
    std::vector<std::string> candidates;
    if (const fs::path lib = loaded_from(); !lib.empty()) {
        candidates.push_back((lib / ZOK_DRIVER_DIR_FROM_LIBDIR).lexically_normal().string());
    }
    if (const fs::path bin = program_directory(); !bin.empty()) {
        candidates.push_back((bin / ZOK_DRIVER_DIR_FROM_BINDIR).lexically_normal().string());
    }
    candidates.emplace_back(ZOK_INSTALLED_DRIVER_DIR);
    return candidates;
}

std::string installed_driver_directory() {
    for (const std::string& candidate : installed_driver_directory_candidates()) {
        std::error_code ignored;
        if (fs::is_directory(candidate, ignored)) return candidate;
    }
    return {};
}

}  // namespace zok
