/*
 * Both methods resolve a path with stat at call time; one that cannot be resolved is neither added
 * nor found.
 */
#include "dos_linux/run_files.h"

#include <sys/stat.h>

namespace zok {

void RunInputs::add_path(const std::string& host_path) {
    struct stat st;
    if (::stat(host_path.c_str(), &st) == 0) add(st.st_dev, st.st_ino);
}

bool RunInputs::contains_path(const std::string& host_path) const {
    struct stat st;
    return ::stat(host_path.c_str(), &st) == 0 && contains(st.st_dev, st.st_ino);
}

}  // namespace zok
