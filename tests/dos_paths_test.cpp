// DOS names on the host: drive letters, the home directory on C:, the
// current directory on D:, case-insensitive lookup and DOS wildcards, on a
// real directory tree.
#include "dos_linux/dos_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_directory.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::InDirectory;
using test::TempDirectory;

// Keeps the order of the search result, so comparing its output checks the sort order as well as
// which files were found.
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
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the pair, which the bare booleans would not.
    for (const auto& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

TEST(DosNameOrder, IgnoresCaseThenTakesBytes) {
    std::vector<std::string> v = {"b", "_x", "a", "B", "10", "A", "ab"};
    std::sort(v.begin(), v.end(), dos_name_less);
    // The underscore (0x5F) sorts after B (0x42) but would sort before b (0x62), so _x coming last
    // shows that case is folded to capitals. Names equal after folding fall back to their bytes, A
    // (0x41) before a (0x61), which gives the unstable std::sort one possible result.
    EXPECT_EQ(v, (std::vector<std::string>{"10", "A", "a", "ab", "B", "b", "_x"}));
}

// ---- Drives and the home directory --------------------------------------

TEST(DosPaths, HomeIsDriveCNamedAfterTheDirectory) {
    TempDirectory t("dos_paths");
    t.file("Drv/PSTZOK.CNF");
    t.file("FONTS/a.pfi");
    DosPaths paths;
    // The trailing slash must not hide the directory's name: the last component is still taken as
    // Drv.
    ASSERT_TRUE(paths.set_home(t.at("Drv/")));
    EXPECT_EQ(paths.home_dos_path(), "\\Drv");
    EXPECT_EQ(paths.resolve("c:\\Drv\\pstzok.cnf"), t.at("Drv/PSTZOK.CNF"));
    // The root of C: is the parent of the home directory, so going up from \DRV reaches its
    // sibling FONTS. The result carries the spelling found on the host, not the one asked for.
    EXPECT_EQ(paths.resolve("C:\\DRV\\..\\FONTS\\A.PFI"), t.at("FONTS/a.pfi"));
    EXPECT_EQ(paths.resolve("c:\\Drv\\..\\fonts\\"), t.at("FONTS"));
}

TEST(DosPaths, DotDotAboveTheRootStaysAtTheRoot) {
    TempDirectory t("dos_paths");
    t.file("Drv/x.ps");
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.at("Drv")));
    EXPECT_EQ(paths.resolve("C:\\..\\..\\Drv\\.\\X.PS"), t.at("Drv/x.ps"));
    // Without a backslash the path still starts at the root of C:, so the leading .. has nothing
    // to climb.
    EXPECT_EQ(paths.resolve("C:..\\Drv\\x.ps"), t.at("Drv/x.ps"));
}

TEST(DosPaths, DriveWithoutBackslashStartsAtItsRoot) {
    TempDirectory t("dos_paths");
    t.file("Drv/x.ps");
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.at("Drv")));
    EXPECT_EQ(paths.resolve("C:DRV\\X.PS"), t.at("Drv/x.ps"));
    EXPECT_EQ(paths.resolve("c:drv/x.ps"), t.at("Drv/x.ps"));  // DOS takes / as well
}

TEST(DosPaths, CurrentDriveIsTheHostCurrentDirectory) {
    TempDirectory t("dos_paths");
    t.file("Sub/Job.ps");
    InDirectory here(t.root());
    DosPaths paths;
    // No such file exists yet; the name is still resolved, so that a caller can create it.
    EXPECT_EQ(paths.resolve("OUT.PS"), "./OUT.PS");
    // The root of D: is the host's current directory, not the host's own root, so a leading
    // backslash changes nothing here.
    EXPECT_EQ(paths.resolve("\\OUT.PS"), "./OUT.PS");
    EXPECT_EQ(paths.resolve("d:\\sub\\JOB.PS"), "./Sub/Job.ps");
    EXPECT_EQ(paths.resolve("..\\sub\\job.ps"), "./Sub/Job.ps");
}

TEST(DosPaths, OtherDrivesAreMappedAndCAndDRefused) {
    TempDirectory t("dos_paths");
    t.file("e/Data.Bin");
    DosPaths paths;
    std::string why;
    EXPECT_FALSE(paths.resolve("E:\\DATA.BIN", &why));
    EXPECT_EQ(why, "drive E: is not mapped");
    // C: resolves only once set_home has succeeded, so the home must be set first.
    EXPECT_FALSE(paths.resolve("C:\\X", &why)) << "no home yet";
    ASSERT_TRUE(paths.map_drive('e', t.at("e")));
    EXPECT_EQ(paths.resolve("E:\\DATA.BIN"), t.at("e/Data.Bin"));
    // C: and D: have fixed meanings and cannot be remapped. The next two refusals cover the same
    // rule in lower case and a drive that is not a letter, and the last a directory that does not
    // exist.
    EXPECT_FALSE(paths.map_drive('C', t.root(), &why));
    EXPECT_FALSE(paths.map_drive('d', t.root(), &why));
    EXPECT_FALSE(paths.map_drive('3', t.root(), &why));
    EXPECT_FALSE(paths.map_drive('F', t.at("missing"), &why));
}

TEST(DosPaths, HomeMustBeADirectoryWithAParent) {
    TempDirectory t("dos_paths");
    t.file("plain");
    DosPaths paths;
    std::string why;
    // The host root has no parent that could serve as the root of C:.
    EXPECT_FALSE(paths.set_home("/", &why));
    EXPECT_FALSE(paths.set_home(t.at("plain"), &why));
    EXPECT_FALSE(paths.set_home(t.at("missing"), &why));
    // Failed attempts leave the home unset, which reads back as an empty string.
    EXPECT_EQ(paths.home_dos_path(), "");
}

// ---- Case -----------------------------------------------------------------

TEST(DosPaths, LookupIgnoresCaseExactNameFirstThenDosOrder) {
    // The three files differ only in case, so this test needs a host file system that tells them
    // apart.
    TempDirectory t("dos_paths");
    t.file("abc");
    t.file("Abc");
    t.file("ABC");
    InDirectory here(t.root());
    DosPaths paths;
    // All three fold to the same name, so bytes decide: B (0x42) comes before b (0x62), which puts
    // ABC ahead of Abc and abc.
    EXPECT_EQ(paths.resolve("aBc"), "./ABC");  // first of the three in DOS order
    EXPECT_EQ(paths.resolve("abc"), "./abc");  // the exact name wins
}

TEST(DosPaths, DirectoryComponentsAreFoundAmongDirectoriesOnly) {
    TempDirectory t("dos_paths");
    t.file("fonts");           // a file of the same name
    t.file("FONTS/a.pfi");
    InDirectory here(t.root());
    DosPaths paths;
    // The plain file matches the first component exactly, yet a path can only continue through a
    // directory, so FONTS is taken.
    EXPECT_EQ(paths.resolve("fonts\\a.pfi"), "./FONTS/a.pfi");
    EXPECT_EQ(paths.resolve("fonts"), "./fonts");
}

TEST(DosPaths, NewNamesKeepTheirCase) {
    TempDirectory t("dos_paths");
    t.dir("Out");
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_EQ(paths.resolve("OUT\\NewJob.Ps"), "./Out/NewJob.Ps");
    EXPECT_EQ(paths.resolve("Missing\\Job.ps"), "./Missing/Job.ps");  // open fails there, as DOS's would
    std::string why;
    // A wildcard does not name one file, so resolve refuses it; patterns belong to find.
    EXPECT_FALSE(paths.resolve("OUT\\*.PS", &why));
}

// ---- Searches -------------------------------------------------------------

TEST(DosPaths, FindReturnsMatchesInDosOrder) {
    TempDirectory t("dos_paths");
    for (const char* n : {"pstzok.cnf", "PSTB.CNF", "other.cnf", "pst.pre"}) t.file(std::string("Drv/") + n);
    DosPaths paths;
    ASSERT_TRUE(paths.set_home(t.at("Drv")));
    EXPECT_EQ(names(paths.find("c:\\DRV\\PST*.CNF")), (std::vector<std::string>{"PSTB.CNF", "pstzok.cnf"}));
    // Plain byte order would put PSTB.CNF first, as capitals precede small letters. With case
    // ignored it falls between pst.pre and pstzok.cnf, because the dot sorts before B and B before
    // Z.
    EXPECT_EQ(names(paths.find("c:\\Drv\\*.*")),
              (std::vector<std::string>{"other.cnf", "pst.pre", "PSTB.CNF", "pstzok.cnf"}));
}

TEST(DosPaths, FindSkipsDirectoriesAndLongNamesButNotUnreadableFiles) {
    TempDirectory t("dos_paths");
    t.file("FONTS/b.pfi");
    t.file("FONTS/a.PFI", "12345");
    t.file("FONTS/abcdefgh.pfi");   // 12 characters: fits
    t.file("FONTS/abcdefghi.pfi");  // 13: has no place in a search record
    // This directory's name fits the pattern, so only its type keeps it out of the result.
    t.dir("FONTS/dir.pfi");
    t.file("FONTS/locked.pfi");
    ::chmod(t.at("FONTS/locked.pfi").c_str(), 0);
    ::chmod(t.at("FONTS/a.PFI").c_str(), 0444);
    InDirectory here(t.root());
    DosPaths paths;
    auto found = paths.find("\\fonts\\*.pfi");
    EXPECT_EQ(names(found), (std::vector<std::string>{"a.PFI", "abcdefgh.pfi", "b.pfi", "locked.pfi"}));
    // Stops the test before found[0] is read from an empty result, since the EXPECT above does not
    // end it.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].size, 5u);
    EXPECT_TRUE(found[0].read_only);
    EXPECT_FALSE(found[1].read_only);
}

TEST(DosPaths, FindInAMissingDirectoryFindsNothing) {
    TempDirectory t("dos_paths");
    InDirectory here(t.root());
    DosPaths paths;
    EXPECT_TRUE(paths.find("NOWHERE\\*.*").empty());
    EXPECT_TRUE(paths.find("E:\\*.*").empty());
    // Nothing follows the backslash, so there is no pattern to match; like the missing directory
    // and the unmapped drive, this gives an empty list.
    EXPECT_TRUE(paths.find("\\").empty());
}

}  // namespace
}  // namespace zok
