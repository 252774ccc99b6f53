// zokps as a CUPS filter, run by CUPS's own cupsfilter with the project's MIME
// files and a private configuration (no root, no running scheduler), and the
// filter's pieces on their own.
#include "host/print/cups_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "host/script/operation_names.h"
#include "tests/support/child_process.h"
#include "tests/support/zokps_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace zok::test;
using zok::host::CupsFilterCall;
using zok::host::parse_cups_filter_call;
using zok::host::zokps_arguments_for;

// The build directory comes in as a macro. The filter and MIME files below it are the ones in
// place before any installation; the install test uses a prefix of its own instead.
const fs::path kBuild = ZOK_BINARY_DIR;
const fs::path kBuildFilter = kBuild / "cups" / "filter" / "zokps";
const fs::path kBuildMime = kBuild / "cups" / "mime";
// CUPS's own filter that makes copies and selects pages of a job with page
// comments, as a queue runs it after ours.
const fs::path kPageFilter = "/usr/lib/cups/filter/pstops";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts occurrences that do not overlap, since the search goes on behind each hit. The part must
// not be empty: the search would then stay at the same place and not end.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string open_to_file(const std::string& name) {
    return "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"" + name + "\"\n";
}
// int_in[11] low byte 1 serial, 2 parallel; int_in[12] the port number.
std::string open_to_port(int kind, int number) {
    // The port number counts from 0: kind 1 with number 1 is COM2, kind 2 with number 0 is LPT1.
    return "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 " + std::to_string(kind) + " " + std::to_string(number) + "\n";
}
// The rest of a script after its opening line. The tests put one of the open_workstation lines in
// front, so the same drawing can be sent to different places.
const std::string kOnePage =
    "polyline pts 100 200 400 200\n"
    "set_text_font ints 14\n"
    "text pts 100 300 str \"Hello\"\n"
    "escape.20\n"
    "close_workstation\n";
// Two drawings, each followed by escape.20, which gives the job two pages to count and select.
const std::string kTwoPages =
    "polyline pts 100 200 400 200\n"
    "escape.20\n"
    "fill_rectangle pts 300 300 900 900\n"
    "escape.20\n"
    "close_workstation\n";

// Lists everything below the directory, subdirectories included. The order of a directory
// iteration is unspecified, so the names are sorted to let two listings be compared.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The job zokps makes of a script run the ordinary way (with page comments,
// as the filter asks for), read from where the script sent it.
std::string ordinary_job(const std::string& script, const std::string& written_to,
                         std::vector<std::string> options = {}) {
    TempDirectory scratch;
    write_file(scratch / "s.zcs", script);
    std::vector<std::string> args = {"--dsc"};
    // Options go before the script name. A --port option here can name a relative file, which then
    // lands in the scratch directory where written_to is looked up.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("s.zcs");
    const ChildResult result = run_zokps(scratch.path(), args);
    // EXPECT rather than ASSERT, as the function returns a value; after a failed run it still goes
    // on to read the file.
    EXPECT_EQ(result.status, 0) << result.err;
    return read_file(scratch / written_to);
}

// A private CUPS configuration: the filter directory holds our filter (and
// CUPS's page filter), the MIME directory our files beside CUPS's own.
class CupsConfiguration {
public:
    // Lays out what cupsfilter expects: programs under bin/filter, typing and conversion rules
    // under data/mime. The filter is linked and not copied, so the program that runs is the one at
    // the given path.
    CupsConfiguration(const fs::path& filter, const fs::path& mime) {
        fs::create_directories(dir_ / "bin" / "filter");
        fs::create_directories(dir_ / "data" / "mime");
        fs::create_directories(dir_ / "conf");
        fs::create_symlink(filter, dir_ / "bin" / "filter" / "zokps");
        // Without CUPS's page filter the configuration is still good for the tests that stop at
        // application/postscript; the page selection test checks for it itself.
        if (fs::exists(kPageFilter)) fs::create_symlink(kPageFilter, dir_ / "bin" / "filter" / "pstops");
        // The project's two files are required, and copy_file throws if one is missing. CUPS's own
        // files below are copied just where they exist.
        for (const char* name : {"zokps.types", "zokps.convs"}) fs::copy_file(mime / name, dir_ / "data" / "mime" / name);
        for (const char* name : {"mime.types", "mime.convs"})
            if (fs::exists(fs::path("/usr/share/cups/mime") / name))
                fs::copy_file(fs::path("/usr/share/cups/mime") / name, dir_ / "data" / "mime" / name);
        // These three settings turn cupsfilter away from the system's directories, so an installed
        // zokps or a local CUPS setup has no say in the result.
        write_file(files_conf(), "ServerBin " + (dir_ / "bin").string() + "\nDataDir " + (dir_ / "data").string() +
                                     "\nServerRoot " + (dir_ / "conf").string() + "\n");
    }
    fs::path files_conf() const { return dir_ / "conf" / "cups-files.conf"; }

    // The filters cupsfilter would run to make PostScript of `document`, its
    // type found by CUPS's own typing from the MIME files; empty when none
    // convert it (text/plain has no filter in this configuration).
    std::string filters_for(const fs::path& document) const {
        // With --list-filters cupsfilter prints the chain it would use and runs none of it, so a
        // document need not be a complete job to be typed.
        const std::vector<std::string> argv = {find_tool("cupsfilter"), "-c", files_conf().string(), "-m",
                                               "application/postscript", "--list-filters", document.string()};
        // The exit status is dropped: callers tell the outcome from the text alone, "zokps\n" for
        // a document of ours and an empty string where no chain exists.
        return run_child({argv, ".", "", {}}).out;
    }

    // cupsfilter converting `document` to `type`, run in the directory cwd.
    ChildResult convert(const fs::path& document, const fs::path& cwd, const std::string& type = "application/postscript",
                        std::vector<std::string> options = {}) const {
        std::vector<std::string> argv = {find_tool("cupsfilter"), "-c", files_conf().string(), "-m", type};
        // Each option needs its own -o, so page-ranges=2 is passed as -o page-ranges=2. The
        // document comes last, and its path must hold from cwd, where the command runs.
        for (const std::string& option : options) argv.insert(argv.end(), {"-o", option});
        argv.push_back(document.string());
        return run_child({argv, cwd, "", {}});
    }

private:
    // The directories behind files_conf() belong to this object, so it must live until the last
    // cupsfilter run that uses them has ended.
    TempDirectory dir_;
};

// Lines of the filter's own messages (cupsfilter adds DEBUG lines of its own).
std::string messages_of(const std::string& err) {
    // Drops a line only when DEBUG: stands at its very start, and ends each kept line with a
    // newline even if the input's last line had none.
    std::istringstream in(err);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("DEBUG:", 0) != 0) out += line + "\n";
    return out;
}

// Gives a test its private configuration and two separate directories. Documents are kept out of
// cwd_, so a file found there after a run must have come from the filter.
class CupsFilterRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(find_tool("cupsfilter").empty()) << "cupsfilter is missing: install the Debian package \"cups\"";
        // Creating a symbolic link succeeds even when its target is missing, so an unbuilt filter
        // would otherwise show up only later, as a failed conversion.
        ASSERT_TRUE(fs::exists(kBuildFilter)) << kBuildFilter;
    }
    CupsConfiguration cups_{kBuildFilter, kBuildMime};
    TempDirectory cwd_;
    TempDirectory documents_;
};

// ---- The filter through CUPS -----------------------------------------------------

TEST_F(CupsFilterRun, JobGoesToStandardOutputWhateverTheScriptNames) {
    // One way for a script to choose its output, with the matching ordinary run that yields the
    // job to compare with. Through CUPS they must all end on standard output.
    struct Case {
        const char* name;
        std::string open;
        std::string reference_option;   // where the ordinary run is told to write
        std::string reference_file;
    };
    const Case cases[] = {
        {"a file of the current drive", open_to_file("OUT.PS"), "", "OUT.PS"},
        {"a file of the home drive", open_to_file("C:\\\\ZOKDRV\\\\OUT.PS"), "--home=HOME/ZOKDRV", "HOME/ZOKDRV/OUT.PS"},
        {"serial port 2", open_to_port(1, 1), "--port=COM2=ref.ps", "ref.ps"},
        {"parallel port 1", open_to_port(2, 0), "--port=LPT1=ref.ps", "ref.ps"},
        {"the configured channel", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2\n", "--port=COM1=ref.ps", "ref.ps"},
    };
    // Listed before the first conversion, so that after each case any file added to or removed
    // from the bundle shows as a difference.
    const std::vector<std::string> bundle_before = names_in(kBuild / "bundle");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = c.open + kOnePage;
        write_file(documents_ / "job.zcs", script);
        const ChildResult printed = cups_.convert(documents_ / "job.zcs", cwd_.path());
        ASSERT_EQ(printed.status, 0) << printed.err;

        std::vector<std::string> options;
        // An empty option must not be passed on, as zokps would receive it as an empty argument.
        if (!c.reference_option.empty()) options.push_back(c.reference_option);
        std::string reference;
        // The option text of this case merely selects the branch and is not handed to zokps. The
        // real home path is known only once the temporary directory exists, so the run is written
        // out here.
        if (contains(c.reference_option, "HOME")) {
            // A home directory of its own, so that the ordinary run may write there.
            TempDirectory home;
            fs::create_directories(home / "ZOKDRV");
            // Without the recursive option this copies the files directly in ZOKDRV and does not
            // descend into its subdirectories.
            fs::copy(kBuild / "bundle" / "ZOKDRV", home / "ZOKDRV");
            TempDirectory scratch;
            write_file(scratch / "s.zcs", script);
            const ChildResult ordinary =
                run_zokps(scratch.path(), {"--dsc", "--home", (home / "ZOKDRV").string(), "s.zcs"});
            ASSERT_EQ(ordinary.status, 0) << ordinary.err;
            reference = read_file(home / "ZOKDRV" / "OUT.PS");
        } else {
            reference = ordinary_job(script, c.reference_file, options);
        }
        // Were the reference empty, a filter that printed nothing would pass the comparison below.
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(printed.out, reference);
        EXPECT_TRUE(names_in(cwd_.path()).empty()) << "the filter left files in its current directory";
        EXPECT_EQ(names_in(kBuild / "bundle"), bundle_before) << "the filter wrote into the driver's directory";
    }
}

TEST_F(CupsFilterRun, MetafileIsKnownByItsMarkWhateverItsName) {
    write_file(documents_ / "s.zcs", open_to_file("X.PS") + kOnePage);
    // The recording gets a name without an extension, which leaves CUPS nothing but the content to
    // type it by.
    const ChildResult recorded =
        run_zokps(documents_.path(), {"--record", "drawing", "s.zcs"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::string metafile = read_file(documents_ / "drawing");
    ASSERT_GE(metafile.size(), 2u);
    // These two bytes are the mark the typing relies on. Checking them here separates a change in
    // the recording from a fault in the MIME rules.
    ASSERT_EQ(metafile.substr(0, 2), "\xFF\xFF");

    TempDirectory scratch;
    write_file(scratch / "drawing", metafile);
    // Run on a metafile, zokps names the job after it, so the reference is read from drawing.ps in
    // the same directory.
    const ChildResult ordinary = run_zokps(scratch.path(), {"--dsc", "drawing"});
    ASSERT_EQ(ordinary.status, 0) << ordinary.err;
    const std::string reference = read_file(scratch / "drawing.ps");
    ASSERT_FALSE(reference.empty());

    const ChildResult printed = cups_.convert(documents_ / "drawing", cwd_.path());
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, reference);
}

TEST_F(CupsFilterRun, ScriptIsKnownByItsExtensionOrByOpeningAWorkstationByName) {
    struct Case {
        const char* file;
        std::string script;
        bool ours;
    };
    // The same script with the opening operation written as its number, 1, in place of
    // open_workstation.
    const std::string numbered = "1 ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"OUT.PS\"\n" + kOnePage;
    // The first is ours by its extension and the second by the operation's name despite .txt. The
    // third has neither, so CUPS takes it for text.
    const Case cases[] = {
        {"numbers.zcs", numbered, true},
        {"named.txt", open_to_file("OUT.PS") + kOnePage, true},
        {"numbers.txt", numbered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(documents_ / c.file, c.script);
        const ChildResult printed = cups_.convert(documents_ / c.file, cwd_.path());
        // A document that is not ours has to fail: this configuration has no filter from plain
        // text to PostScript, so cupsfilter finds no way to convert it.
        EXPECT_EQ(printed.status == 0, c.ours) << printed.err;
        EXPECT_EQ(contains(printed.out, "%!PS-Adobe"), c.ours);
    }
}

// CUPS types a document as ours only by what only a script or a metafile
// has: the project's own texts, and a text naming every operation, stay text.
TEST_F(CupsFilterRun, TypingTakesScriptsAndMetafilesAndLeavesTextAlone) {
    // Builds prose that mentions the operations without being a script: the names in a sentence
    // with commas, then lines that give the sub-operations as "escape" or "primitive" with their
    // number.
    std::string every_name = "# Operations\n\nThe driver knows these operations:";
    for (const zok::host::OperationName& operation : zok::host::operation_names())
        every_name += " " + std::string(operation.name) + ",";
    for (const zok::host::SubOperationName& operation : zok::host::sub_operation_names())
        every_name += "\n" + std::string(operation.name) + " is " + (operation.opcode == 5 ? "escape " : "primitive ") +
                      std::to_string(operation.sub);
    write_file(documents_ / "names.txt", every_name + "\n");
    write_file(documents_ / "names-list.txt", "open_workstation, then polyline, then close_workstation.\n");
    // A comment with characters beyond ASCII and a blank line come before the opening, so the
    // typing must cope with both at the start of a document.
    const std::string script = "# Straße und Café: a script in UTF-8\n\n" + open_to_file("OUT.PS") +
                               "text pts 100 300 str \"Café\"\nclose_workstation\n";
    write_file(documents_ / "utf8-script.txt", script);
    // No open_workstation here at all: an indented comment, empty lines ending in CR LF, and an
    // operation behind a tab must be enough.
    write_file(documents_ / "indented.txt", "   # a comment\r\n\r\n\tpolyline pts 1 1 2 2\r\n");
    write_file(documents_ / "numbers.zcs", "1 ints 1 1 1 3 1 1 1 0 0 1 2 3\n");
    // The length is given because the text ends in a zero byte; built from the literal alone, the
    // string would stop after three bytes.
    write_file(documents_ / "metafile.txt", std::string("\xFF\xFF\x18\x00", 4));
    const fs::path source = ZOK_SOURCE_DIR;
    struct Case {
        fs::path document;
        bool ours;
    };
    const Case cases[] = {
        {source / "README.md", false},
        {source / "docs" / "operations.md", false},
        {source / "docs" / "behaviour.md", false},
        {documents_ / "names.txt", false},
        {documents_ / "names-list.txt", false},
        {source / "examples" / "tutorial.zcs", true},
        {documents_ / "utf8-script.txt", true},
        {documents_ / "indented.txt", true},
        {documents_ / "numbers.zcs", true},
        {documents_ / "metafile.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.string());
        // The whole list is compared, so a second filter in the chain would fail the test as well
        // as a missing one.
        EXPECT_EQ(cups_.filters_for(c.document), c.ours ? "zokps\n" : "");
    }
}

TEST_F(CupsFilterRun, DocumentReadsNothingFromTheServersCurrentDirectory) {
    // The file inclusion escape names a file of the current drive.
    const std::string script = open_to_file("OUT.PS") +
                               "escape.30 pts 100 100 1000 1000 ints 1 1 0 str \"SECRET.EPS\"\n" + kOnePage;
    // A small but complete EPS file with a marker text in its body, by which its inclusion in a
    // job can be recognised.
    const std::string secret =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n(server secret 7f3a) pop\n%%EOF\n";
    write_file(documents_ / "job.zcs", script);
    write_file(cwd_ / "SECRET.EPS", secret);

    // Run the ordinary way in that directory, the job takes the file in.
    TempDirectory scratch;
    write_file(scratch / "s.zcs", script);
    write_file(scratch / "SECRET.EPS", secret);
    // This control run shows that the script does pull the file in when it can be reached. Without
    // it, the missing marker below could just mean that the escape did nothing.
    ASSERT_EQ(run_zokps(scratch.path(), {"s.zcs"}).status, 0);
    ASSERT_TRUE(contains(read_file(scratch / "OUT.PS"), "server secret 7f3a"));

    const ChildResult printed = cups_.convert(documents_ / "job.zcs", cwd_.path());
    EXPECT_FALSE(contains(printed.out, "server secret 7f3a"));
    // The job must still be made without the picture; an empty output would also lack the marker.
    EXPECT_TRUE(contains(printed.out, "%!PS-Adobe")) << printed.err;
}

TEST_F(CupsFilterRun, BrokenScriptFailsTheJobWithErrorLines) {
    write_file(documents_ / "job.zcs", open_to_file("OUT.PS") + "polyline pts 100\nno_such_operation\n");
    const ChildResult printed = cups_.convert(documents_ / "job.zcs", cwd_.path());
    EXPECT_NE(printed.status, 0);
    // A broken script must not leave part of a job on standard output, where the next filter or
    // the printer would take it for the whole.
    EXPECT_TRUE(printed.out.empty());
    const std::string messages = messages_of(printed.err);
    EXPECT_TRUE(contains(messages, "ERROR: ") && contains(messages, "job.zcs:3:")) << messages;
    // Every line zokps itself wrote carries a prefix CUPS knows.
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);) {
        // cupsfilter mixes in lines of its own, marked by its name or by a process number; they
        // are not zokps's to answer for.
        if (contains(line, "cupsfilter:") || contains(line, "(PID ")) continue;
        EXPECT_TRUE(line.rfind("ERROR: ", 0) == 0 || line.rfind("INFO: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0)
            << line;
    }
}

// What the driver goes on without reaches the print server as a warning,
// not an error, at the line of the document named by its title.
TEST_F(CupsFilterRun, AWarningReachesCupsAsAWarningNamingTheTitle) {
    write_file(documents_ / "job.zcs", open_to_file("OUT.PS") +
                                           "escape.30 pts 100 100 600 600 ints 1 1 0 str \"LOGO.EPS\"\n" + kOnePage);
    // The command is built here because convert() has no way to pass a title with -t.
    const std::vector<std::string> argv = {find_tool("cupsfilter"), "-c", cups_.files_conf().string(), "-m",
                                           "application/postscript", "-t", "Site plan",
                                           (documents_ / "job.zcs").string()};
    const ChildResult printed = run_child({argv, cwd_.path(), "", {}});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::string messages = messages_of(printed.err);
    // The title takes the place of the file name in front of the line number, so a user sees the
    // name of the job and not that of a spool file.
    EXPECT_TRUE(contains(messages, "WARNING: Site plan:2: ")) << messages;
    EXPECT_FALSE(contains(messages, "ERROR: ")) << messages;
    EXPECT_FALSE(contains(messages, "job.zcs")) << messages;
}

// Progress reaches the server as INFO: lines, never PAGE: lines (the page
// filter after ours counts the pages), and nothing of the document can make
// a line of the server's own kind (ATTR:, STATE:). (A hostile title is
// cupsfilter's own to show in its DEBUG lines; the form escapes it in ours,
// see the reports tests.)
TEST_F(CupsFilterRun, ProgressIsInfoAndNoInputStartsALineOfItsOwn) {
    // The script holds a backslash and an n inside the picture's name. The expected warning shows
    // those two characters again and no real line break, which keeps STATE: in the middle of a
    // line.
    write_file(documents_ / "job.zcs",
               open_to_file("OUT.PS") + "escape.30 pts 100 100 600 600 ints 1 1 0 str \"A\\nSTATE: +paused\"\n" +
                   kTwoPages);
    const std::vector<std::string> argv = {find_tool("cupsfilter"), "-c", cups_.files_conf().string(), "-m",
                                           "application/postscript", "-t", "Plan", (documents_ / "job.zcs").string()};
    const ChildResult printed = run_child({argv, cwd_.path(), "", {}});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::string messages = messages_of(printed.err);
    // Removes cupsfilter's reports on the zokps process, whose number changes from run to run. The
    // filter's own lines have a colon right after zokps, so the pattern does not touch them and
    // the rest can be compared exactly.
    const std::string ours = std::regex_replace(messages, std::regex("INFO: zokps \\(PID [0-9]+\\) [^\n]*\n"), "");
    EXPECT_EQ(ours, "INFO: zokps: printing Plan\n"
                        "WARNING: Plan:2: the picture A\\nSTATE: +paused is left out: it cannot be opened or "
                        "read: No such file or directory\n"
                        "INFO: zokps: Plan printed\n");
    EXPECT_FALSE(contains(printed.err, documents_.path().string() + ":")) << "the document is named by its title";
    // Looks through the whole of standard error, DEBUG lines included. A kind counts only at the
    // start of a line: behind a newline or at the very beginning of the text.
    for (const char* kind : {"PAGE:", "STATE:", "ATTR:"})
        EXPECT_FALSE(contains(printed.err, std::string("\n") + kind) || printed.err.rfind(kind, 0) == 0) << kind;
}

TEST_F(CupsFilterRun, PagesOfTheJobCanBeCountedAndSelected) {
    ASSERT_TRUE(fs::exists(kPageFilter)) << "CUPS's pstops filter is missing: install the Debian package \"cups\"";
    write_file(documents_ / "job.zcs", open_to_file("OUT.PS") + kTwoPages);
    // This target type brings CUPS's pstops in behind zokps, which is what makes page selection
    // possible.
    const ChildResult whole = cups_.convert(documents_ / "job.zcs", cwd_.path(), "application/vnd.cups-postscript");
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The space after the colon matters little, but the colon itself does: "%%Pages:" has an s in
    // its place and is not counted as a page.
    EXPECT_EQ(count_of(whole.out, "%%Page: "), 2);
    const ChildResult second =
        cups_.convert(documents_ / "job.zcs", cwd_.path(), "application/vnd.cups-postscript", {"page-ranges=2"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(count_of(second.out, "%%Page: "), 1);
    // The page filter has to find the page comments it needs in our job; here it writes a new
    // total of 1 for the page it kept.
    EXPECT_TRUE(contains(second.out, "%%Pages: 1")) << second.out.substr(0, 400);
}

TEST(CupsFilterInstall, InstalledFilterRunsTheInstalledZokps) {
    TempDirectory prefix;
    // Installs the finished build into a temporary prefix, so the test needs no special rights and
    // leaves the system as it was.
    const ChildResult installed = run_child(
        {{ZOK_CMAKE_COMMAND, "--install", kBuild.string(), "--prefix", prefix.path().string()}, ".", "", {}});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const fs::path filter = prefix / "lib/cups/filter/zokps";
    ASSERT_TRUE(fs::exists(filter));
    EXPECT_TRUE(contains(read_file(filter), (prefix / "bin/zokps").string()));
    // A build path left in the installed filter would go unnoticed on this machine, where that
    // directory exists, and fail wherever it does not.
    EXPECT_FALSE(contains(read_file(filter), kBuild.string()));

    // Both the filter and the MIME files come from the prefix, so the conversion also proves that
    // the installed rules lead to the installed filter.
    const CupsConfiguration cups(filter, prefix / "share/cups/mime");
    TempDirectory documents, cwd;
    const std::string script = open_to_file("OUT.PS") + kOnePage;
    write_file(documents / "job.zcs", script);
    const ChildResult printed = cups.convert(documents / "job.zcs", cwd.path());
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, ordinary_job(script, "OUT.PS"));
}

// ---- The filter called directly ---------------------------------------------------

TEST(CupsFilterDirect, MetafileOnStandardInputWithTheFitOption) {
    TempDirectory scratch;
    write_file(scratch / "s.zcs", open_to_file("X.PS") + kOnePage);
    ASSERT_EQ(run_zokps(scratch.path(), {"--record", "m.zmf", "s.zcs"}).status, 0);
    const std::string metafile = read_file(scratch / "m.zmf");
    // Both values are tried against an ordinary run with the matching --fit, which shows that the
    // job option reaches zokps unchanged.
    for (const std::string fit : {"keep", "stretch"}) {
        SCOPED_TRACE(fit);
        TempDirectory ordinary_dir;
        write_file(ordinary_dir / "m.zmf", metafile);
        ASSERT_EQ(run_zokps(ordinary_dir.path(), {"--dsc", "--fit", fit, "m.zmf"}).status, 0);
        TempDirectory cwd;
        // Five arguments follow the program: job number, user, title, copies and options. With no
        // sixth argument naming a file, the filter reads the metafile from standard input.
        const ChildResult printed = run_child(
            {{kBuildFilter.string(), "12", "someone", "a drawing", "1", "zok-fit=" + fit}, cwd.path(), metafile, {}});
        ASSERT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.out, read_file(ordinary_dir / "m.ps"));
        EXPECT_TRUE(contains(printed.err, "INFO: zokps: printing a drawing")) << printed.err;
    }
}

TEST(CupsFilterDirect, CallsThatAreNotCupsCallsFail) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // A CUPS call has five or six arguments. None, four and seven get the usage text, while the
    // right number with an unreadable copy count gets an error line in CUPS's form.
    const Case cases[] = {
        {{}, "Usage: "},
        {{"1", "user", "title", "1"}, "Usage: "},
        {{"1", "user", "title", "1", "", "a", "b"}, "Usage: "},
        {{"1", "user", "title", "many", ""}, "ERROR: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kBuildFilter.string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult result = run_child({argv, ".", "", {}});
        // The size printed on failure includes the program itself, so the case with four arguments
        // shows as 5.
        EXPECT_EQ(result.status, 1) << argv.size();
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

// ---- The pieces -------------------------------------------------------------------

TEST(CupsFilterCallArguments, CopiesMustBeACount) {
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
        int copies;
    };
    // A count must be a positive number of moderate size: 1 and 3 pass, while 0, -2, an empty text
    // and 123456 are refused. The copies given for refused calls are not compared.
    const Case cases[] = {
        {{"1", "u", "t", "1", ""}, true, 1},
        {{"1", "u", "t", "3", "a=b", "/spool/d1"}, true, 3},
        {{"1", "u", "t", "0", ""}, false, 0},
        {{"1", "u", "t", "-2", ""}, false, 0},
        {{"1", "u", "t", "", ""}, false, 0},
        {{"1", "u", "t", "123456", ""}, false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<CupsFilterCall> call = parse_cups_filter_call(c.arguments);
        ASSERT_EQ(call.has_value(), c.valid) << c.arguments[3];
        if (call) {
            EXPECT_EQ(call->copies, c.copies);
            // The file is set exactly when a sixth argument is present; with five it stays empty,
            // and the document is expected on standard input.
            EXPECT_EQ(call->file.has_value(), c.arguments.size() == 6);
        }
    }
}

TEST(CupsFilterJobOptions, OnlyTheFitOptionIsTaken) {
    struct Case {
        const char* options;
        std::vector<std::string> arguments;
        bool warned;
    };
    // The "--" in front of the document keeps a name that starts with a dash from being read as an
    // option. An unknown fit value is dropped with a warning and the job goes on; options that are
    // not ours are passed over silently.
    const Case cases[] = {
        {"", {"--dsc", "--", "doc"}, false},
        {"zok-fit=stretch", {"--dsc", "--fit", "stretch", "--", "doc"}, false},
        {"media=a4 zok-fit='keep' copies=2", {"--dsc", "--fit", "keep", "--", "doc"}, false},
        {"zok-fit=sideways", {"--dsc", "--", "doc"}, true},
        // What a client might try to steer the job elsewhere goes nowhere.
        {"port=COM1=/etc/motd home=/tmp drive=E=/ --port=COM1=/tmp/x", {"--dsc", "--", "doc"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(zokps_arguments_for(c.options, "doc", &warnings), c.arguments) << c.options;
        // Checks whether there was a warning, not its wording or how many there were.
        EXPECT_EQ(!warnings.empty(), c.warned) << c.options;
    }
}

}  // namespace
