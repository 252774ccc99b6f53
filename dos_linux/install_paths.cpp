// The search for the driver directory. The build gives the install's
// relative layout (from the library directory and from the program
// directory to the driver directory); a tree installed under another
// prefix, or moved as a whole, is found through it. The build tree lays its
// shared library and its bundle out the same way, so it is found there too.
#include "dos_linux/install_paths.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef ZOK_DRIVER_DIR_FROM_LIBDIR
#error "the build defines ZOK_DRIVER_DIR_FROM_LIBDIR and ZOK_DRIVER_DIR_FROM_BINDIR"
#endif

namespace zok {

namespace {

namespace fs = std::filesystem;

fs::path canonical_or_empty(const fs::path& file) {
    std::error_code failed;
    fs::path full = fs::canonical(file, failed);
    return failed ? fs::path{} : full;
}

fs::path program_file() { return canonical_or_empty("/proc/self/exe"); }

// The shared library this code was loaded from; empty when it is linked
// into the program (the static library).
fs::path shared_library_file() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&installed_driver_directory_candidates), &info) == 0) return {};
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
    fs::path file = canonical_or_empty(info.dli_fname);
    return file == program_file() ? fs::path{} : file;
}

void add_once(std::vector<std::string>& places, const fs::path& place) {
    std::string normal = place.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (normal.empty()) return;
    if (std::find(places.begin(), places.end(), normal) == places.end()) places.push_back(normal);
}

bool is_directory(const std::string& place) {
    std::error_code ignored;
    return fs::is_directory(place, ignored);
}

}  // namespace

std::vector<std::string> installed_driver_directory_candidates() {
    std::vector<std::string> candidates;
    if (const fs::path lib = shared_library_file(); !lib.empty()) {
        add_once(candidates, lib.parent_path() / ZOK_DRIVER_DIR_FROM_LIBDIR);
    }
    if (const fs::path program = program_file(); !program.empty()) {
        add_once(candidates, program.parent_path() / ZOK_DRIVER_DIR_FROM_BINDIR);
    }
    add_once(candidates, own_driver_directory());
    return candidates;
}

DriverDirectorySearch find_driver_directory() {
    DriverDirectorySearch search;
    if (const char* named = std::getenv("ZOK_DRIVER_DIR"); named != nullptr && named[0] != '\0') {
        search.from_environment = named;
        search.looked.push_back(named);
        if (is_directory(named)) search.found = named;
        return search;
    }
    search.looked = installed_driver_directory_candidates();
    for (const std::string& candidate : search.looked) {
        if (is_directory(candidate)) {
            search.found = candidate;
            break;
        }
    }
    return search;
}

}  // namespace zok
