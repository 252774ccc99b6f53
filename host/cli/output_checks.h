// The files a run writes besides its jobs (--trace, --record, --pdf,
// --png) are checked when the run knows its inputs: none may be an input of
// the run (the script or metafile, a file of the home directory), another of
// its outputs, or a symbolic link. The standard streams' names (/dev/stdout,
// /dev/fd/N) and devices such as /dev/null are written as they are.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zok::host {

struct RunOutput {
    std::string option;   // "--trace", "--pdf", ...
    std::string path;     // as given; "-" is a standard stream
    bool numbered_pages = false;   // --png: PATH-1.EXT, PATH-2.EXT, ...
};

// The reason the output may not be written, or nothing. inputs are host
// paths of the run's inputs; others are the run's other outputs (the job's
// -o file among them).
std::optional<std::string> output_refusal(const RunOutput& output, const std::vector<std::string>& inputs,
                                          const std::vector<RunOutput>& others);

// Whether a and b name one file (by their absolute paths, or as the same
// plain file when both exist).
bool names_the_same_file(const std::string& a, const std::string& b);

// The home directory's plain files, which no output of the run replaces.
std::vector<std::string> files_of_directory(const std::string& dir);

}  // namespace zok::host
