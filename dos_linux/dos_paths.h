// DOS names on the host file system. The driver speaks of drive letters,
// backslashes and names of any case; the host has directories and exact names.
// Drive D: is the DOS current drive and stands for the host's current
// directory, which is also its current directory; C: is the parent of the
// driver's home directory; other letters may be mapped to host directories.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zok {

// Longest name a DOS search can hand back: eight characters, a dot and three.
// Longer host names have no place in the 13-byte found-name field and are
// skipped by searches.
constexpr std::size_t kDosFoundNameMax = 12;

// A name in DOS's upper case: ASCII letters only, as DOS folds names
// (COM1, LPT2, file names, extensions).
char dos_upper(char c);
std::string dos_upper(std::string_view text);

// DOS ordering of names: compared without regard to (ASCII) case, upper case
// being the DOS form, and names equal so are ordered by their bytes, so that
// the same directory always gives the same order.
bool dos_name_less(std::string_view a, std::string_view b);

// True when two names are the same to DOS (ASCII case ignored).
bool dos_name_equal(std::string_view a, std::string_view b);

// DOS wildcard matching of one name (no directory): name and extension (the
// text after the last dot) are matched separately; "?" matches one character
// or the end of the field, "*" the rest of the field; case is ignored. A
// pattern without a dot matches only names without an extension, so "*"
// finds "README" and not "A.PS", while "*.*" finds both.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// A file that a search found.
struct DosFoundFile {
    std::string name;   // as it stands in the host directory
    std::string kind{}; // of find_not_plain: "a FIFO", "a socket", "a device"
    uint64_t size = 0;
    std::time_t modified = 0;
    bool read_only = false;
};

class DosPaths {
public:
    static constexpr uint8_t kHomeDrive = 2;  // C:
    static constexpr char kCurrentDrive = 'D';

    DosPaths();

    // Makes host_dir the driver's home: C: becomes its parent, and the home
    // directory's DOS path is "\NAME" with NAME the last component of host_dir
    // as it stands. False (with a reason) when host_dir is no directory or has
    // no parent.
    bool set_home(const std::string& host_dir, std::string* error = nullptr);
    // The directory text of the home descriptor ("\NAME"); empty before set_home.
    const std::string& home_dos_path() const { return home_dos_path_; }

    // Maps drive letter (A..Z, any case, not C or D) to host_dir.
    bool map_drive(char letter, const std::string& host_dir, std::string* error = nullptr);

    // The host path of a DOS name. Every component that exists is found
    // without regard to case (an exact match first, otherwise the first of the
    // matches in DOS order); components that do not exist are kept as given,
    // so a file created under a new name keeps the case it was given, and an
    // open of a missing file fails with the host's own reason. Fails (with a
    // reason) for a drive that is not mapped, for a name with wildcards, and
    // for a name that a symbolic link would carry out of its drive.
    std::optional<std::string> resolve(std::string_view dos_name, std::string* error = nullptr) const;

    // The regular files that a DOS pattern ("C:\DIR\PST*.CNF") matches, in
    // DOS order, names longer than kDosFoundNameMax and links that lead out
    // of the drive left out. Empty when the directory does not exist.
    std::vector<DosFoundFile> find(std::string_view dos_pattern) const;
    // What the same pattern matches that a search leaves out for being no
    // plain file and no directory (a FIFO, a socket, a device): each as its
    // DOS name (the pattern's directory and the name) and what it is, in DOS
    // order.
    std::vector<DosFoundFile> find_not_plain(std::string_view dos_pattern) const;

private:
    struct Split {
        std::string root;                     // host directory of the drive's root
        std::vector<std::string> components;  // after "." and ".." are applied
    };
    std::optional<Split> split(std::string_view dos_name, std::string* error) const;
    // Walks the components below root, each found without regard to case;
    // returns the host path and how many components were found on disk.
    std::string walk(const Split& split, std::size_t count, std::size_t* found) const;
    // The host directory that a pattern's directories name and the pattern
    // of names in it; nullopt when the directory does not exist.
    std::optional<std::pair<std::string, std::string>> search_directory(std::string_view dos_pattern,
                                                                        Split* split) const;

    // Host directory for each drive letter; empty = not mapped. D: is ".",
    // the host's current directory at the time of each lookup.
    std::string drives_[26];
    std::string home_dos_path_;
};

}  // namespace zok
