// zokps as a command-line tool: help, version and usage errors as its users
// meet them (the program started, its streams and exit status the point);
// run in this process, quiet runs, the rendering choices, what each message
// starts with; the manual page and README against --help, the tutorial and
// the shipped pictures on a printer that knows PostScript level 1 only.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/operation_names.h"
#include "host/render/render.h"
#include "tests/support/temp_directory.h"
#include "tests/support/loopback.h"
#include "tests/support/zokps_runner.h"

namespace {

namespace fs = std::filesystem;

// Runs zokps on scripts, metafiles and option lists in scratch directories and checks exit status,
// both output streams and the files left behind. A typical test builds a Scratch and calls its
// run, which passes through run_in either to the in-process runner or to run_child_in, and gets a
// RunResult back. Later groups reduce --help, the manual page and the README to comparable sets of
// option heads, and replay jobs in Ghostscript held to language level 1. Tests that render skip
// themselves when Ghostscript is not found, and that check must come before run_at_level_one.
const fs::path kZokps = fs::path(ZOK_BINARY_DIR) / "zokps";
const fs::path kSourceDir = ZOK_SOURCE_DIR;
constexpr const char* kTryHelp = "Try 'zokps --help' for more information.\n";

// A fresh directory of the test's own, removed with what it holds.
class TempDir : public zok::test::TempDirectory {
public:
    TempDir() : TempDirectory("zokps_cli_test") {}
};

// A file that cannot be opened reads as an empty string, just like an empty file. A missing output
// therefore shows up as a failed comparison and not as an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent directories first, so a test can write to a nested path directly. The stream is
// a temporary that closes at the end of its statement, so the text is in the file before the
// function returns.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// With the start position 0, rfind can match only at index 0, so the rest of a long job is not
// searched.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A newline at the end adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives
// no lines. Tests that count the lines of an error message rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The status stays -1 unless a run ends with an exit status, and those lie between 0 and 255, so
// -1 cannot be mistaken for one.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    // An empty string still counts as set: tests pass "" to hide Ghostscript from the run, while
    // nullopt asks for no change to PATH.
    std::optional<std::string> path_variable;   // PATH for the run, when set
    // A value other than kZokps makes run_in start a child process, since only zokps itself can
    // run in this one.
    fs::path program = kZokps;
    std::string stdin_bytes;
    // zokps as a child process, not in this one: where its standard streams
    // and exit status as a program are the point.
    bool spawn = false;
};

// Feeds standard input from a file and collects both outputs in files, not pipes, so a child that
// writes a lot cannot block on a full pipe while the parent waits for it. The files lie in a
// directory of their own, apart from cwd, and so do not appear among the names that
// Scratch::left_behind reports.
RunResult run_child_in(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options) {
    TempDir io;
    const fs::path in = io / "in", out = io / "out", err = io / "err";
    write_file(in, options.stdin_bytes);
    std::vector<std::string> words = {options.program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the strings in words, so words must not change after this loop: a
    // reallocation would leave them dangling. The null pointer at the end is how execv finds the
    // end of the list.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The directory changes before the files below are opened, so their paths and that of the
        // program must not be relative to the parent's directory. _exit leaves the child without
        // flushing its copy of the parent's output buffers, which could print test output twice.
        // Statuses 126 and 127 follow the shell's convention for a command that could not be
        // started.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        // The array is in the order input, output, error, so the index is also the number of the
        // standard stream being replaced.
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        // Runs in the child, after the fork, so the PATH of the test process stays as it was for
        // later tests.
        if (options.path_variable) ::setenv("PATH", options.path_variable->c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    RunResult result;
    // A child ended by a signal has no exit status and is reported as -1, which matches none of
    // the statuses the tests expect. A crash therefore fails the status check.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// Runs zokps (in this process unless options.spawn) or another program with
// the arguments in the directory cwd.
RunResult run_in(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options = {}) {
    // Ghostscript runs take this branch through options.program, without having to set spawn.
    if (options.spawn || options.program != kZokps) return run_child_in(cwd, args, options);
    zok::test::RunOptions run;
    run.stdin_text = options.stdin_bytes;
    if (options.path_variable) run.environment["PATH"] = *options.path_variable;
    const zok::test::ChildResult result = zok::test::run_zokps(cwd, args, run);
    return {result.status, result.out, result.err};
}

// zokps as its users start it.
const RunOptions kAsAProgram = [] {
    // The default for program copies kZokps. That works because kZokps is defined earlier in this
    // file and is therefore initialised first; moving it below would copy an empty path.
    RunOptions options;
    options.spawn = true;
    return options;
}();

// Uses the host code's find_program for the search, not a separate one. A PATH that is not set
// becomes an empty one, because a string must not be built from a null pointer.
bool ghostscript_installed() {
    const char* path = std::getenv("PATH");
    return zok::host::find_program("gs", path ? path : "").has_value();
}

// The scripts below write their job to OUT.PS in the current directory.
constexpr const char* kOpenToFile = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"OUT.PS\"\n";
const std::string kGoodScript = std::string(kOpenToFile) + "polyline pts 100 200 400 200\nclose_workstation\n";

// A scratch directory holding the script s.zcs; the bundled home directory.
class Scratch {
public:
    // The script file is written even when the script is "", which leaves an empty s.zcs. Tests
    // without a script simply do not name it among the arguments.
    explicit Scratch(const std::string& script = kGoodScript) { write_file(dir_ / "s.zcs", script); }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_.path(); }
    // The scratch directory is the current directory of the run, so relative names in arguments
    // and scripts resolve there and stray files become visible to left_behind.
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
        return run_in(dir_.path(), args, options);
    }
    // The names in the directory other than the script.
    std::set<std::string> left_behind() const {
        // Collects bare names of files and directories at the top level. Comparing the whole set
        // with the expected names also catches a file that nobody thought to look for.
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
            if (entry.path().filename() != "s.zcs") names.insert(entry.path().filename().string());
        return names;
    }

private:
    // Goes away with the Scratch object, so outputs have to be read while that object still
    // exists. A RunResult holds copies of the streams and can outlive it.
    TempDir dir_;
};

// ---- Help and version ------------------------------------------------------------

TEST(ZokpsConventions, HelpAndVersionGoToStandardOutputAndSucceed) {
    enum class Shows { help, version };
    struct Case {
        std::vector<std::string> args;
        Shows shows;
    };
    // -qV puts two short options in one word, so the parser must go on to V after q. The case with
    // s.zcs names a playable script, which gives the check for left-over files something to catch.
    const Case cases[] = {{{"--help"}, Shows::help},       {{"-h"}, Shows::help},
                          {{"--version"}, Shows::version}, {{"-V"}, Shows::version},
                          {{"-qV"}, Shows::version},       {{"--help", "s.zcs"}, Shows::help}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Scratch scratch;
        const RunResult result = scratch.run(c.args, kAsAProgram);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        if (c.shows == Shows::help) {
            EXPECT_TRUE(starts_with(result.out, "Usage: zokps [OPTIONS] [SCRIPT]\n")) << result.out;
        } else {
            EXPECT_EQ(result.out, std::string("zokps ") + ZOKPS_VERSION + "\n");
            // The line above only compares with the build's own version macro. This one checks the
            // macro's shape too: an empty version would pass there and fail here.
            EXPECT_TRUE(std::regex_match(result.out, std::regex("zokps [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << result.out;
        }
        EXPECT_TRUE(scratch.left_behind().empty()) << "nothing is played";
    }
    // Help is no licence for a mistyped option.
    EXPECT_EQ(Scratch().run({"--help", "--bogus"}, kAsAProgram).status, 2);
}

TEST(ZokpsConventions, HelpLinesFitATerminal) {
    const RunResult result = run_in(kSourceDir, {"--help"});
    for (const std::string& line : lines_of(result.out)) EXPECT_LE(line.size(), 80u) << line;
}

// ---- Usage errors: one line that says what is wrong, the pointer to --help --------

TEST(ZokpsConventions, UsageErrorIsOneLineAndThePointerToHelp) {
    struct Case {
        std::vector<std::string> args;   // the script s.zcs follows
        std::string message;             // the whole first line after "zokps: "
    };
    // Some cases pin how the message is built: -qx blames x alone because q is valid, and
    // --bogus=1 is reported without its value. The resolutions 29 and 2401 lie just outside the
    // accepted range of 30 to 2400, and 300dpi shows that a number with trailing letters is
    // refused.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"-qx"}, "unknown option -x"},
        {{"--dump=yes"}, "option --dump takes no value"},
        {{"--quiet=1"}, "option --quiet takes no value"},
        {{"--png", "-", "--resolution", "100"},
         "--png writes one file per page and cannot write to standard output: give a file name"},
        {{"--record", "r.zmf", "--pdf", "r.pdf"}, "--record plays nothing, so there is no job for --pdf to render"},
        {{"--record-normalised", "r.zmf", "--png", "r.png"},
         "--record-normalised plays nothing, so there is no job for --png to render"},
        {{"--dump", "--pdf", "d.pdf"}, "--dump plays nothing, so there is no job for --pdf to render"},
        {{"--dump", "--record", "r.zmf"},
         "--dump and --record cannot be combined: one reads a metafile, the other writes one"},
        {{"--resolution", "150"}, "--resolution sets the PNG pages of --png"},
        {{"--png-device", "mono"}, "--png-device sets the PNG pages of --png"},
        {{"--png", "p.png", "--resolution", "29"}, "--resolution takes dots per inch from 30 to 2400: 29"},
        {{"--png", "p.png", "--resolution", "2401"}, "--resolution takes dots per inch from 30 to 2400: 2401"},
        {{"--png", "p.png", "--resolution=300dpi"}, "--resolution takes dots per inch from 30 to 2400: 300dpi"},
        {{"--png", "p.png", "--png-device", "color"}, "--png-device takes gray, colour or mono: color"},
        {{"other.zcs"}, "one script at a time: other.zcs and s.zcs"},
        {{"-o", "all.ps", "--port", "COM1=c.ps"}, "--output sends every job to all.ps, so --port would have no effect"},
        {{"-o", "-", "--pdf", "x.pdf"}, "--output - sends the job to standard output, where --pdf cannot render it"},
        {{"--output=-", "--png", "x.png"}, "--output - sends the job to standard output, where --png cannot render it"},
        {{"--record", "r.zmf", "-o", "x.ps"}, "--record plays nothing, so there is no job for --output"},
        {{"--port", "COM9=out"}, "no port name (COM1..COM4, LPT1..LPT3): COM9"},
    };
    for (const Case& c : cases) {
        // The script comes last and is valid in itself, so the options are the only thing to
        // complain about. After other.zcs it is the second script, which fixes the order of the
        // names in that message.
        std::vector<std::string> args = c.args;
        args.push_back("s.zcs");
        SCOPED_TRACE(c.message);
        Scratch scratch;
        const RunResult result = scratch.run(args, kAsAProgram);
        EXPECT_EQ(result.status, 2);
        // Comparing the whole stream also rules out a second complaint or a stray note. Status 2
        // marks a usage error, whereas a failed open further down gives 1.
        EXPECT_EQ(result.err, "zokps: " + c.message + "\n" + kTryHelp);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(scratch.left_behind().empty()) << "nothing is played";
    }
}

TEST(ZokpsConventions, OptionMissingItsValueIsAUsageError) {
    for (const char* option : {"--pdf", "--home", "--resolution", "-o", "--output"}) {
        SCOPED_TRACE(option);
        // No script follows the option, because the next word would be taken as its value. The
        // temporary Scratch lives until the end of this statement, long enough for the run, and
        // result keeps its own copies of the streams.
        const RunResult result = Scratch().run({option});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string("zokps: option ") + option + " needs a value\n" + kTryHelp);
    }
}

// ---- Every message says whose it is --------------------------------------------------

// A port nobody listens on: a socket printer that is never ready.
int refused_port() { return zok::test::unused_loopback_port(); }

TEST(ZokpsConventions, EveryMessageBeginsWithTheProgramOrThePlaceItConcerns) {
    // zokps:, or the file given and the place in it: a line, a byte offset
    // of a metafile, or the file as a whole.
    struct Case {
        const char* name;
        std::string script;                 // written to s.zcs; "" for none
        std::vector<std::string> args;      // the file to play included
        std::string file;                   // the file the places are in
        // An empty string skips the search for an exact line and leaves only the check on how each
        // line begins.
        std::string expected;               // one of the lines
    };
    const std::string to_parallel_port = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 2 0\nclose_workstation\n";
    // The port number is chosen while the test runs, so the connection is refused without
    // depending on a fixed port being free on the machine.
    const std::string lpt1 = "LPT1=tcp:127.0.0.1:" + std::to_string(refused_port());
    // The explicit length keeps the zero byte at the end; without it the string would stop after
    // three bytes.
    const std::string cut_metafile = std::string("\xff\xff\x18\x00", 4);   // a header that ends at once
    // The backslashes in NODIR are escaped twice, once for C++ and once for the script: four in
    // this source are two in s.zcs and one in the name that zokps reports.
    const Case cases[] = {
        {"failed open", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"NODIR\\\\X.PS\"\n", {"s.zcs"}, "s.zcs",
         "s.zcs:1: open workstation failed: cannot create NODIR\\X.PS: No such file or directory"},
        {"script error", "bogus_operation\n", {"s.zcs"}, "s.zcs",
         "s.zcs:1:1: error: unknown operation name 'bogus_operation'"},
        {"printer not ready, answered fail", to_parallel_port, {"--port", lpt1, "--not-ready", "fail", "s.zcs"},
         "s.zcs", "zokps: Not ready error writing device PRINTER: answered Fail"},
        {"printer not ready, retried", to_parallel_port, {"--port", lpt1, "--not-ready", "retry:1", "s.zcs"}, "s.zcs",
         "zokps: Not ready error writing device PRINTER: answered Retry (1 of 1)"},
        {"nothing to render", "update_workstation\n", {"--pdf", "x.pdf", "s.zcs"}, "s.zcs",
         "zokps: nothing to render to x.pdf: no open workstation succeeded"},
        {"trace file not made", kGoodScript, {"--trace", "no/such/dir/t", "s.zcs"}, "s.zcs",
         "zokps: cannot create the trace file no/such/dir/t: No such file or directory"},
        {"a script that is not there", "", {"absent.zcs"}, "absent.zcs",
         "absent.zcs: error: cannot read: No such file or directory"},
        {"a metafile cut short", cut_metafile, {"s.zcs"}, "s.zcs", ""},
        {"a metafile without its mark", kGoodScript, {"--dump", "s.zcs"}, "s.zcs",
         "s.zcs: error: not a metafile: no file mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch(c.script);
        const RunResult result = scratch.run(c.args);
        // Guards the loop below, which would pass without checking anything if the run had printed
        // nothing.
        ASSERT_NE(result.err, "");
        const std::vector<std::string> lines = lines_of(result.err);
        if (!c.expected.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end()) << result.err;
        }
        // Turns s.zcs into s\.zcs, so that the dot matches a dot and not just any character.
        const std::string file = std::regex_replace(c.file, std::regex("\\."), "\\.");
        // The alternatives accept a line ("s.zcs:1: "), a line and column ("s.zcs:1:1: "), a byte
        // offset ("s.zcs:@12: error: ") and the file as a whole ("s.zcs: error: "). regex_match
        // has to cover the full line, hence the trailing pattern for the message text.
        const std::regex place(file + "(:[0-9]+(:[0-9]+)?:|:@[0-9]+: error:|: (error|warning):) .*");
        for (const std::string& line : lines)
            EXPECT_TRUE(starts_with(line, "zokps: ") || std::regex_match(line, place)) << line;
    }
}

// ---- --output: every job of the run to one place ------------------------------------------

// Open workstation with the words of every example; `tail` is word 11 and
// what follows: where the job goes.
std::string open_with(const std::string& tail) {
    // Words count from 0 here, so the eleven fixed numbers are words 0 to 10. The tail is joined
    // directly and must bring its own leading blank; an empty tail leaves the destination to the
    // configuration.
    return "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2" + tail + "\n";
}
const std::string kPage = "polyline pts 100 200 400 200\ntext pts 100 300 str \"one job\"\nclose_workstation\n";

TEST(ZokpsOutput, EveryDestinationLandsInTheOneFileByteForByte) {
    // Without --output each job lands where the script sends it (a port
    // mapped to a file, or standard output for a port beyond the names);
    // with it, the same bytes land in the one file, and nowhere else.
    struct Case {
        const char* name;
        std::string open;
        std::vector<std::string> where;   // options for the run without --output
        std::string lands_in;             // the file it lands in then; "" standard output
    };
    // The port number after the destination word counts from 0: " 1 1" is COM2 and " 2 2" is LPT3.
    // " 1 8" lies past COM4, the last serial name that --port accepts, and its job comes out on
    // standard output.
    const Case cases[] = {
        {"a file", open_with(" 0 str \"OUT.PS\""), {}, "OUT.PS"},
        {"serial port COM2", open_with(" 1 1"), {"--port", "COM2=port.txt"}, "port.txt"},
        {"parallel port LPT3", open_with(" 2 2"), {"--port", "LPT3=port.txt", "--not-ready", "fail"}, "port.txt"},
        {"the configured channel, COM1", open_with(""), {"--port", "COM1=port.txt"}, "port.txt"},
        {"a serial port beyond the names", open_with(" 1 8"), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch plain(c.open + kPage);
        std::vector<std::string> args = c.where;
        args.push_back("s.zcs");
        const RunResult without = plain.run(args);
        ASSERT_EQ(without.status, 0) << without.err;
        // The run without --output supplies the expected bytes. The assertion after it makes sure
        // they are a real job, since two empty results would also compare equal.
        const std::string job = c.lands_in.empty() ? without.out : read_file(plain / c.lands_in);
        ASSERT_TRUE(starts_with(job, "%!PS-Adobe-1.0")) << job.substr(0, 40);

        Scratch redirected(c.open + kPage);
        const RunResult with = redirected.run({"-o", "all.ps", "s.zcs"});
        ASSERT_EQ(with.status, 0) << with.err;
        EXPECT_EQ(read_file(redirected / "all.ps"), job);
        EXPECT_EQ(with.out, "");
        // The exact set shows that the destination named in the script was not created next to
        // all.ps.
        EXPECT_EQ(redirected.left_behind(), std::set<std::string>{"all.ps"});
    }
}

TEST(ZokpsOutput, OneScriptPlaysToTwoPlacesUnchanged) {
    Scratch scratch(open_with(" 0 str \"OUT.PS\"") + kPage);
    ASSERT_EQ(scratch.run({"s.zcs"}).status, 0);
    const std::string job = read_file(scratch / "OUT.PS");
    // Removed so that the last check of this test can tell whether either redirected run makes it
    // again.
    fs::remove(scratch / "OUT.PS");
    ASSERT_EQ(scratch.run({"--output", "first.ps", "s.zcs"}).status, 0);
    const RunResult to_stdout = scratch.run({"-o", "-", "s.zcs"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(read_file(scratch / "first.ps"), job);
    EXPECT_EQ(to_stdout.out, job);
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_EQ(scratch.left_behind(), std::set<std::string>{"first.ps"}) << "OUT.PS is never made";
}

TEST(ZokpsOutput, JobsOfOneRunFollowEachOtherAndTheFileIsEmptiedFirst) {
    const std::string first = open_with(" 0 str \"A.PS\"") + kPage;
    // The second job draws something different from the first, so jobs written in the wrong order
    // would change the bytes compared below.
    const std::string second = open_with(" 1 0") + "polyline pts 5 5 50 50\nclose_workstation\n";
    Scratch apart(first + second);
    ASSERT_EQ(apart.run({"--port", "COM1=b.txt", "s.zcs"}).status, 0);
    const std::string both = read_file(apart / "A.PS") + read_file(apart / "b.txt");

    Scratch together(first + second);
    // Old content must disappear, but only once per run: if the file were emptied at each open,
    // the second job alone would remain and the comparison with both would fail.
    write_file(together / "all.ps", "what the file held before the run\n");
    const RunResult result = together.run({"-o", "all.ps", "s.zcs"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(together / "all.ps"), both);
}

TEST(ZokpsOutput, AJobSentNowhereStaysNowhere) {
    // The destination word 3 discards the job. The directory must stay empty, so not even an empty
    // all.ps may be left, and the run still counts as a success.
    Scratch scratch(open_with(" 3") + kPage);
    const RunResult result = scratch.run({"-o", "all.ps", "s.zcs"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(scratch.left_behind().empty());
}

TEST(ZokpsOutput, AFileThatCannotBeMadeFailsTheOpenWithItsReason) {
    Scratch scratch(open_with(" 0 str \"OUT.PS\"") + kPage);
    const RunResult result = scratch.run({"-o", "no/such/dir/all.ps", "s.zcs"});
    EXPECT_EQ(result.status, 1);
    // The message gives the name from the script and the file that --output put in its place, so
    // the reader can see which of the two could not be made.
    EXPECT_EQ(result.err,
              "s.zcs:1: open workstation failed: cannot create OUT.PS as no/such/dir/all.ps: "
              "No such file or directory\n");
}

TEST(ZokpsOutput, TheFileIsWhatIsRendered) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    // The script sends its job to a port; --output puts it in a file, which
    // can then be rendered.
    Scratch scratch(open_with(" 1 0") + kPage);
    const RunResult result = scratch.run({"-o", "all.ps", "--pdf", "all.pdf", "s.zcs"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(starts_with(read_file(scratch / "all.pdf"), "%PDF-"));
    EXPECT_EQ(result.out, "");
}

// ---- Metafiles as input ---------------------------------------------------------------------

// A metafile recorded by zokps itself from the script in `scratch`.
std::string recorded_metafile(const Scratch& scratch) {
    // -q keeps recording notes out of the way. The check on the next line is an EXPECT because
    // GoogleTest's ASSERT macros return without a value and so cannot be used in a function that
    // returns a string.
    const RunResult recorded = scratch.run({"-q", "--record", "m.zmf", "s.zcs"});
    EXPECT_EQ(recorded.status, 0) << recorded.err;
    const std::string bytes = read_file(scratch / "m.zmf");
    // Removed so that the directory holds only the script again, as the caller left it.
    fs::remove(scratch / "m.zmf");
    return bytes;
}

TEST(ZokpsMetafileInput, StandardInputPlaysAMetafileAsTheFileDoes) {
    Scratch scratch(open_with(" 0 str \"OUT.PS\"") + kPage);
    const std::string metafile = recorded_metafile(scratch);
    write_file(scratch / "drawing.zmf", metafile);
    ASSERT_EQ(scratch.run({"drawing.zmf"}).status, 0);
    RunOptions piped;
    piped.stdin_bytes = metafile;
    const RunResult result = scratch.run({"-"}, piped);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(starts_with(read_file(scratch / "metafile.ps"), "%!PS-Adobe-1.0"));
    // The job takes its name from the input: drawing.zmf gives drawing.ps and standard input gives
    // metafile.ps. The two names differ while the bytes have to agree.
    EXPECT_EQ(read_file(scratch / "metafile.ps"), read_file(scratch / "drawing.ps"));
    // And a call script on standard input still plays as a script.
    piped.stdin_bytes = open_with(" 0 str \"PIPED.PS\"") + kPage;
    // The same argument "-" now carries a script, so the option cannot be what tells the two kinds
    // of input apart. The comparison that follows also shows that the recorded metafile plays to
    // the same job as the script it came from.
    ASSERT_EQ(scratch.run({"-"}, piped).status, 0);
    EXPECT_EQ(read_file(scratch / "PIPED.PS"), read_file(scratch / "drawing.ps"));
}

TEST(ZokpsMetafileInput, AFileGivenAsAMetafileWithoutTheFileMarkSaysSo) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    // The extension .zmf, in either case, or the option --dump commits zokps to reading a
    // metafile. Script text under such a name is refused and not played, unlike text on standard
    // input.
    const Case cases[] = {
        {{"drawing.zmf"}, "drawing.zmf"},
        {{"PLAN.ZMF"}, "PLAN.ZMF"},
        {{"--dump", "s.zcs"}, "s.zcs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A call script that would write OUT.PS if it were played.
        Scratch scratch(open_with(" 0 str \"OUT.PS\"") + kPage);
        // The script is copied and the copy renamed, so s.zcs itself stays in place for the --dump
        // case, which reads it directly.
        fs::copy_file(scratch / "s.zcs", scratch / "copy");
        if (c.file != "s.zcs") fs::rename(scratch / "copy", scratch / c.file);
        const RunResult result = scratch.run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.file + ": error: not a metafile: no file mark\n");
        EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    }
}

TEST(ZokpsMetafileInput, TheJobFileIsAHostNameNeverADosName) {
    // The home directory's parent is drive C:; the current directory is
    // elsewhere. A metafile named C:pic.zmf leaves its job beside it, in
    // the host file C:pic.ps, and nothing on drive C:.
    Scratch scratch(open_with(" 0 str \"OUT.PS\"") + kPage);
    const std::string metafile = recorded_metafile(scratch);
    const fs::path home = scratch / "DRIVERS", cwd = scratch / "work";
    fs::create_directories(home);
    write_file(cwd / "C:pic.zmf", metafile);
    const RunResult result = run_in(cwd, {"--home", home.string(), "C:pic.zmf"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(starts_with(read_file(cwd / "C:pic.ps"), "%!PS-Adobe-1.0"));
    // This is where a DOS reading of C:pic.ps would put the job, because scratch is the parent of
    // DRIVERS and so drive C:. The upper-case spelling is checked as well, since host file names
    // can differ by case alone.
    EXPECT_FALSE(fs::exists(scratch / "pic.ps"));
    EXPECT_FALSE(fs::exists(scratch / "PIC.PS"));
    // With --output the job goes there instead.
    const RunResult redirected = run_in(cwd, {"--home", home.string(), "-o", "other.ps", "C:pic.zmf"});
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(read_file(cwd / "other.ps"), read_file(cwd / "C:pic.ps"));
}

TEST(ZokpsMetafileInput, AFailedOpenNamesTheMetafileAndItsHeader) {
    Scratch scratch(open_with(" 0 str \"OUT.PS\"") + kPage);
    write_file(scratch / "drawing.zmf", recorded_metafile(scratch));
    // A directory in the way stops the open even when the tests run as root, which a read-only
    // directory would not.
    fs::create_directory(scratch / "drawing.ps");   // the job file cannot be made
    const RunResult result = scratch.run({"drawing.zmf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "zokps: drawing.zmf: header: open workstation failed: cannot create drawing.ps as drawing.ps: "
              "Is a directory\n");
}

// ---- Quiet runs: errors only ----------------------------------------------------------------

TEST(ZokpsQuiet, LeavesOutWarningsAndNotesButNotErrors) {
    struct Case {
        const char* name;
        std::string script;               // "" plays the demo
        std::vector<std::string> args;
        std::string loud;                 // said without --quiet
        bool error;                       // and still said with it
    };
    const Case cases[] = {
        {"the demo without Ghostscript", "", {"--demo"}, "zokps: demo.ps written; demo.pdf not written", false},
        {"what a recording leaves out", "update_workstation\n" + kGoodScript, {"--record", "r.zmf"},
         "s.zcs:1: note: call before the first open workstation not recorded", false},
        {"a failed open", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"NODIR\\\\X.PS\"\n", {},
         "s.zcs:1: open workstation failed", true},
        {"a recording that fails", "update_workstation\n", {"--record", "r.zmf"},
         "s.zcs: error: the script opens no workstation", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool quiet : {false, true}) {
            // Each run gets a fresh directory, so files written by the loud run cannot influence
            // the quiet one.
            Scratch scratch(c.script);
            std::vector<std::string> args = c.args;
            if (quiet) args.push_back("-q");
            // An empty script means the demo is played. Scratch has written an empty s.zcs all the
            // same, and naming it would play that file instead.
            if (!c.script.empty()) args.push_back("s.zcs");
            RunOptions options;
            options.path_variable = "";   // no Ghostscript
            const RunResult result = scratch.run(args, options);
            // The text is expected in three of the four combinations: in both loud runs, and in
            // the quiet run of an error. Only a quiet run of a mere note or warning must leave it
            // out.
            EXPECT_EQ(contains(result.err, c.loud), !quiet || c.error) << "quiet " << quiet << ": " << result.err;
            if (quiet && !c.error) {
                EXPECT_EQ(result.err, "");
            }
        }
    }
}

TEST(ZokpsQuiet, ANotReadyPrinterIsReportedOnlyByTheFailedOpen) {
    const std::string script = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 2 0\nclose_workstation\n";
    const std::string lpt1 = "LPT1=tcp:127.0.0.1:" + std::to_string(refused_port());
    Scratch scratch(script);
    const RunResult loud = scratch.run({"--port", lpt1, "--not-ready", "fail", "s.zcs"});
    const RunResult quiet = scratch.run({"--port", lpt1, "--not-ready", "fail", "--quiet", "s.zcs"});
    EXPECT_EQ(loud.status, 1);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(contains(loud.err, "zokps: Not ready error writing device PRINTER: answered Fail\n")) << loud.err;
    const std::vector<std::string> lines = lines_of(quiet.err);
    // The loud run also prints how the not-ready condition was answered. Quiet drops that line,
    // and the failed open has to be the single one left, so the user still learns why the status
    // is 1.
    ASSERT_EQ(lines.size(), 1u) << quiet.err;
    EXPECT_TRUE(starts_with(lines[0], "s.zcs:1: open workstation failed: ")) << quiet.err;
}

// An included picture that talks while it is rendered, or fails.
std::string script_including(const std::string& picture) {
    // The picture is named without a directory, so the test has to write it into the scratch
    // directory where the script runs.
    return std::string(kOpenToFile) + "polyline pts 100 200 400 200\n" +
           "escape.30 pts 100 300 700 700 ints 1 1 0 str \"" + picture + "\"\nclose_workstation\n";
}
constexpr const char* kPictureHead = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n";

TEST(ZokpsQuiet, GhostscriptIsHeardOnlyWhenItFails) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    struct Case {
        const char* name;
        std::string picture_body;
        bool quiet;
        int status;
        bool chatter_heard;
    };
    // The = operator prints the text while the picture is drawn, and flush pushes it out before
    // the undefined name in the last case stops Ghostscript. That case shows that output held back
    // by --quiet is still delivered when rendering fails.
    const Case cases[] = {
        {"talking, loud", "(picture-says-hello) = flush\n", false, 0, true},
        {"talking, quiet", "(picture-says-hello) = flush\n", true, 0, false},
        {"failing, quiet", "(picture-says-hello) = flush\nno-such-operator\n", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch(script_including("PIC.EPS"));
        write_file(scratch / "PIC.EPS", std::string(kPictureHead) + c.picture_body);
        std::vector<std::string> args = {"--pdf", "out.pdf", "s.zcs"};
        if (c.quiet) args.insert(args.begin(), "--quiet");
        const RunResult result = scratch.run(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(contains(result.err, "picture-says-hello"), c.chatter_heard) << result.err;
        // The picture prints to Ghostscript's standard output, which must not leak into that of
        // zokps, where a caller may expect nothing but a job or a PDF.
        EXPECT_EQ(result.out, "");
        if (c.status != 0) {
            EXPECT_TRUE(contains(result.err, "zokps: cannot render ")) << result.err;
        }
    }
}

// ---- Rendering choices ------------------------------------------------------------------------

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;   // 0 gray, 2 RGB
};

std::optional<PngHeader> png_header(const std::string& bytes) {
    // A PNG file starts with an 8-byte signature, then the IHDR chunk: its length at byte 8, its
    // type at 12, width at 16, height at 20, bit depth at 24 and colour type at 25. The last of
    // these is why 26 bytes are the minimum; shorter or different data gives nullopt.
    if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto word = [&](std::size_t at) {
        uint32_t value = 0;
        // PNG numbers have their high byte first, so the bytes 0, 0, 9 and 246 make 9 * 256 + 246
        // = 2550. The cast keeps bytes above 127 from turning negative and spoiling the higher
        // bits.
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    return PngHeader{word(16), word(20), static_cast<uint8_t>(bytes[24]), static_cast<uint8_t>(bytes[25])};
}

TEST(ZokpsRenderChoices, ResolutionAndKindOfThePngPages) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    struct Case {
        std::vector<std::string> args;
        uint32_t width, height;   // a US letter sheet, 8.5 by 11 inches
        int bit_depth, colour_type;
    };
    // The sizes are dots per inch times the sheet: 8.5 * 50 = 425 and 11 * 50 = 550. The first
    // case has no options and so pins the defaults, 2550 / 8.5 = 300 dots per inch in gray.
    const Case cases[] = {
        {{}, 2550, 3300, 8, 0},
        {{"--resolution", "100"}, 850, 1100, 8, 0},
        {{"--resolution=50", "--png-device", "colour"}, 425, 550, 8, 2},
        {{"--png-device=mono", "--resolution", "30"}, 255, 330, 1, 0},
        {{"--png-device", "gray", "--resolution", "72"}, 612, 792, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Scratch scratch;
        std::vector<std::string> args = c.args;
        for (const char* word : {"--png", "page.png", "s.zcs"}) args.push_back(word);
        const RunResult result = scratch.run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // The page number goes in front of the extension, so page.png becomes page-1.png even for
        // a job of one page.
        const std::optional<PngHeader> header = png_header(read_file(scratch / "page-1.png"));
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->bit_depth, c.bit_depth);
        EXPECT_EQ(header->colour_type, c.colour_type);
    }
}

TEST(ZokpsRenderChoices, PdfToStandardOutputIsThePdfAlone) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    Scratch scratch;
    const RunResult to_stdout = scratch.run({"--pdf", "-", "s.zcs"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_TRUE(starts_with(to_stdout.out, "%PDF-")) << to_stdout.out.substr(0, 40);
    EXPECT_TRUE(contains(to_stdout.out.substr(to_stdout.out.size() - 16), "%%EOF"));
    EXPECT_EQ(scratch.left_behind(), std::set<std::string>{"OUT.PS"}) << "no file named - and no scratch left";
    // The same job rendered to a file gives a PDF of the same kind and size
    // class: one page, the same media box.
    ASSERT_EQ(scratch.run({"--pdf", "file.pdf", "s.zcs"}).status, 0);
    const std::string to_file = read_file(scratch / "file.pdf");
    // Two PDF files of the same job can differ in details such as creation date and identifier, so
    // only the page size is compared, as the text between the brackets.
    const std::regex media_box("/MediaBox *\\[[^\\]]*\\]");
    std::smatch from_stdout_box, from_file_box;
    ASSERT_TRUE(std::regex_search(to_stdout.out, from_stdout_box, media_box));
    ASSERT_TRUE(std::regex_search(to_file, from_file_box, media_box));
    EXPECT_EQ(from_stdout_box.str(), from_file_box.str());
}

TEST(ZokpsRenderChoices, PdfToStandardOutputOfAJobThatWouldGoThereIsRefused) {
    // The job would go to standard output (an unnamed port): there would be
    // no file to render, so the port does not open and nothing is written.
    Scratch scratch("open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 1 0\nclose_workstation\n");
    const RunResult result = scratch.run({"--pdf", "-", "s.zcs"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "s.zcs:1: open workstation failed: COM1 (standard output) passes the job on, "
                                     "so --pdf could not render it"))
        << result.err;
    EXPECT_EQ(result.out, "");
}

// ---- The manual page and the README agree with --help -------------------------------------

// "  -o, --output FILE   text" -> "-o, --output FILE"
std::set<std::string> help_option_heads() {
    std::set<std::string> heads;
    // Group 1 is the short option with its comma and group 3 the long option with at most one
    // value word; two or more blanks separate the description. "  -o, --output FILE   text" gives
    // "-o, --output FILE". A line with a long option alone has four more blanks in place of the
    // short one, and group 1 is then empty.
    const std::regex option_line("^ {2}(-[A-Za-z], )?( {4})?(--[a-z-]+( [^ ]+)?)( {2,}.*)?$");
    for (const std::string& line : lines_of(run_in(kSourceDir, {"--help"}).out)) {
        std::smatch match;
        if (!std::regex_match(line, match, option_line)) continue;
        heads.insert(match[1].str() + match[3].str());
    }
    return heads;
}

// The text a roff font macro line shows: ".B a b" joins its words with
// blanks, ".BI a b" and the other alternating macros join them directly;
// quotes group, \- is a hyphen, \fX changes font.
std::string roff_macro_text(const std::string& line) {
    // A macro without arguments has no blank. The name is then the rest of the line, the loop does
    // not run, and the result is an empty string.
    const std::size_t blank = line.find(' ');
    const std::string macro = line.substr(1, blank - 1);
    std::vector<std::string> words;
    std::string word;
    // in_word is kept apart from the text of the word so that an empty pair of quotes still counts
    // as an argument.
    bool quoted = false, in_word = false;
    for (std::size_t i = blank + 1; blank != std::string::npos && i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    std::string text;
    // One-letter macros such as .B put a blank between words, two-letter ones do not. The line .BI
    // "\-\-home " DIR therefore becomes "--home DIR" only because the blank stands inside the
    // quotes.
    for (std::size_t i = 0; i < words.size(); ++i) text += (macro.size() == 1 && i > 0 ? " " : "") + words[i];
    text = std::regex_replace(text, std::regex("\\\\f[BIRP]"), "");
    return std::regex_replace(text, std::regex("\\\\-"), "-");
}

// The option entries of the manual page's OPTIONS section: the line after
// each .TP.
std::set<std::string> manual_option_heads() {
    std::set<std::string> heads;
    const std::vector<std::string> lines = lines_of(read_file(kSourceDir / "docs" / "zokps.1"));
    bool in_options = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each section heading switches the flag anew, so entries in the sections after OPTIONS
        // are not collected even though they may use .TP as well.
        if (starts_with(lines[i], ".SH")) in_options = lines[i] == ".SH OPTIONS";
        // The entry's head is on the following line, and the bound protects against a .TP at the
        // very end of the page.
        if (in_options && lines[i] == ".TP" && i + 1 < lines.size()) heads.insert(roff_macro_text(lines[i + 1]));
    }
    return heads;
}

// The first cells of the README's option table: "| `-o`, `--output FILE` |";
// a bar inside a cell is written \|.
std::set<std::string> readme_option_heads() {
    std::set<std::string> heads;
    const std::string text = read_file(kSourceDir / "README.md");
    const std::size_t start = text.find("## Options\n");
    // If no other section follows, find returns npos and the length below is still large enough to
    // take the rest of the file. A README without the Options heading makes substr throw, which
    // fails the test.
    const std::size_t end = text.find("\n## ", start + 1);
    for (std::string line : lines_of(text.substr(start, end - start))) {
        if (!starts_with(line, "| `-")) continue;
        // An escaped bar is swapped for a byte that is not expected in the text, so that the
        // search for the end of the cell stops at a real column border. Once the cell is cut out,
        // the byte becomes a plain bar, the way --help shows it.
        line = std::regex_replace(line, std::regex("\\\\\\|"), "\x01");
        std::string cell = line.substr(2, line.find('|', 2) - 2);
        cell = std::regex_replace(cell, std::regex("`"), "");
        cell = std::regex_replace(cell, std::regex("\x01"), "|");
        // Table cells may be padded to line up the columns, and the trailing blanks would make
        // equal options compare as different.
        heads.insert(cell.substr(0, cell.find_last_not_of(' ') + 1));
    }
    return heads;
}

TEST(ZokpsManual, OptionsOfHelpManualPageAndReadmeAreTheSame) {
    const std::set<std::string> help = help_option_heads();
    // Three empty sets would be equal to each other, so the help must first yield at least one of
    // two options known to exist. Equality of the sets below then catches missing entries as well
    // as surplus ones.
    ASSERT_TRUE(help.count("-o, --output FILE") + help.count("--home DIR") > 0) << "the help was not read";
    EXPECT_EQ(manual_option_heads(), help);
    EXPECT_EQ(readme_option_heads(), help);
}

TEST(ZokpsManual, NamesEveryOperationTheScriptsKnow) {
    // The names come from the table the host code provides, so an operation added there fails this
    // test until the manual has its .B line, followed by a line that starts with the opcode.
    const std::string manual = read_file(kSourceDir / "docs" / "zokps.1");
    for (const zok::host::OperationName& operation : zok::host::operation_names())
        EXPECT_TRUE(contains(manual, ".B " + std::string(operation.name) + "\n" + std::to_string(operation.opcode)))
            << operation.name;
}

TEST(ZokpsManual, FormatsWithoutWarnings) {
    const fs::path page = kSourceDir / "docs" / "zokps.1";
    TempDir dir;
    // -ww turns on groff's warnings and -z drops the formatted page, which leaves only diagnostics
    // in the file. The file is checked as well as the status, because groff can warn and still
    // exit with 0.
    const std::string command =
        "groff -man -ww -z -Tutf8 '" + page.string() + "' >'" + (dir / "out").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "out");
    EXPECT_EQ(read_file(dir / "out"), "");
}

TEST(ZokpsManual, InstalledUnderShareManMan1) {
    TempDir prefix;
    const std::string command = std::string("cmake --install '") + ZOK_BINARY_DIR + "' --prefix '" +
                                prefix.path().string() + "' >/dev/null 2>&1";
    // The temporary prefix keeps the installation away from system directories, so the test needs
    // no special rights.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path installed = prefix / "share" / "man" / "man1" / "zokps.1";
    ASSERT_TRUE(fs::is_regular_file(installed));
    EXPECT_EQ(read_file(installed), read_file(kSourceDir / "docs" / "zokps.1"));
}

// ---- The tutorial, and the pictures on a level 1 printer -------------------------------------

// Runs PostScript files in Ghostscript held to language level 1, as a
// printer of that level would: an operator of level 2 is undefined. The
// fonts named by the files (the job's font list, findfont in a picture) are
// loaded first, since Ghostscript's own font files need level 2 to load; a
// level 1 printer holds its fonts resident. -dNOEPS: a printer runs a
// picture as it stands, without Ghostscript's own wrapping of EPS files.
struct LevelOneRun {
    int status = -1;
    std::string output;
    bool finished = false;   // the files ran to their end
};

std::string preloaded_fonts(const std::vector<fs::path>& files) {
    std::set<std::string> names;
    // Matches a name followed by addfont or findfont and keeps a leading G apart. For addfont that
    // G is dropped, so "/GTimes-Roman addfont" gives Times-Roman; for findfont it is put back, so
    // a font whose own name starts with G stays whole.
    const std::regex font_name("/(G?)([A-Za-z][A-Za-z0-9-]*) (addfont|findfont)");
    for (const fs::path& file : files) {
        const std::string text = read_file(file);
        for (std::sregex_iterator it(text.begin(), text.end(), font_name), end; it != end; ++it) {
            const std::string name = (*it)[3] == "addfont" ? (*it)[2].str() : (*it)[1].str() + (*it)[2].str();
            names.insert(name);
        }
    }
    std::string code;
    // findfont loads the font and pop drops its dictionary, so the stack is empty again when the
    // files run. The set has already removed duplicates, so a font is requested once.
    for (const std::string& name : names) code += "/" + name + " findfont pop ";
    return code;
}

LevelOneRun run_at_level_one(const std::vector<fs::path>& files) {
    constexpr const char* kFinished = "zok-level-one-run-finished";
    // The order of the code matters: fonts first, while level 2 is still available, then the drop
    // to level 1. load puts the operator on the stack ahead of .bindnow, and exec runs it after
    // the delayed binding is done. The nullpage device discards the drawing, since only errors are
    // of interest.
    std::vector<std::string> args = {"-q", "-dNOSAFER", "-dDELAYBIND", "-dNOEPS", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                                     "-c", preloaded_fonts(files) + " 1 /.setlanguagelevel load .bindnow exec"};
    for (const fs::path& file : files) {
        args.push_back("-f");
        args.push_back(file.string());
    }
    args.push_back("-c");
    // Comes after the last file, so the text is printed only if the interpreter got through the
    // others without stopping.
    args.push_back(std::string("(") + kFinished + ") = flush");
    RunOptions options;
    const char* path = std::getenv("PATH");
    // Dereferences the result without a check, so callers must have seen ghostscript_installed
    // return true. Reading an empty optional is undefined.
    options.program = *zok::host::find_program("gs", path ? path : "");
    TempDir cwd;
    const RunResult result = run_in(cwd.path(), args, options);
    // Three signs have to agree before a run counts as finished: status 0, the marker on standard
    // output, and no "Error: /" on either stream. The combined output is kept for the failure
    // message.
    return {result.status, result.out + result.err,
            result.status == 0 && contains(result.out, kFinished) && !contains(result.out + result.err, "Error: /")};
}

TEST(ZokpsLevelOne, TheHarnessRefusesALevelTwoOperator) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    TempDir dir;
    // The control for the harness itself: if the level were not really lowered, the level 1 tests
    // that follow would pass whatever the pictures used. Both files fill a shape, but only the
    // second uses rectfill, which arrived with level 2.
    write_file(dir / "level1.ps", "%!\nnewpath 0 0 moveto 10 0 lineto 10 10 lineto closepath fill showpage\n");
    write_file(dir / "level2.ps", "%!\n0 0 10 10 rectfill showpage\n");
    EXPECT_TRUE(run_at_level_one({dir / "level1.ps"}).finished);
    const LevelOneRun level2 = run_at_level_one({dir / "level2.ps"});
    EXPECT_FALSE(level2.finished);
    EXPECT_TRUE(contains(level2.output, "/undefined in rectfill")) << level2.output;
}

TEST(ZokpsLevelOne, ShippedPicturesUseLevelOneOperatorsOnly) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    std::vector<fs::path> pictures;
    for (const char* directory : {"examples", "bundle"})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceDir / directory)) {
            // Pictures are chosen by their first two bytes and not by extension, so a newly added
            // one is covered without a change here, and scripts or images in the same directories
            // are passed over.
            if (entry.is_regular_file() && read_file(entry.path()).substr(0, 2) == "%!")
                pictures.push_back(entry.path());
        }
    // Without this, a wrong directory or a changed layout would leave the loop with nothing to run
    // and the test would still pass.
    ASSERT_FALSE(pictures.empty());
    for (const fs::path& picture : pictures) {
        SCOPED_TRACE(picture.string());
        const LevelOneRun run = run_at_level_one({picture});
        EXPECT_TRUE(run.finished) << run.output;
    }
}

TEST(ZokpsLevelOne, TheDemoJobPrintsOnALevelOnePrinter) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    TempDir cwd;
    RunOptions no_rendering;
    // Hides Ghostscript from zokps so that only demo.ps is written. run_at_level_one looks it up
    // through the test process's own PATH, so the empty value must apply to the first run alone.
    no_rendering.path_variable = "";
    ASSERT_EQ(run_in(cwd.path(), {"-q"}, no_rendering).status, 0);
    const LevelOneRun run = run_at_level_one({cwd / "demo.ps"});
    EXPECT_TRUE(run.finished) << run.output;
}

TEST(ZokpsTutorial, RendersThroughPdfWithEverythingItPromises) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript (Debian package ghostscript) is not installed";
    TempDir cwd;
    // The tutorial is named by its path in the source tree while the run takes place in a
    // temporary directory, which is where tutorial.ps and tutorial.pdf are read from.
    const fs::path tutorial = kSourceDir / "examples" / "tutorial.zcs";
    const RunResult result = run_in(cwd.path(), {tutorial.string(), "--pdf", "tutorial.pdf"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string pdf = read_file(cwd / "tutorial.pdf");
    EXPECT_TRUE(starts_with(pdf, "%PDF-"));
    EXPECT_TRUE(contains(pdf, "/Count 1")) << "one page";
    const std::string job = read_file(cwd / "tutorial.ps");
    // One sign for each thing the tutorial shows: its text, a raster image, the included picture
    // under its DOS path on drive C:, and the page count.
    for (const char* part : {"(A first call script)", "fstimg", "%%BeginFile: C:\\DEMO\\PICTURE.EPS", "%%Pages: 1"})
        EXPECT_TRUE(contains(job, part)) << part;
    const LevelOneRun level_one = run_at_level_one({cwd / "tutorial.ps"});
    EXPECT_TRUE(level_one.finished) << level_one.output;
}

TEST(ZokpsTutorial, EveryCallIsExplained) {
    // A call line carries its comment at its end or has one right above it.
    const std::vector<std::string> lines = lines_of(read_file(kSourceDir / "examples" / "tutorial.zcs"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Blank lines and comment lines need no explanation themselves; what remains is taken as a
        // call.
        if (lines[i].empty() || lines[i][0] == '#') continue;
        const bool own_comment = contains(lines[i], " # ");
        // Only the line directly above counts, so one comment cannot cover two calls in a row; the
        // second needs its own at the end. The test on i keeps the first line from looking before
        // the start.
        const bool comment_above = i > 0 && starts_with(lines[i - 1], "#");
        EXPECT_TRUE(own_comment || comment_above) << "line " << i + 1 << ": " << lines[i];
    }
}

}  // namespace
