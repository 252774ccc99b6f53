/*
 * Maps DOS names onto Linux host paths and lists the host files that a DOS wildcard pattern
 * selects. A table of drive roots is the shared state: the constructor, set_home and map_drive
 * fill it, and the lookups, all const, read it. A lookup first cuts the name into a root and
 * components, then walks them down the host tree with upper and lower case treated alike. The path
 * reached is held against the drive root with symbolic links followed, so a link cannot lead out
 * of the drive. The two searches share the directory walk and differ in which kinds of file they
 * keep.
 */
#include "dos_linux/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace zok {

// Folds a to z alone, whatever the locale; bytes above 127 stay as they are and so match only
// themselves.
char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string dos_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = dos_upper(c);
    return upper;
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

std::string join(const std::string& dir, std::string_view name) {
    std::string path = dir;
    // A root of "/" already ends in the separator and must not give "//NAME".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a host directory, "." and ".." left out; empty when it
// cannot be read.
std::vector<std::string> list_directory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        // The view points into the entry that the next readdir may overwrite, so the name is
        // copied into the vector at once.
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

// Field of one name: the text before the last dot, or after it.
struct NameParts {
    std::string_view base;
    std::string_view extension;
};

// "A.B.C" gives "A.B" and "C"; "README" gives an empty extension. Hence "*.*" matches README,
// while "*" does not match "A.TXT", whose extension meets an empty pattern.
NameParts split_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// One field as DOS matches the blank-padded fields of its directory entries:
// "?" also matches the padding, "*" everything to the end of the field.
bool field_match(std::string_view pattern, std::string_view field) {
    std::size_t j = 0;
    for (char p : pattern) {
        // Whatever follows the star in this field is ignored: "*X" matches "Y".
        if (p == '*') return true;
        if (p == '?') {
            if (j < field.size()) ++j;
            continue;
        }
        if (j >= field.size() || dos_upper(p) != dos_upper(field[j])) return false;
        ++j;
    }
    // Characters left over mean the pattern was too short: "A?" matches "A" and "AB" but not
    // "ABC".
    return j == field.size();
}

// The canonical form of a path that exists; empty when it cannot be had.
std::string real_path(const std::string& path) {
    // With a null buffer realpath allocates the result, which is freed here once it has been
    // copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string text = real;
    std::free(real);
    return text;
}

bool lies_within(const std::string& real_root, const std::string& real) {
    // A path that could not be resolved counts as outside, so a failed lookup leads to refusal.
    if (real_root.empty() || real.empty()) return false;
    if (real == real_root) return true;
    // The closing slash keeps a sibling out: with the root "/srv/job", "/srv/jobs/x" shares the
    // letters but not the prefix "/srv/job/".
    const std::string prefix = real_root == "/" ? real_root : real_root + "/";
    return real.compare(0, prefix.size(), prefix) == 0;
}

// Whether path, as far as it exists, lies inside the drive root once every
// symbolic link on the way is followed. The part that does not exist yet is
// made below the part that does, so it stays where that part is.
bool stays_within(const std::string& root, const std::string& path) {
    const std::string real_root = real_path(root);
    std::string existing = path;
    struct stat st;
    // lstat finds a link even when its target is missing. The loop then stops at the link,
    // real_path fails on it and the path is refused; stat would step past it to the parent
    // directory and accept the path.
    while (::lstat(existing.c_str(), &st) != 0) {
        const std::size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos) return lies_within(real_root, real_path("."));
        // With OUT missing, "./OUT/X.PS" shrinks to "./OUT" and then to ".", which exists and is
        // judged in its place.
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    return lies_within(real_root, real_path(existing));
}

// Works on the text alone, without following links. "." becomes the current directory with a
// trailing slash, which is cut off so that set_home finds a last name in the path.
std::string normal_absolute(const std::string& host_dir) {
    std::filesystem::path p = std::filesystem::absolute(host_dir).lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

bool dos_name_less(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        unsigned char ca = static_cast<unsigned char>(dos_upper(a[i]));
        unsigned char cb = static_cast<unsigned char>(dos_upper(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names that differ only in case are ordered by their bytes, "README" before "Readme", so
    // distinct names never tie and a sorted listing does not depend on readdir's order.
    return a < b;
}

bool dos_name_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dos_upper(a[i]) != dos_upper(b[i])) return false;
    return true;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    NameParts p = split_name(pattern);
    NameParts n = split_name(name);
    return field_match(p.base, n.base) && field_match(p.extension, n.extension);
}

// The root is relative, so this drive follows the process's current directory at each lookup. An
// empty entry in the table means an unmapped drive.
DosPaths::DosPaths() { drives_[kCurrentDrive - 'A'] = "."; }

// For "/home/u/zok" drive C: becomes "/home/u" and the DOS home path "\zok", so the home's
// siblings are reachable through C: too. Nothing is changed until all checks have passed.
bool DosPaths::set_home(const std::string& host_dir, std::string* error) {
    std::string dir = normal_absolute(host_dir);
    std::filesystem::path p(dir);
    std::string name = p.filename().string();
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot use " + host_dir + " as home directory: " + why;
        return false;
    };
    if (!is_directory(dir)) return fail("not a directory");
    if (name.empty() || dir == "/") return fail("it has no parent directory");
    // split would read the backslash as a separator and look for two components.
    if (name.find('\\') != std::string::npos) return fail("its name holds a backslash");
    drives_['C' - 'A'] = p.parent_path().string();
    home_dos_path_ = "\\" + name;
    return true;
}

// Mapping a letter again replaces its root; on failure the old one stays.
bool DosPaths::map_drive(char letter, const std::string& host_dir, std::string* error) {
    char drive = dos_upper(letter);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (drive < 'A' || drive > 'Z') return fail(std::string("no drive letter: ") + letter);
    if (drive == 'C' || drive == 'D')
        return fail(std::string("drive ") + drive + ": is the home drive or the current drive");
    std::string dir = normal_absolute(host_dir);
    if (!is_directory(dir)) return fail(host_dir + " is not a directory");
    drives_[drive - 'A'] = dir;
    return true;
}

std::optional<DosPaths::Split> DosPaths::split(std::string_view dos_name, std::string* error) const {
    char drive = kCurrentDrive;
    if (dos_name.size() >= 2 && dos_name[1] == ':') {
        drive = dos_upper(dos_name[0]);
        dos_name.remove_prefix(2);
    }
    if (drive < 'A' || drive > 'Z' || drives_[drive - 'A'].empty()) {
        if (error) *error = std::string("drive ") + drive + ": is not mapped";
        return std::nullopt;
    }
    // The current directory of every drive is its root, so a relative name,
    // a name from "\" and "C:NAME" all start there; ".." stops at the root.
    Split s{drives_[drive - 'A'], {}};
    std::size_t i = 0;
    while (i < dos_name.size()) {
        std::size_t end = i;
        while (end < dos_name.size() && !is_separator(dos_name[end])) ++end;
        std::string_view part = dos_name.substr(i, end - i);
        if (part == "..") {
            // A ".." with nothing left to remove is dropped: "\A\..\..\B" gives just B. As none
            // reaches the components, walk never climbs above the root.
            if (!s.components.empty()) s.components.pop_back();
        } else if (!part.empty() && part != ".") {
            // Empty parts, from doubled or trailing separators, add nothing.
            s.components.emplace_back(part);
        }
        i = end + 1;
    }
    return s;
}

// Follows the first count components and reports in found how many exist. With only "out" present,
// OUT\NEW\A.PS gives found 1 and a path ending in "out/NEW/A.PS": the missing rest keeps the
// caller's spelling, ready for a file to be created.
std::string DosPaths::walk(const Split& s, std::size_t count, std::size_t* found) const {
    std::string path = s.root;
    std::size_t i = 0;
    for (; i < count; ++i) {
        const std::string& want = s.components[i];
        // Measured against the whole name, not count: when search_directory leaves the last
        // component off, each one walked must still be a directory.
        bool need_directory = i + 1 < s.components.size();
        std::string exact = join(path, want);
        struct stat st;
        // The exact spelling wins over other spellings of the name and spares reading the
        // directory.
        if (::stat(exact.c_str(), &st) == 0 && (!need_directory || S_ISDIR(st.st_mode))) {
            path = exact;
            continue;
        }
        std::vector<std::string> names = list_directory(path);
        // Sorted so that the choice is fixed when several spellings match: "readme" takes "README"
        // before "Readme".
        std::sort(names.begin(), names.end(), dos_name_less);
        auto match = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return dos_name_equal(n, want) && (!need_directory || is_directory(join(path, n)));
        });
        if (match == names.end()) break;
        path = join(path, *match);
    }
    if (found) *found = i;
    for (std::size_t k = i; k < count; ++k) path = join(path, s.components[k]);
    return path;
}

// The path returned need not exist. A name without components, such as "\", gives the drive root
// itself.
std::optional<std::string> DosPaths::resolve(std::string_view dos_name, std::string* error) const {
    std::optional<Split> s = split(dos_name, error);
    if (!s) return std::nullopt;
    for (const std::string& c : s->components) {
        if (has_wildcard(c)) {
            if (error) *error = "wildcards in a file name";
            return std::nullopt;
        }
    }
    std::string path = walk(*s, s->components.size(), nullptr);
    // A symbolic link may not carry a name out of its drive.
    if (!stays_within(s->root, path)) {
        if (error) *error = "it leads out of its drive through a symbolic link";
        return std::nullopt;
    }
    return path;
}

std::optional<std::pair<std::string, std::string>> DosPaths::search_directory(std::string_view dos_pattern,
                                                                              Split* split_out) const {
    std::optional<Split> s = split(dos_pattern, nullptr);
    // Without a last component there is no pattern to match.
    if (!s || s->components.empty()) return std::nullopt;
    std::size_t directories = s->components.size() - 1;
    std::size_t found = 0;
    std::string dir = walk(*s, directories, &found);
    // Unlike resolve, a search needs its whole directory part to exist. Wildcards there are not
    // expanded but compared as plain characters.
    if (found != directories) return std::nullopt;
    // Copied out before the split is moved to the caller, who needs its root for the link check.
    std::string pattern = s->components.back();
    *split_out = std::move(*s);
    return std::make_pair(std::move(dir), std::move(pattern));
}

std::vector<DosFoundFile> DosPaths::find(std::string_view dos_pattern) const {
    std::vector<DosFoundFile> result;
    Split s;
    const auto where = search_directory(dos_pattern, &s);
    if (!where) return result;
    const auto& [dir, pattern] = *where;
    for (std::string& name : list_directory(dir)) {
        if (name.size() > kDosFoundNameMax || !dos_wildcard_match(pattern, name)) continue;
        struct stat st;
        // Attribute 3: normal, read-only and hidden files; on the host every
        // regular file, readable or not, and never a directory.
        const std::string host = join(dir, name);
        // stat follows links, so a link to a regular file is listed with the target's size and
        // time, provided the target lies inside the drive.
        if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !stays_within(s.root, host)) continue;
        DosFoundFile f;
        f.name = std::move(name);
        f.size = static_cast<uint64_t>(st.st_size);
        f.modified = st.st_mtime;
        // Read-only means that no write bit is set for anyone: mode 0444 is, 0644 is not,
        // whichever user runs the driver.
        f.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        result.push_back(std::move(f));
    }
    std::sort(result.begin(), result.end(),
              [](const DosFoundFile& a, const DosFoundFile& b) { return dos_name_less(a.name, b.name); });
    return result;
}

namespace {

// What a file that is neither plain nor a directory is, for messages.
const char* not_plain_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    // Regular files and directories end here, and the caller passes over them.
    return nullptr;
}

// The pattern's directory part with the name found in it: "C:\HOME\PST*.PRE"
// and "PSTZOK.PRE" give "C:\HOME\PSTZOK.PRE".
std::string dos_name_in_directory_of(std::string_view dos_pattern, const std::string& name) {
    // A pattern without a directory part, "PST*.PRE", gives the bare name; "C:PST*.PRE" keeps its
    // "C:".
    const std::size_t cut = dos_pattern.find_last_of("\\:");
    return std::string(cut == std::string_view::npos ? "" : dos_pattern.substr(0, cut + 1)) + name;
}

}  // namespace

// Reports matches that find leaves out because they are FIFOs, sockets or devices. They are
// examined with stat and never opened, as opening a FIFO can block.
std::vector<DosFoundFile> DosPaths::find_not_plain(std::string_view dos_pattern) const {
    std::vector<DosFoundFile> result;
    Split s;
    const auto where = search_directory(dos_pattern, &s);
    if (!where) return result;
    const auto& [dir, pattern] = *where;
    for (const std::string& name : list_directory(dir)) {
        if (name.size() > kDosFoundNameMax || !dos_wildcard_match(pattern, name)) continue;
        struct stat st;
        const std::string host = join(dir, name);
        if (::stat(host.c_str(), &st) != 0 || !stays_within(s.root, host)) continue;
        const char* kind = not_plain_kind(st.st_mode);
        if (kind == nullptr) continue;
        DosFoundFile f;
        // Here the name carries the pattern's directory part, where find gives the bare name. The
        // prefix is the same for all results, so the sort below still orders them by file name.
        f.name = dos_name_in_directory_of(dos_pattern, name);
        f.kind = kind;
        result.push_back(std::move(f));
    }
    std::sort(result.begin(), result.end(),
              [](const DosFoundFile& a, const DosFoundFile& b) { return dos_name_less(a.name, b.name); });
    return result;
}

}  // namespace zok
