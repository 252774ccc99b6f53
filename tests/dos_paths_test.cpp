// DOS names on the host: drive letters, the home directory on C:, the
// current directory on D:, case-insensitive lookup and DOS wildcards, on a
// real directory tree.
#include "platform/dos_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zok {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end.
class TempTree {
public:
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "dos_paths_XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempTree() { fs::remove_all(root_); }
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    void file(const std::string& relative, const std::string& content = "x") const {
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::ofstream(path(relative)) << content;
    }
    void dir(const std::string& relative) const { fs::create_directories(path(relative)); }

private:
    std::string root_;
};

// Runs with the host's current directory in the tree, as D: is.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

std::vector<std::string> names(const std::vector<DosFoundFile>& found) {
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.name);
    return out;
}

// ---- Wildcards ----------------------------------------------------------

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(DosWildcard, MatchesNameAndExtensionSeparately) {
    const WildcardCase cases[] = {
        {"PST*.CNF", "pstzok.cnf", true},
        {"PST*.CNF", "PST.CNF", true},
        {"PST*.CNF", "xpst.cnf", false},
        {"PST*.PRE", "pstzok.pre", true},
        {"*.pfi", "a.PFI", true},
        {"*.PFI", "a.pfb", false},
        {"*.PF?", "a.pfb", true},
        {"*.P?", "a.p", true},      // ? also matches the blank padding
        {"*.P?", "a.pfb", false},
        {"?.PS", "A.PS", true},
        {"??.PS", "A.PS", true},
        {"A?.PS", "ABC.PS", false},
        {"A*B.TXT", "AXYZ.TXT", true},  // DOS ignores what follows * in a field
        {"*", "README", true},
        {"*", "a.ps", false},       // no dot in the pattern: no extension
        {"*.", "README", true},
        {"*.*", "README", true},
        {"*.*", "a.ps", true},
        {"PSTZOK.CNF", "pstzok.cnf", true},
        {"PSTZOK.CNF", "pstzok.cn", false},
        {"*.cnf", "a.b.cnf", true},  // the extension is what follows the last dot
        {"*.b", "a.b.cnf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

TEST(DosNameOrder, IgnoresCaseThenTakesBytes) {
    std::vector<std::string> v = {"b", "_x", "a", "B", "10", "A", "ab"};
    std::sort(v.begin(), v.end(), dos_name_less);
    EXPECT_EQ(v, (std::vector<std::string>{"10", "A", "a", "ab", "B", "b", "_x"}));
}

// ---- Drives and the home directory --------------------------------------

TEST(DosPaths, HomeIsDriveCNamedAfterTheDirectory) {
    TempTree t;
    t.file("Drv/PSTZOK.CNF");
    t.file("FONTS/a.pfi");
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.path("Drv/")));
    EXPECT_EQ(paths.home_dos_path(), "\\Drv");
    EXPECT_EQ(paths.resolve("c:\\Drv\\pstzok.cnf"), t.path("Drv/PSTZOK.CNF"));
    EXPECT_EQ(paths.resolve("C:\\DRV\\..\\FONTS\\A.PFI"), t.path("FONTS/a.pfi"));
    EXPECT_EQ(paths.resolve("c:\\Drv\\..\\fonts\\"), t.path("FONTS"));
}

TEST(DosPaths, DotDotAboveTheRootStaysAtTheRoot) {
    TempTree t;
    t.file("Drv/x.ps");
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.path("Drv")));
    EXPECT_EQ(paths.resolve("C:\\..\\..\\Drv\\.\\X.PS"), t.path("Drv/x.ps"));
    EXPECT_EQ(paths.resolve("C:..\\Drv\\x.ps"), t.path("Drv/x.ps"));
}

TEST(DosPaths, DriveWithoutBackslashStartsAtItsRoot) {
    TempTree t;
    t.file("Drv/x.ps");
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.path("Drv")));
    EXPECT_EQ(paths.resolve("C:DRV\\X.PS"), t.path("Drv/x.ps"));
    EXPECT_EQ(paths.resolve("c:drv/x.ps"), t.path("Drv/x.ps"));  // DOS takes / as well
}

TEST(DosPaths, CurrentDriveIsTheHostCurrentDirectory) {
    TempTree t;
    t.file("Sub/Job.ps");
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_EQ(paths.resolve("OUT.PS"), "./OUT.PS");
    EXPECT_EQ(paths.resolve("\\OUT.PS"), "./OUT.PS");
    EXPECT_EQ(paths.resolve("d:\\sub\\JOB.PS"), "./Sub/Job.ps");
    EXPECT_EQ(paths.resolve("..\\sub\\job.ps"), "./Sub/Job.ps");
}

TEST(DosPaths, OtherDrivesAreMappedAndCAndDRefused) {
    TempTree t;
    t.file("e/Data.Bin");
    DosPaths paths;
    std::string why;
    EXPECT_FALSE(paths.resolve("E:\\DATA.BIN", &why));
    EXPECT_EQ(why, "drive E: is not mapped");
    EXPECT_FALSE(paths.resolve("C:\\X", &why)) << "no home yet";
    ASSERT_TRUE(paths.map_drive('e', t.path("e")));
    EXPECT_EQ(paths.resolve("E:\\DATA.BIN"), t.path("e/Data.Bin"));
    EXPECT_FALSE(paths.map_drive('C', t.root(), &why));
    EXPECT_FALSE(paths.map_drive('d', t.root(), &why));
    EXPECT_FALSE(paths.map_drive('3', t.root(), &why));
    EXPECT_FALSE(paths.map_drive('F', t.path("missing"), &why));
}

TEST(DosPaths, HomeMustBeADirectoryWithAParent) {
    TempTree t;
    t.file("plain");
    DosPaths paths;
    std::string why;
    EXPECT_FALSE(paths.set_home("/", &why));
    EXPECT_FALSE(paths.set_home(t.path("plain"), &why));
    EXPECT_FALSE(paths.set_home(t.path("missing"), &why));
    EXPECT_EQ(paths.home_dos_path(), "");
}

// ---- Case -----------------------------------------------------------------

TEST(DosPaths, LookupIgnoresCaseExactNameFirstThenDosOrder) {
    TempTree t;
    t.file("abc");
    t.file("Abc");
    t.file("ABC");
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_EQ(paths.resolve("aBc"), "./ABC");  // first of the three in DOS order
    EXPECT_EQ(paths.resolve("abc"), "./abc");  // the exact name wins
}

TEST(DosPaths, DirectoryComponentsAreFoundAmongDirectoriesOnly) {
    TempTree t;
    t.file("fonts");           // a file of the same name
    t.file("FONTS/a.pfi");
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_EQ(paths.resolve("fonts\\a.pfi"), "./FONTS/a.pfi");
    EXPECT_EQ(paths.resolve("fonts"), "./fonts");
}

TEST(DosPaths, NewNamesKeepTheirCase) {
    TempTree t;
    t.dir("Out");
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_EQ(paths.resolve("OUT\\NewJob.Ps"), "./Out/NewJob.Ps");
    EXPECT_EQ(paths.resolve("Missing\\Job.ps"), "./Missing/Job.ps");  // open fails there, as DOS's would
    std::string why;
    EXPECT_FALSE(paths.resolve("OUT\\*.PS", &why));
}

// ---- Searches -------------------------------------------------------------

TEST(DosPaths, FindReturnsMatchesInDosOrder) {
    TempTree t;
    for (const char* n : {"pstzok.cnf", "PSTB.CNF", "other.cnf", "pst.pre"}) t.file(std::string("Drv/") + n);
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.path("Drv")));
    EXPECT_EQ(names(paths.find("c:\\DRV\\PST*.CNF")), (std::vector<std::string>{"PSTB.CNF", "pstzok.cnf"}));
    EXPECT_EQ(names(paths.find("c:\\Drv\\*.*")),
              (std::vector<std::string>{"other.cnf", "pst.pre", "PSTB.CNF", "pstzok.cnf"}));
}

TEST(DosPaths, FindSkipsDirectoriesAndLongNamesButNotUnreadableFiles) {
    TempTree t;
    t.file("FONTS/b.pfi");
    t.file("FONTS/a.PFI", "12345");
    t.file("FONTS/abcdefgh.pfi");   // 12 characters: fits
    t.file("FONTS/abcdefghi.pfi");  // 13: has no place in a search record
    t.dir("FONTS/dir.pfi");
    t.file("FONTS/locked.pfi");
    ::chmod(t.path("FONTS/locked.pfi").c_str(), 0);
    ::chmod(t.path("FONTS/a.PFI").c_str(), 0444);
    InDirectory here(t.root());
    DosPaths paths;
    auto found = paths.find("\\fonts\\*.pfi");
    EXPECT_EQ(names(found), (std::vector<std::string>{"a.PFI", "abcdefgh.pfi", "b.pfi", "locked.pfi"}));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].size, 5u);
    EXPECT_TRUE(found[0].read_only);
    EXPECT_FALSE(found[1].read_only);
}

TEST(DosPaths, FindInAMissingDirectoryFindsNothing) {
    TempTree t;
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_TRUE(paths.find("NOWHERE\\*.*").empty());
    EXPECT_TRUE(paths.find("E:\\*.*").empty());
    EXPECT_TRUE(paths.find("\\").empty());
}

}  // namespace
}  // namespace zok
