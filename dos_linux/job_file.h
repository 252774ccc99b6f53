// A job's own file, written unnamed in the directory of its name and given
// that name only when the job is closed whole: a reader never finds a
// partial job under the name, not even after the writer was killed, and two
// runs writing one name each leave a whole job there (the one closed last).
// A file the job replaces keeps its permission bits.
//
// Where the file system has no unnamed files (O_TMPFILE), the job is written
// under a hidden name beside its own (".NAME.zokps-RANDOM") and renamed.
#pragma once

#include <string>

namespace zok {

struct UnnamedFile {
    int fd = -1;
    std::string hidden_path;   // the hidden name it has meanwhile; empty: none
};

// A new empty file for `path`, open for reading and writing; fd -1 with
// the reason.
UnnamedFile create_unnamed_beside(const std::string& path, std::string* why);
// Gives the file the name `path`, replacing what is there; false with the
// reason. The descriptor stays open.
bool give_name(UnnamedFile& file, const std::string& path, std::string* why);
// Removes the hidden name of a file that is not to be named.
void discard_unnamed(UnnamedFile& file);

}  // namespace zok
