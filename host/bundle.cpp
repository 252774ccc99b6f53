/*
 * Turns an executable's path into an ordered list of possible bundle directories and picks the
 * first usable one, so list order is priority.
 */
#include "host/bundle.h"

#include <system_error>

namespace zok::host {

std::vector<std::filesystem::path> bundle_candidates(const std::filesystem::path& executable) {
    std::vector<std::filesystem::path> candidates;
    // With an empty path the first two candidates would be relative to the current directory.
    if (!executable.empty()) {
        const std::filesystem::path directory = executable.parent_path();
        candidates.push_back(directory / "bundle");
        // Folds ".." as text, without touching the disk: /usr/bin/zokps gives
        // /usr/share/zokps/bundle.
        candidates.push_back((directory / ".." / "share" / "zokps" / "bundle").lexically_normal());
    }
    candidates.emplace_back(ZOK_INSTALL_BUNDLE);
    candidates.emplace_back(ZOK_SOURCE_BUNDLE);
    return candidates;
}

std::optional<std::filesystem::path> first_bundle(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code ignored;
        // The error_code overload returns false instead of throwing, so an unreadable candidate is
        // passed over.
        if (std::filesystem::is_directory(candidate / kHomeDirectoryName, ignored)) return candidate;
    }
    return std::nullopt;
}

std::filesystem::path running_executable() {
    std::error_code failed;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path{} : self;
}

}  // namespace zok::host
