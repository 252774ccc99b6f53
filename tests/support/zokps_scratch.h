// What the tests of zokps share: a scratch directory with a home directory
// in it where call scripts are played, the lines that open a workstation,
// the marks of a whole job, and Ghostscript's count of a PDF's pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"
#include "tests/support/zokps_runner.h"

namespace zok::test {

// Every job of the driver begins and ends with these bytes.
inline constexpr const char* kJobStart = "%!PS-Adobe-1.0\r\n%%Title: ZOK Document\r\n";
inline constexpr const char* kJobEnd = "%%EOF\r\n\x04";

// A scratch directory with a home directory DRIVERS in it that holds an
// empty prologue and nothing else; scripts
// are written to s.zcs and run with the scratch directory as current, in
// this process (RunOptions::spawn: as a child).
class Scratch {
public:
    Scratch();
    std::filesystem::path home() const { return dir_ / "DRIVERS"; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const std::filesystem::path& path() const { return dir_.path(); }

    ChildResult play(const std::string& script, std::vector<std::string> options = {},
                   const RunOptions& run = {}) const;

private:
    TempDirectory dir_{"zokps_test"};
};

// The str of a DOS name: a backslash is written twice in a script string.
std::string script_string(const std::string& text);

// Open workstation with the arguments of the format's example; word 11 and
// what follows choose the output.
inline constexpr const char* kOpenArguments = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2";
std::string open_to_file(const std::string& dos_name);
std::string open_to_port(bool serial, int number);
inline const std::string kOpenAsConfigured = std::string(kOpenArguments) + "\n";
inline const std::string kDrawAndClose = "polyline pts 100 200 400 200\nclose_workstation\n";
// Many drawing calls: a job long enough to be caught while it is written.
std::string long_drawing(int lines);
// The escapes that read a file: an included picture, a bit image.
std::string include_picture(const std::string& dos_name);
std::string place_image(const std::string& dos_name);
// A small picture to include.
inline const std::string kSmallPicture =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n% the included picture\n";
// How many lines of text hold part.
int count_lines_with(const std::string& text, const std::string& part);

bool starts_with(const std::string& text, const std::string& start);
bool ends_with(const std::string& text, const std::string& end);
bool contains(const std::string& text, const std::string& part);
int count_of(const std::string& text, const std::string& part);
// A complete job: it begins and ends as every job of the driver does.
bool is_whole_job(const std::string& text);

// Ghostscript on the PATH, found the way zokps finds it.
std::optional<std::string> ghostscript_program();
bool ghostscript_installed();
// The pages of the PDF as Ghostscript counts them; none when it cannot.
std::optional<int> pdf_page_count(const std::filesystem::path& pdf);

}  // namespace zok::test
