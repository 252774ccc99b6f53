// zokps as its users meet it: the built program run as a child process in a
// scratch directory (exit status, standard output and error, the files it
// leaves), and the player's parts through their API.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/bundle.h"
#include "host/call_script.h"
#include "host/operation_names.h"
#include "host/player.h"
#include "host/render.h"
#include "tests/support/driver_fixture.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::crlf;
using test::DriverFixture;

// Runs the built zokps as a child process on small call scripts and checks its exit status, output
// streams and files; some tests call the player, the parser, the render helpers and the bundle
// search directly. Helpers compose the script text, Scratch::play stores it as s.zcs and adds the
// options, and run_in starts the program with redirected streams and returns a RunResult. The
// assertions then read the job, trace or PDF left on disk. Tests that write files do so in
// temporary directories of their own and only read from the build and source trees.
const fs::path kZokps = fs::path(ZOK_BINARY_DIR) / "zokps";
// The source tree supplies the reference copies: the bundle tests compare what the build produced
// with the files found here.
const fs::path kSourceDir = ZOK_SOURCE_DIR;
const fs::path kBuildBundle = fs::path(ZOK_BINARY_DIR) / "bundle";

// Taken together with kJobEnd this decides what counts as a whole job. A run with --dsc begins
// with "%!PS-Adobe-3.0" instead, so is_whole_job does not fit such a job.
constexpr const char* kJobStart = "%!PS-Adobe-1.0\r\n%%Title: ZOK Document\r\n";
// The last byte, 0x04, is the end-of-job byte. It is left out under eoftype(MAC), so jobs made
// with that setting are checked against "%%EOF\r\n" alone.
constexpr const char* kJobEnd = "%%EOF\r\n\x04";

// ---- Helpers -------------------------------------------------------------

class TempDir {
public:
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable array and not a pointer to a literal.
    TempDir() {
        char name[] = "/tmp/zokps_test.XXXXXX";
        path_ = ::mkdtemp(name);
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program; a directory that cannot be removed is simply left.
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The destructor deletes the directory, so a copy would delete it while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, not as an error. Tests lean on this: a
// target never written gives "", which is_whole_job turns down. Binary mode keeps the CR LF pairs
// and the end-of-job byte as they are.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Missing parent directories are made first, so a test can write FONTS/DEMOFACE.PFI into a fresh
// scratch directory in one step. An existing file is replaced.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// With 0 as the last permitted position, rfind tries a match at the very beginning only and does
// not scan the rest of a long job.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool ends_with(const std::string& text, const std::string& end) {
    // The size test must come first: the sizes are unsigned, and subtracting a longer end from a
    // shorter text would wrap round to a huge position.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts occurrences that do not overlap, since the search resumes behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would never move on.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A complete job: it begins and ends as every job of the driver does.
bool is_whole_job(const std::string& text) { return starts_with(text, kJobStart) && ends_with(text, kJobEnd); }

// A status of -1 means that the program did not exit by itself, for example because a signal ended
// it; it cannot be confused with an exit status, which is 0 to 255.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// One test fills this structure by position (stdin text, PATH, program), so the order of the
// fields matters.
struct RunOptions {
    std::string stdin_text;
    std::optional<std::string> path_variable;   // PATH for the child, when set
    fs::path program = kZokps;
};

// Runs the program with the arguments in the directory cwd.
RunResult run_in(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options = {}) {
    // The stream files live in a directory apart from cwd, so they never show up among the files
    // the program leaves there.
    TempDir io;
    const fs::path in = io / "in", out = io / "out", err = io / "err";
    // The input file is written even when there is no text for it. The child then meets end of
    // file at once and does not wait on the terminal of whoever runs the tests.
    write_file(in, options.stdin_text);
    std::vector<std::string> words = {options.program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of words, so words must be complete by now and stay
    // unchanged until execv has run. execv finds the end of the list by the null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // 126 and 127 mark a child that never became the program, and stay clear of the statuses
        // 0, 1 and 2 that the tests expect. _exit is used because exit would flush buffers copied
        // from the test program and run its exit handlers a second time.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // The position in the array is the descriptor to be replaced: 0 for input, 1 for output, 2
        // for errors. The paths are absolute, so the change of directory just made does not affect
        // them.
        const int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        // Set in the child only, so the test program keeps its own PATH. execv starts the program
        // by its path, which means the new value affects only what that program looks up itself.
        if (options.path_variable) ::setenv("PATH", options.path_variable->c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Output goes to files and not through pipes, so a large job cannot fill a pipe and stall the
    // child. The files are complete only after the child has ended, hence the wait before they are
    // read.
    int status = 0;
    ::waitpid(child, &status, 0);
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// A scratch directory with an empty home directory DRIVERS in it; scripts
// are written to s.zcs and run with the scratch directory as current.
class Scratch {
public:
    // The directory is made here because zokps refuses a --home that does not exist and exits with
    // status 2.
    Scratch() { fs::create_directories(home()); }
    fs::path home() const { return dir_ / "DRIVERS"; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_.path(); }

    RunResult play(const std::string& script, std::vector<std::string> options = {},
                   const RunOptions& run = {}) const {
        // A second play in the same Scratch replaces the script but leaves the earlier jobs and
        // traces lying there, so a test that plays twice must expect them.
        write_file(dir_ / "s.zcs", script);
        // The test's options follow the standard --home, which lets the exit status table give a
        // second --home with a missing directory. The script name comes last.
        std::vector<std::string> args = {"--home", home().string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("s.zcs");
        return run_in(dir_.path(), args, run);
    }

private:
    TempDir dir_;
};

// The str of a DOS name: a backslash is written twice in a script string.
std::string script_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // C:\X.PS becomes "C:\\X.PS" within the quotes. Other characters pass unchanged, a quote
        // included, so the name must not hold one.
        if (c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Open workstation with the arguments of the format's example; word 11 and
// what follows choose the output.
constexpr const char* kOpenArguments = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2";
// kOpenArguments supplies words 0 to 10, so the 0 added here is word 11 and selects output to the
// named file. The name follows as a quoted string.
std::string open_to_file(const std::string& dos_name) {
    return std::string(kOpenArguments) + " 0 str " + script_string(dos_name) + "\n";
}
// Word 11 is 1 for a serial port and 2 for a parallel one; word 12 counts the ports from zero. So
// (true, 1) means COM2 and (false, 0) means LPT1.
std::string open_to_port(bool serial, int number) {
    return std::string(kOpenArguments) + (serial ? " 1 " : " 2 ") + std::to_string(number) + "\n";
}
// No word 11 is given, so the choice of output is left to the stored selection, which --selection
// can replace.
const std::string kOpenAsConfigured = std::string(kOpenArguments) + "\n";
const std::string kDrawAndClose = "polyline pts 100 200 400 200\nclose_workstation\n";

// Has Ghostscript open the PDF and print its page count. No Ghostscript or a failed run gives no
// value, which never equals an expected count, so the comparison in the test fails. The path must
// be absolute, as the run has a temporary directory of its own as current directory.
std::optional<int> pdf_page_count(const fs::path& pdf) {
    const char* path = std::getenv("PATH");
    const std::optional<std::string> gs = find_program("gs", path ? path : "");
    if (!gs) return std::nullopt;
    TempDir cwd;
    RunOptions options;
    options.program = *gs;
    const RunResult result = run_in(cwd.path(),
                                    {"-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                                     "(" + pdf.string() + ") (r) file runpdfbegin pdfpagecount = quit"},
                                    options);
    if (result.status != 0) return std::nullopt;
    return std::atoi(result.out.c_str());
}

// Searches the PATH of the test program, the one the children inherit unless a test sets another.
// Tests that need real pages ask here first and skip themselves if it says no.
bool ghostscript_installed() {
    const char* path = std::getenv("PATH");
    return find_program("gs", path ? path : "").has_value();
}

// ---- Exit status -----------------------------------------------------------

struct ExitCase {
    const char* name;
    std::vector<std::string> options;   // before the script; "@" stands for the scratch directory
    std::string script;
    int status;
    std::string err_part;               // found in standard error ("" = standard error stays empty)
    bool job_written;                   // OUT.PS exists afterwards
};

// In this table 0 means that everything went well, 1 that the script was played but an open
// failed, and 2 that the run was refused before its first call. That is why no row with status 2
// leaves an OUT.PS.
TEST(ZokpsExitStatus, EachOutcomeHasItsStatus) {
    const std::string good = open_to_file("OUT.PS") + kDrawAndClose;
    // In the failed open row the good script follows the bad one. The status must stay 1 although
    // a whole job is written afterwards, so a later success does not wipe out an earlier failure.
    const ExitCase cases[] = {
        {"script ran", {}, good, 0, "", true},
        {"failed open", {}, open_to_file("NODIR\\X.PS") + "close_workstation\n" + good, 1,
         "s.zcs:1: open workstation failed: cannot create NODIR\\X.PS: No such file or directory", true},
        {"unknown option", {"--bogus"}, good, 2, "unknown option --bogus", false},
        {"option without its value", {"--selection"}, good, 2, "usage: zokps", false},
        {"selection above 7", {"--selection", "8"}, good, 2, "--selection takes a number from 0 to 7", false},
        {"selection not a number", {"--selection=x"}, good, 2, "--selection takes a number", false},
        {"drive C: is the home drive", {"--drive", "C=@"}, good, 2, "--drive cannot map C:", false},
        {"drive D: is the current drive", {"--drive", "d=@"}, good, 2, "--drive cannot map D:", false},
        {"drive without a directory", {"--drive", "E"}, good, 2, "--drive takes L=DIR", false},
        {"drive to a missing directory", {"--drive", "E=@/missing"}, good, 2, "is not a directory", false},
        {"unknown port", {"--port", "COM9=out"}, good, 2, "COM9", false},
        {"malformed tcp target", {"--port", "COM1=tcp:host"}, good, 2, "tcp:host", false},
        {"home that is no directory", {"--home", "@/missing"}, good, 2, "not a directory", false},
        {"script error", {}, open_to_file("OUT.PS") + "bogus_operation\n", 2, "s.zcs:2:1: error: ", false},
        {"trace file that cannot be created", {"--trace", "@/no/such/dir/t.jsonl"}, good, 2,
         "cannot create the trace file", false},
        {"two scripts", {"other.zcs"}, good, 2, "one script at a time", false},
        {"port time-out of zero", {"--port-timeout", "0"}, good, 2, "--port-timeout takes a number of seconds", false},
        {"port time-out not a number", {"--port-timeout=soon"}, good, 2, "--port-timeout takes", false},
        {"unknown not-ready policy", {"--not-ready=sometimes"}, good, 2, "sometimes", false},
        {"not-ready policy named", {"--not-ready=retry:2"}, good, 0, "", true},
        {"help", {"--help"}, good, 0, "usage: zokps", false},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        std::vector<std::string> options;
        // The option is taken by value because the replacement changes it, while the table row
        // must stay as it is. "E=@/missing" turns into the scratch path with /missing behind it.
        for (std::string option : c.options) {
            if (const std::size_t at = option.find('@'); at != std::string::npos)
                option.replace(at, 1, scratch.path().string());
            options.push_back(option);
        }
        const RunResult result = scratch.play(c.script, options);
        EXPECT_EQ(result.status, c.status);
        // An empty part has to be handled apart: contains is true for an empty string in whatever
        // text, so it would let unwanted messages through.
        if (c.err_part.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_TRUE(contains(result.err, c.err_part)) << result.err;
        }
        EXPECT_EQ(result.out, "") << "standard output carries only job bytes sent to ports";
        // Checked in both directions, so a refused run that had already created its output file
        // would fail here.
        EXPECT_EQ(fs::exists(scratch / "OUT.PS"), c.job_written);
    }
}

TEST(ZokpsExitStatus, MissingScriptFileIsAScriptError) {
    Scratch scratch;
    // run_in is called directly because Scratch::play would write the script file that has to be
    // missing.
    const RunResult result = run_in(scratch.path(), {"--home", scratch.home().string(), "missing.zcs"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(starts_with(result.err, "missing.zcs: error: cannot read")) << result.err;
}

TEST(ZokpsExitStatus, ScriptErrorReportsEveryFaultyLineAndMakesNoCall) {
    Scratch scratch;
    const RunResult result =
        scratch.play(open_to_file("OUT.PS") + "polyline pts 1 2 3\n\nnot_a_name\n", {"--trace", "t.jsonl"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "s.zcs:2:")) << result.err;
    // The column is 1 because the unknown name starts its line. For the point list only the line
    // number is pinned down.
    EXPECT_TRUE(contains(result.err, "s.zcs:4:1: error: ")) << result.err;
    EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    EXPECT_FALSE(fs::exists(scratch / "t.jsonl")) << "nothing is run, no trace is begun";
}

// Standard input is checked whole too before the first call: a fault in its
// last line, after a whole job, leaves no job and no trace behind; the same
// script without that line plays.
TEST(ZokpsExitStatus, StandardInputWithAFaultInItsLastLineRunsNothing) {
    Scratch scratch;
    std::string job = open_to_file("OUT.PS");
    for (int i = 0; i < 20000; ++i) job += "polyline pts 100 200 400 " + std::to_string(i % 3000) + "\n";
    job += "close_workstation\n";
    RunOptions faulty;
    faulty.stdin_text = job + "polyline pts 1 2 3\n";
    // The last argument, "-", makes zokps read the script from standard input. The same arguments
    // serve both runs, so only the input differs.
    const std::vector<std::string> args = {"--home", scratch.home().string(), "--trace", "t.jsonl", "-"};
    const RunResult refused = run_in(scratch.path(), args, faulty);
    EXPECT_EQ(refused.status, 2);
    // Column 10 is where the word pts begins, behind the nine characters of "polyline" and its
    // space. The exact comparison also rules out a second message.
    EXPECT_EQ(refused.err, "<stdin>:20003:10: error: odd number of point values\n");
    EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    EXPECT_FALSE(fs::exists(scratch / "t.jsonl"));

    RunOptions good;
    good.stdin_text = job;
    // The checks above have shown that the directory holds neither job nor trace, so the files
    // found from here on come from this second run.
    const RunResult played = run_in(scratch.path(), args, good);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS")));
    // One trace line for the open, one for each polyline and one for the close: 1 + 20000 + 1.
    EXPECT_EQ(count_of(read_file(scratch / "t.jsonl"), "\n"), 20002);
}

// ---- Trace -------------------------------------------------------------------

constexpr const char* kOpenDescription =
    "\"int_out\":[2399,3149,1,85,85,0,7,150,6,0,9,24,12,2,11,1,2,3,4,5,6,7,8,9,10,3,0,3,3,3,0,3,0,3,2,0,1,1,0,2,0,0,"
    "0,0,-1],\"pts_out\":[4,4,300,300,1,0,150,0,32,32,150,150]}";

const std::string kTracedScript = open_to_file("OUT.PS") +
                                  "# comments and blank lines count as lines\n"
                                  "\n"
                                  "set_character_height pts 0 50\n"
                                  "-7.3 ctl 6=9\n"
                                  "set_polyline_line_width pts 4 0\n"
                                  "inquire_face_name ints 13\n"
                                  "close_workstation\n" +
                                  open_to_file("NODIR\\X.PS");

const std::string kExpectedTrace =
    std::string("{\"line\":1,\"opcode\":1,\"sub\":0,\"return\":1,\"handle\":1,") + kOpenDescription + "\n" +
    "{\"line\":4,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],\"pts_out\":[50,50,50,50]}\n"
    "{\"line\":5,\"opcode\":-7,\"sub\":3,\"return\":0,\"handle\":9,\"int_out\":[],\"pts_out\":[]}\n"
    "{\"line\":6,\"opcode\":16,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[],\"pts_out\":[4,0]}\n"
    "{\"line\":7,\"opcode\":130,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[128,83,121,109,98,111,108],"
    "\"pts_out\":[]}\n"
    "{\"line\":8,\"opcode\":2,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[],\"pts_out\":[]}\n"
    "{\"line\":9,\"opcode\":1,\"sub\":0,\"return\":0,\"handle\":0,\"int_out\":[],\"pts_out\":[]}\n";

TEST(ZokpsTrace, FileHoldsOneJsonLinePerCallByteForByte) {
    Scratch scratch;
    const RunResult result = scratch.play(kTracedScript, {"--trace", "t.jsonl"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "s.zcs:9: open workstation failed: cannot create NODIR\\X.PS: No such file or directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(scratch / "t.jsonl"), kExpectedTrace);
}

TEST(ZokpsTrace, DashWritesTheTraceToStandardError) {
    Scratch scratch;
    const RunResult result = scratch.play(kTracedScript, {"--trace=-"});
    EXPECT_EQ(result.status, 1);
    // Standard error also carries the message about the failed open, so the test looks for the
    // trace inside it. The trace has to be there in one piece: a message between two of its lines
    // would fail.
    EXPECT_TRUE(contains(result.err, kExpectedTrace)) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(ZokpsTrace, LineFormPrintsSignedWordsAndEmptyArrays) {
    struct Case {
        CallOutcome outcome;
        const char* line;
    };
    // The values stand in the order line, opcode, sub, return, handle, then the two arrays. The
    // second row uses -32768 and 32767, the limits of a signed 16-bit word, so a sign lost in
    // printing would show.
    const Case cases[] = {
        {{1, 0, 0, 0, 0, {}, {}}, R"({"line":1,"opcode":0,"sub":0,"return":0,"handle":0,"int_out":[],"pts_out":[]})"},
        {{12, -32768, -1, 32767, 1, {-1, 65, 0}, {7, -7}},
         R"({"line":12,"opcode":-32768,"sub":-1,"return":32767,"handle":1,"int_out":[-1,65,0],"pts_out":[7,-7]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(trace_line(c.outcome), c.line);
}

// ---- The caller's arrays, control and the mode word -----------------------------

// Plays a script through the player and returns its trace.
std::string trace_of(const Scratch& scratch, const std::string& script) {
    // Only the home directory is set; the other fields keep the defaults of HostSetup.
    HostSetup setup;
    setup.home_dir = scratch.home().string();
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is noted here
    // and the next line leaves with an empty trace before the null player is used.
    EXPECT_NE(player, nullptr) << why;
    if (!player) return "";
    const ParseResult parsed = parse_call_script(script, "p.zcs");
    EXPECT_TRUE(parsed.ok());
    // The reports are collected but not returned. A test that cares about a failed call has to see
    // it in the trace.
    std::ostringstream trace, reports;
    player->play(parsed.items, "p.zcs", &trace, reports);
    return trace.str();
}

TEST(ZokpsPlayer, EveryCallGetsFreshArraysSoUnsuppliedWordsReadZero) {
    Scratch scratch;
    // The second call counts one int_in word but supplies none: it must read
    // 0, not the 900 that the first call's array held.
    const std::string trace = trace_of(scratch,
                                       "set_character_baseline_rotation ints 900\n"
                                       "set_character_baseline_rotation ctl 3=1\n");
    // The first call answers 90 for its 900. If the array were used again, the second call would
    // answer 90 as well instead of 0.
    EXPECT_EQ(trace,
              "{\"line\":1,\"opcode\":13,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[90],\"pts_out\":[]}\n"
              "{\"line\":2,\"opcode\":13,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[0],\"pts_out\":[]}\n");
}

TEST(ZokpsPlayer, ControlCarriesCountsSubFunctionAndHandleBeforeOverrides) {
    Scratch scratch;
    // Opcode 12 reads the y word of point 0; with the point count overridden
    // to 0 the driver copies no point and keeps what it held.
    const std::string trace = trace_of(scratch,
                                       "set_character_height pts 0 100\n"
                                       "set_character_height pts 0 50 ctl 1=0\n"
                                       "escape.24 ctl 6=-2\n");
    // Sets the value that the next call must leave alone: the height is 100 after this line.
    EXPECT_TRUE(contains(trace, "\"line\":1,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],"
                                "\"pts_out\":[100,100,100,100]"))
        << trace;
    // The script supplies 50 but sets the point count to 0. An answer of 100 shows that the
    // override reached the driver; 50 would mean that the count was taken from the points
    // supplied.
    EXPECT_TRUE(contains(trace, "\"line\":2,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],"
                                "\"pts_out\":[100,100,100,100]"))
        << trace;
    // The name escape.24 splits into opcode 5 and sub-function 24. The -2 shows that a ctl
    // override is applied after the player has filled in the handle, which is 1 in the two calls
    // before.
    EXPECT_TRUE(contains(trace, "\"line\":3,\"opcode\":5,\"sub\":24,\"return\":0,\"handle\":-2,")) << trace;
}

// The first byte counts drives from A: as 0, so C: is 2 and E: is 4, in either case of the letter.
// The text behind the colon follows unchanged, without a backslash being added, and a zero byte
// ends it.
TEST(ZokpsPlayer, HomeDescriptorHoldsDriveNumberAndDirectoryText) {
    struct Case {
        const char* dos_path;
        std::vector<uint8_t> descriptor;
    };
    const Case cases[] = {
        {"C:\\DRIVERS", {2, '\\', 'D', 'R', 'I', 'V', 'E', 'R', 'S', 0}},
        {"a:\\X", {0, '\\', 'X', 0}},
        {"E:NAME", {4, 'N', 'A', 'M', 'E', 0}},
        {"\\OTHER", {3, '\\', 'O', 'T', 'H', 'E', 'R', 0}},   // no drive: the current drive D:
    };
    for (const Case& c : cases) EXPECT_EQ(home_descriptor(c.dos_path), c.descriptor) << c.dos_path;
}

TEST(ZokpsPlayer, SetUpRefusesWhatTheHostCannotUse) {
    Scratch scratch;
    struct Case {
        const char* name;
        HostSetup setup;
        const char* reason_part;
    };
    const std::string home = scratch.home().string();
    // Each row spoils one field and keeps the others usable, so the reason can only come from that
    // field. Selection 8 is the first value beyond the range 0 to 7.
    const Case cases[] = {
        {"selection", {home, {}, {}, 8, "", 60}, "0..7"},
        {"home", {(scratch / "missing").string(), {}, {}, 3, "", 60}, "not a directory"},
        {"drive", {home, {{'E', (scratch / "missing").string()}}, {}, 3, "", 60}, "not a directory"},
        {"port", {home, {}, {{"PRN", "-"}}, 3, "", 60}, "PRN"},
        {"not ready", {home, {}, {}, 3, "sometimes", 60}, "sometimes"},
    };
    for (const Case& c : cases) {
        std::string why;
        // create hands back no player and puts the reason into why, so both have to be checked: a
        // null result alone would not show which field was refused.
        EXPECT_EQ(Player::create(c.setup, &why), nullptr) << c.name;
        EXPECT_TRUE(contains(why, c.reason_part)) << c.name << ": " << why;
    }
}

// ---- The job ---------------------------------------------------------------------

TEST(ZokpsJob, FileJobMatchesTheDriverCalledDirectlyByteForByte) {
    // Every line here has its counterpart in the fixture calls below, in the same order. Whoever
    // changes one list must change the other, or the byte comparison fails.
    const std::string script = open_to_file("OUT.PS") +
                               "polyline pts 100 200 400 200\n"
                               "set_text_font ints 14\n"
                               "text pts 100 300 str \"Hello\"\n"
                               "fill_rectangle pts 10 20 30 40\n"
                               "escape.20\n"
                               "gdp.4 pts 500 500 0 0 50 0\n"
                               "close_workstation\n";
    Scratch scratch;   // home \DRIVERS with nothing in it, as the fixture's
    const RunResult result = scratch.play(script);
    ASSERT_EQ(result.status, 0) << result.err;

    // Calls the driver without script, parser or player. The arguments are opcode, integer words,
    // point words and, last, the sub-function: gdp.4 becomes call(11, ..., 4).
    DriverFixture f;
    f.open_to_file("OUT.PS");
    f.call(6, {}, {100, 200, 400, 200});
    f.call(21, {14});
    f.call(8, {'H', 'e', 'l', 'l', 'o'}, {100, 300});
    f.call(114, {}, {10, 20, 30, 40});
    f.escape(20);
    f.call(11, {}, {500, 500, 0, 0, 50, 0}, 4);
    f.close();
    const std::string job = read_file(scratch / "OUT.PS");
    // Equal bytes show that the player adds nothing to the job and leaves nothing out, whatever
    // the driver itself may write.
    EXPECT_EQ(job, f.output("OUT.PS"));
    EXPECT_TRUE(is_whole_job(job));
    // A check that does not depend on the fixture. The y value 200 comes out as 3149 - 200 = 2949,
    // where 3149 is the second word the open returns in the traces; x is unchanged, and the end
    // point is written first.
    EXPECT_TRUE(contains(job, crlf("400 2949 1 100 2949 path\nstroke\n"))) << job;
}

TEST(ZokpsJob, FailedOpenIsReportedAndTheScriptFinishes) {
    Scratch scratch;
    // The close after the failed open has no workstation to act on. It must neither add a message
    // nor keep the next open from working.
    const RunResult result = scratch.play(open_to_file("NODIR\\OUT.PS") + "close_workstation\n" +
                                          open_to_file("GOOD.PS") + kDrawAndClose);
    EXPECT_EQ(result.status, 1);
    // Exactly one line is expected, so the close that follows the failed open has to stay silent.
    EXPECT_EQ(result.err, "s.zcs:1: open workstation failed: cannot create NODIR\\OUT.PS: No such file or directory\n");
    EXPECT_TRUE(is_whole_job(read_file(scratch / "GOOD.PS")));
}

TEST(ZokpsJob, FailedPortOpenIsReportedWithTheHostsReason) {
    Scratch scratch;
    // Two directories on the way are missing, so the target cannot be created when the port is
    // opened.
    const std::string target = (scratch / "no" / "such" / "printer").string();
    // Only the open: a close would send its trailer to the port that never
    // opened, and each byte waits for the port's time-out first.
    const RunResult result = scratch.play(open_to_port(true, 0), {"--port", "COM1=" + target});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "s.zcs:1: open workstation failed: cannot open " + target +
                                         " for COM1: No such file or directory"))
        << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(ZokpsJob, CreatedFileKeepsTheCaseOfItsName) {
    Scratch scratch;
    // DOS names are matched without regard to case elsewhere in these tests; here a new file has
    // to keep the spelling of the script, and it is read back under exactly that name.
    const RunResult result = scratch.play(open_to_file("Mixed.Ps") + kDrawAndClose);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "Mixed.Ps")));
}

TEST(ZokpsJob, ScriptFromStandardInput) {
    Scratch scratch;
    RunOptions options;
    // One open fails and the other succeeds. The failure decides the status, and the message has
    // <stdin> where the script's file name would stand.
    options.stdin_text = open_to_file("NODIR\\OUT.PS") + open_to_file("IN.PS");
    const RunResult result = run_in(scratch.path(), {"--home", scratch.home().string(), "-"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(starts_with(result.err, "<stdin>:1: open workstation failed:")) << result.err;
}

// ---- Ports and the output selection ------------------------------------------------

struct PortCase {
    // Goes into the trace of the test, so a failure names the row it belongs to.
    const char* name;
    std::vector<std::string> options;   // "@" stands for the target file
    std::string open;
    bool to_file;                       // the job lands in the file
    bool to_standard_output;            // the job lands on standard output
};

TEST(ZokpsPorts, JobGoesWhereThePortIsMapped) {
    // Rows with open_to_port name the port in the call itself; rows with kOpenAsConfigured leave
    // it to the selection, where 0 is LPT1, 3 is COM1 and 4 is COM2. A port without a mapping
    // falls back to standard output. With selection 5 the job is dropped even though COM1 is
    // mapped.
    const PortCase cases[] = {
        {"COM1 to a file", {"--port", "COM1=@"}, open_to_port(true, 0), true, false},
        {"COM1 to a file, name in lower case", {"--port=com1=@"}, open_to_port(true, 0), true, false},
        {"LPT2 to standard output", {"--port", "LPT2=-"}, open_to_port(false, 1), false, true},
        {"COM2 not mapped", {"--port", "COM1=@"}, open_to_port(true, 1), false, true},
        {"LPT3 not mapped", {}, open_to_port(false, 2), false, true},
        {"port number beyond the names", {}, open_to_port(true, 7), false, true},
        {"selection 3 (the stored one): COM1", {"--port", "COM1=@"}, kOpenAsConfigured, true, false},
        {"selection 0: LPT1", {"--selection", "0", "--port", "LPT1=@"}, kOpenAsConfigured, true, false},
        {"selection 4: COM2", {"--selection", "4", "--port", "COM2=@"}, kOpenAsConfigured, true, false},
        {"selection 5: discarded", {"--selection", "5", "--port", "COM1=@"}, kOpenAsConfigured, false, false},
        {"selection 1 not mapped", {"--selection=1"}, kOpenAsConfigured, false, true},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string target = (scratch / "printer.out").string();
        std::vector<std::string> options;
        for (std::string option : c.options) {
            // Rows without an "@" pass through unchanged. The others receive a path in this pass's
            // own directory, so no row can find the output of an earlier one.
            if (const std::size_t at = option.find('@'); at != std::string::npos) option.replace(at, 1, target);
            options.push_back(option);
        }
        const RunResult result = scratch.play(c.open + kDrawAndClose, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // If the port was never written there is no target file; read_file then gives an empty
        // string, and that is no whole job.
        EXPECT_EQ(is_whole_job(read_file(target)), c.to_file);
        EXPECT_EQ(is_whole_job(result.out), c.to_standard_output) << result.out.substr(0, 80);
        // Looking for a whole job would miss a few stray bytes, so the stream is also required to
        // be empty.
        if (!c.to_standard_output) {
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST(ZokpsPorts, StandardOutputCarriesExactlyTheJobBytes) {
    Scratch scratch;
    const std::string script = open_to_port(true, 0) + "set_character_height pts 0 50\n" + kDrawAndClose;
    const std::string target = (scratch / "job.out").string();
    const RunResult to_file = scratch.play(script, {"--port", "COM1=" + target});
    // The trace is sent to standard error at the same time. If it shared the job's stream, the
    // comparison with the file below would fail.
    const RunResult to_output = scratch.play(script, {"--port", "COM1=-", "--trace", "-"});
    ASSERT_EQ(to_file.status, 0);
    ASSERT_EQ(to_output.status, 0);
    EXPECT_TRUE(is_whole_job(to_output.out));
    EXPECT_EQ(to_output.out, read_file(target));
    // Opcode 12 belongs to the set_character_height line, which is in the script to give the trace
    // something definite to look for.
    EXPECT_TRUE(contains(to_output.err, "\"opcode\":12")) << "the trace goes to standard error";
}

TEST(ZokpsPorts, FileTargetIsEmptiedByTheFirstJobAndTakesLaterJobsBehindIt) {
    Scratch scratch;
    const fs::path target = scratch / "printer.out";
    // Text from before the run must vanish, whereas the first job of the run must survive the
    // second. Both are needed to tell emptying once from emptying at every open or never.
    write_file(target, "left over from an earlier run\n");
    const std::string job = open_to_port(true, 0) + kDrawAndClose;
    const RunResult result = scratch.play(job + job, {"--port", "COM1=" + target.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string text = read_file(target);
    EXPECT_TRUE(starts_with(text, kJobStart));
    // One start would mean that the second job overwrote the first, as the text begins properly in
    // either case.
    EXPECT_EQ(count_of(text, kJobStart), 2);
    EXPECT_FALSE(contains(text, "left over"));
}

TEST(ZokpsPorts, CharacterDeviceTargetTakesTheJob) {
    Scratch scratch;
    // /dev/null accepts the bytes but keeps none, so --pdf has nothing to work on. The message
    // names both the port and its target.
    const RunResult result = scratch.play(open_to_port(false, 0) + kDrawAndClose,
                                          {"--port", "LPT1=/dev/null", "--pdf", "o.pdf"});
    EXPECT_EQ(result.status, 1) << "a job on a device cannot be rendered";
    EXPECT_TRUE(contains(result.err, "the job went to LPT1 (/dev/null), not to a file")) << result.err;
    EXPECT_EQ(result.out, "");
}

// A socket printer: a listener on the loopback that reads one connection to
// its end.
class SocketPrinter {
public:
    // reply: what the printer sends back once the job's first 4 KB have
    // come, well past the opening lines.
    static constexpr std::size_t kReplyAfterBytes = 4096;
    explicit SocketPrinter(std::string reply = "") : reply_(std::move(reply)) {
        // The port is left at 0 in the address, so the system picks a free one and tests running
        // side by side do not collide.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The steps depend on their order, and getsockname then tells which port was picked. If
        // one of them fails, port_ stays 0 and no thread is started; the tests check for that
        // before they use the printer.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and the members the thread uses are
        // initialised. From here until the join, received_ belongs to the thread.
        reader_ = std::thread([this] { received_ = read_one_connection(); });
    }
    ~SocketPrinter() {
        // The thread may still be waiting on listener_, so it has to finish before the socket is
        // closed. After received() it has been joined already and this does nothing.
        if (reader_.joinable()) reader_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Blocks until the connection is closed or has been silent for 10 s. Call it after the run:
    // the thread cannot finish its text before the program has sent the job.
    std::string received() {
        if (reader_.joinable()) reader_.join();
        return received_;
    }

private:
    std::string read_one_connection() {
        pollfd waiting{listener_, POLLIN, 0};
        // If nobody connects within 10 s the thread gives up with a text that no test accepts as a
        // job, and the join does not hang.
        if (::poll(&waiting, 1, 10000) != 1) return "(no connection)";
        const int connection = ::accept(listener_, nullptr, nullptr);
        std::string text;
        char buffer[4096];
        // Ends when the sender closes the connection, on a read error, after 10 s of silence or
        // when the reply cannot be written. What has come so far is returned in each case.
        for (;;) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 10000) != 1) break;
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            // The size held before this read and the size after it must lie on either side of
            // 4096. From 4090 bytes with 10 more it goes from below to 4100, and the reply is
            // sent; later reads start above the mark.
            const bool reply_due = !reply_.empty() && text.size() < kReplyAfterBytes &&
                                   text.size() + static_cast<std::size_t>(n) >= kReplyAfterBytes;
            text.append(buffer, static_cast<std::size_t>(n));
            if (reply_due && ::write(connection, reply_.data(), reply_.size()) < 0) break;
        }
        ::close(connection);
        return text;
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread reader_;
    // Written by the reader thread without a lock; the join in received() is what makes reading it
    // from the test's thread sound.
    std::string received_;
};

TEST(ZokpsPorts, SocketPrinterTargetReceivesTheJob) {
    SocketPrinter printer;
    ASSERT_NE(printer.port(), 0);
    Scratch scratch;
    // Port number 1 is COM2, counted from zero, and the target carries the port the system gave
    // the listener.
    const RunResult result = scratch.play(open_to_port(true, 1) + kDrawAndClose,
                                          {"--port", "COM2=tcp:127.0.0.1:" + std::to_string(printer.port())});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(is_whole_job(printer.received()));
}

TEST(ZokpsPorts, APrinterThatHoldsXoffIsGivenUpAfterThePortTimeOut) {
    SocketPrinter printer("\x13");   // XOFF after the first 4 KB, and never XON
    ASSERT_NE(printer.port(), 0);
    Scratch scratch;
    // A job long enough (some 100 KB, sent byte by byte) that the XOFF is
    // seen long before its end.
    std::string script = open_to_port(true, 0);
    // The y values run from 200 to 2199, so no two polylines are alike.
    for (int i = 0; i < 2000; ++i) script += "polyline pts 100 200 400 " + std::to_string(200 + i) + "\n";
    script += "close_workstation\n";
    const RunResult result =
        scratch.play(script, {"--port", "COM1=tcp:127.0.0.1:" + std::to_string(printer.port()), "--port-timeout", "1"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "COM1 (tcp:127.0.0.1:")) << result.err;
    EXPECT_TRUE(contains(result.err, "took no byte for 1 s: the rest of the job to it is dropped")) << result.err;
    // The lines after the XOFF are lost; close workstation still attempts
    // the trailer, which the printer takes.
    const std::string received = printer.received();
    EXPECT_TRUE(starts_with(received, kJobStart));
    // A complete job would hold 2000 of these lines, one for each polyline of the script.
    EXPECT_LT(count_of(received, "path\r\n"), 2000);
    EXPECT_TRUE(ends_with(received, kJobEnd));
}

// ---- The home directory and DOS names ---------------------------------------------------

TEST(ZokpsHome, PrologueAndConfigurationComeFromTheHomeDirectory) {
    Scratch scratch;
    // The prologue has plain LF line ends, unlike the driver's own CR LF lines. The check on the
    // job below expects the LF, so the file has to be copied byte for byte.
    write_file(scratch.home() / "PSTZOK.PRE", "% prologue of the home directory\n");
    // The name is in lower case on purpose: the configuration must be found whatever the case of
    // its name on the host.
    write_file(scratch.home() / "pstzok.cnf", "settings: eoftype(MAC) margins(0 0 0 0)\n");
    const RunResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose, {"--trace", "t.jsonl"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string job = read_file(scratch / "OUT.PS");
    EXPECT_TRUE(contains(job, "%%EndComments\r\n% prologue of the home directory\n")) << job.substr(0, 300);
    EXPECT_TRUE(ends_with(job, "%%EOF\r\n")) << "eoftype(MAC): no end-of-job byte";
    // With the default margins the open returns 2399 and 3149. Without margins both grow by 150,
    // to 2549 and 3299, which shows that the setting reached the driver.
    EXPECT_TRUE(starts_with(read_file(scratch / "t.jsonl"), "{\"line\":1,\"opcode\":1,\"sub\":0,\"return\":1,"
                                                             "\"handle\":1,\"int_out\":[2549,3299,"))
        << "margins(0 0 0 0): the whole page is printable";
}

TEST(ZokpsHome, FontsBesideTheHomeDirectoryAreFoundThroughDotDot) {
    // The directory stands beside DRIVERS and not in it. Both spellings are tried because the host
    // may tell them apart while a DOS name does not.
    for (const char* fonts_directory : {"FONTS", "fonts"}) {
        SCOPED_TRACE(fonts_directory);
        Scratch scratch;
        write_file(scratch / fonts_directory / "DEMOFACE.PFI", "name(Demo-Face) face(77)\n");
        // The font found in the directory takes place 14, right behind the built-in ones, and that
        // is the place asked for here.
        const RunResult result = scratch.play(open_to_file("OUT.PS") + "inquire_face_name ints 14\n" + kDrawAndClose,
                                              {"--trace", "t.jsonl"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(read_file(scratch / "OUT.PS"), "/fonts 14 array def"));
        EXPECT_TRUE(contains(read_file(scratch / "OUT.PS"), "\r\n/Demo-Face addfont\r\n"));
        // The answer starts with the face number 77 from the font file, followed by the character
        // codes of its name.
        EXPECT_TRUE(contains(read_file(scratch / "t.jsonl"),
                             "{\"line\":2,\"opcode\":130,\"sub\":0,\"return\":0,\"handle\":1,"
                             "\"int_out\":[77,68,101,109,111,45,70,97,99,101],\"pts_out\":[]}"));
    }
}

TEST(ZokpsHome, HomeDirectiveChangesWhatModeZeroCallsPass) {
    // The prologue is read when the first drawing call writes the document
    // setup, so the descriptor that call passes decides which one the job holds.
    struct Case {
        const char* name;
        std::string script;
        const char* prologue;   // the home whose prologue the job holds
    };
    const std::string open = open_to_file("OUT.PS");
    // The last character, the newline, is cut off so that "mode 1" lands on the same script line
    // as the open.
    const std::string open_mode_1 = open.substr(0, open.size() - 1) + " mode 1\n";
    const std::string draw = "polyline pts 100 200 400 200\n";
    const std::string draw_mode_1 = "polyline pts 100 200 400 200 mode 1\n";
    // The two rows with update_workstation let a mode 0 call pass the DRIVERS descriptor before
    // the home directive changes it. After that, calls in mode 1 leave the driver with the old
    // one, and the first mode 0 call brings in the new one.
    const Case cases[] = {
        {"the home of --home", open + draw, "% prologue of DRIVERS"},
        {"home directive, then mode 0", "home C:\\OTHER\n" + open + draw, "% prologue of OTHER"},
        {"quoted home directive", "home \"C:\\\\OTHER\"\n" + open + draw, "% prologue of OTHER"},
        {"home directive, then mode 1 keeps the earlier descriptor",
         "update_workstation\nhome C:\\OTHER\n" + open_mode_1 + draw_mode_1, "% prologue of DRIVERS"},
        {"the drawing call's mode 0 passes the new descriptor",
         "update_workstation\nhome C:\\OTHER\n" + open_mode_1 + draw, "% prologue of OTHER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        write_file(scratch.home() / "PSTZOK.PRE", "% prologue of DRIVERS\n");
        // The two homes use different file names and texts, so the job shows which directory was
        // searched.
        write_file(scratch / "OTHER" / "PSTOTHER.PRE", "% prologue of OTHER\n");
        // The close is in mode 1 so that it does not pass a descriptor itself and blur what the
        // row is testing.
        const RunResult result = scratch.play(c.script + "close_workstation mode 1\n");
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string job = read_file(scratch / "OUT.PS");
        EXPECT_TRUE(contains(job, c.prologue));
        // Exactly one prologue: a job holding both would pass the check above.
        EXPECT_EQ(count_of(job, "% prologue of "), 1);
    }
}

TEST(ZokpsHome, DriveMappingReachesFilesOfEscapes) {
    const std::string image = read_file(kSourceDir / "examples" / "ZOKLOGO.IMG");
    // script_string doubles the backslash of the drive path, as a script string needs; the parser
    // turns it back into one.
    const std::string script = open_to_file("OUT.PS") + "escape.23 pts 100 100 499 499 ints 0 0 0 0 0 str " +
                               script_string("E:\\LOGO.IMG") + "\nclose_workstation\n";
    // These lines set up an image of the right size in the job, so they tell whether the picture
    // file was found and read.
    const std::string image_setup = crlf("8 1 /vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n");
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "E: mapped" : "E: not mapped");
        Scratch scratch;
        // The file is stored in lower case while the script asks for LOGO.IMG, and the drive
        // letter below is lower case too, so the mapping is tested for both.
        write_file(scratch / "pictures" / "logo.img", image);
        std::vector<std::string> options;
        if (mapped) options = {"--drive", "e=" + (scratch / "pictures").string()};
        const RunResult result = scratch.play(script, options);
        // The run counts as successful even when E: is not mapped: an image that cannot be found
        // leaves out the picture but does not make the program fail.
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(contains(read_file(scratch / "OUT.PS"), image_setup), mapped);
    }
}

TEST(ZokpsHome, DosNamesOfTheOutputFileMapOntoTheHost) {
    struct Case {
        const char* dos_name;
        const char* host_path;   // below the scratch directory; the current directory is work
    };
    const Case cases[] = {
        {"OUT.PS", "work/OUT.PS"},
        {"\\SUB\\A.PS", "work/SUB/A.PS"},
        {"D:\\SUB\\B.PS", "work/SUB/B.PS"},
        {"sub\\lower.ps", "work/SUB/lower.ps"},          // an existing directory is found in any case
        {"..\\..\\UP.PS", "work/UP.PS"},                // .. above a drive's root stays at the root
        {"C:X.PS", "X.PS"},                              // C: is the parent of the home directory
        {"C:\\DRIVERS\\Y.PS", "DRIVERS/Y.PS"},
        {"e:\\Z.PS", "mapped/Z.PS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        Scratch scratch;
        // These two exist before the run. "sub\\lower.ps" depends on SUB being there, as the
        // directory part is looked up and not created.
        fs::create_directories(scratch / "work" / "SUB");
        fs::create_directories(scratch / "mapped");
        write_file(scratch / "work" / "s.zcs", open_to_file(c.dos_name) + kDrawAndClose);
        // play would make the scratch directory current. Here work has to be current, so that D:
        // leads to work while C: leads to the directory above it, which holds DRIVERS.
        const RunResult result = run_in(scratch / "work", {"--home", scratch.home().string(), "--drive",
                                                           "E=" + (scratch / "mapped").string(), "s.zcs"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(is_whole_job(read_file(scratch / c.host_path)));
    }
}

TEST(ZokpsHome, SearchesTakeNamesInAscendingOrderWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;   // below the scratch directory
        std::vector<std::string> in_job;
        std::vector<std::string> not_in_job;
    };
    // Files are created in the reverse of the wanted order, except in the rows for the prologue
    // and the fonts, where upper and lower case do the work: plain byte order would put PSTZ.PRE
    // before pstm.pre and B.PFI before a.pfi, and ignoring case turns both round.
    const Case cases[] = {
        {"the first configuration file counts",
         {{"DRIVERS/pstb.cnf", "eoftype(PC)     "}, {"DRIVERS/PSTA.CNF", "eoftype(MAC)    "}},
         {"%%EOF\r\n"},
         {"%%EOF\r\n\x04"}},
        {"the first prologue counts",
         {{"DRIVERS/PSTZ.PRE", "% prologue Z\n"}, {"DRIVERS/pstm.pre", "% prologue m\n"}},
         {"% prologue m\n"},
         {"% prologue Z\n"}},
        {"fonts in name order",
         {{"FONTS/B.PFI", "name(Font-B) face(71)"}, {"FONTS/a.pfi", "name(Font-A) face(72)"}},
         {"/Font-A addfont\r\n/Font-B addfont\r\n"},
         {}},
        {"the first of two fonts with one face and attributes",
         {{"FONTS/second.pfi", "name(Second-Font) face(70)"}, {"FONTS/FIRST.PFI", "name(First-Font) face(70)"}},
         {"/First-Font addfont"},
         {"Second-Font"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        for (const auto& [name, text] : c.files) write_file(scratch / name, text);
        const RunResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string job = read_file(scratch / "OUT.PS");
        for (const std::string& part : c.in_job) EXPECT_TRUE(contains(job, part)) << part;
        // Needed beside the positive list: "%%EOF\r\n" is also found in a job that goes on with
        // the end-of-job byte, so only its absence shows that the MAC setting won.
        for (const std::string& part : c.not_in_job) EXPECT_FALSE(contains(job, part)) << part;
    }
}

// ---- Rendering ---------------------------------------------------------------------------------

TEST(ZokpsRender, PngFileNamesCarryThePageNumber) {
    struct Case {
        const char* output;
        const char* page_2;
        const char* pattern;
    };
    // Page files and pattern have to agree: the pattern is what Ghostscript fills in, the page
    // name is where a reader looks afterwards. A percent sign from the user is doubled in the
    // pattern only.
    const Case cases[] = {
        {"demo.png", "demo-2.png", "demo-%d.png"},
        {"out/page", "out/page-2", "out/page-%d"},
        {"dir.x/a.b.png", "dir.x/a.b-2.png", "dir.x/a.b-%d.png"},
        {"100%.png", "100%-2.png", "100%%-%d.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(png_page_file(c.output, 2), c.page_2);
        EXPECT_EQ(png_output_template(c.output), c.pattern);
    }
}

TEST(ZokpsRender, GhostscriptRunsSafeAndNamesItsOutput) {
    const std::vector<std::string> pdf = ghostscript_arguments({RenderFormat::pdf, "/j/demo.ps", "a%b.pdf"});
    // The list is compared as a whole, so a switch that is added, dropped or moved behind the job
    // file shows up here.
    EXPECT_EQ(pdf, (std::vector<std::string>{"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-sDEVICE=pdfwrite",
                                             "-sOutputFile=a%%b.pdf", "-f", "/j/demo.ps"}));
    const std::vector<std::string> png = ghostscript_arguments({RenderFormat::png, "/j/demo.ps", "p.png"});
    EXPECT_EQ(png.front(), "-dSAFER");
    EXPECT_TRUE(std::find(png.begin(), png.end(), "-sOutputFile=p-%d.png") != png.end());
    EXPECT_EQ(png.back(), "/j/demo.ps");
    // The page size is optional; the PDF request above carries none and gets no size words. Here
    // 612 by 792 points must come with -dFIXEDMEDIA, which keeps Ghostscript on that size.
    RenderRequest sized{RenderFormat::pdf, "/j/demo.ps", "o.pdf"};
    sized.page_width_points = 612;
    sized.page_height_points = 792;
    const std::vector<std::string> on_letter = ghostscript_arguments(sized);
    for (const char* word : {"-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA"})
        EXPECT_TRUE(std::find(on_letter.begin(), on_letter.end(), word) != on_letter.end()) << word;
}

TEST(ZokpsRender, PdfSheetIsThePageOpenWorkstationChose) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    // Word 11 carries two things: 0x1F00 is page index 0x1F, or 31, in the high byte and 0, output
    // to a file, in the low byte.
    const struct {
        const char* word11;   // page size index in the high byte, output to a file
        const char* media_box;
    } cases[] = {{"0", "[0 0 612 792]"}, {"0x1500", "[0 0 595 841]"}, {"0x1F00", "[0 0 612 1008]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word11);
        Scratch scratch;
        const RunResult result =
            scratch.play(std::string(kOpenArguments) + " " + c.word11 + " str \"OUT.PS\"\n" + kDrawAndClose,
                         {"--pdf", "o.pdf"});
        ASSERT_EQ(result.status, 0) << result.err;
        // Ghostscript reads the PDF back and prints the MediaBox of its first page. The name is
        // relative, so the run needs the scratch directory as current directory.
        const RunResult box = run_in(scratch.path(), {"-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                                                      "(o.pdf) (r) file runpdfbegin 1 pdfgetpage /MediaBox pget pop "
                                                      "== quit"},
                                     RunOptions{"", std::nullopt, "/usr/bin/gs"});
        EXPECT_EQ(box.out, std::string(c.media_box) + "\n");
    }
}

TEST(ZokpsRender, FindProgramSearchesThePathInOrder) {
    TempDir dirs;
    // Created without execute permission, so the search has to go past a match by name alone.
    write_file(dirs / "a" / "tool", "");
    write_file(dirs / "b" / "tool", "#!/bin/sh\n");
    fs::permissions(dirs / "b" / "tool", fs::perms::owner_all);
    write_file(dirs / "c" / "tool", "#!/bin/sh\n");
    fs::permissions(dirs / "c" / "tool", fs::perms::owner_all);
    const std::string path = (dirs / "a").string() + ":" + (dirs / "b").string() + ":" + (dirs / "c").string();
    // Both b and c hold a tool that can be run; the answer b shows that the order of the path
    // decides.
    EXPECT_EQ(find_program("tool", path), (dirs / "b" / "tool").string()) << "a's tool is not executable";
    EXPECT_EQ(find_program("none", path), std::nullopt);
}

TEST(ZokpsRender, MissingGhostscriptIsAClearErrorNamingThePackage) {
    Scratch scratch;
    TempDir empty_path;
    RunOptions options;
    // The directory is real but empty, so the child finds no gs even if one is installed on the
    // machine.
    options.path_variable = empty_path.path().string();
    const RunResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose, {"--pdf", "out.pdf"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "install the Debian package \"ghostscript\"")) << result.err;
    // Rendering is a step after the job: its failure sets the status to 1 but must not cost the
    // user the PostScript file.
    EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS"))) << "the job is written all the same";
    EXPECT_FALSE(fs::exists(scratch / "out.pdf"));
}

TEST(ZokpsRender, JobThatWentToStandardOutputCannotBeRendered) {
    Scratch scratch;
    // COM1 has no mapping here, so the job goes to standard output, where it arrives whole; only
    // the rendering is refused.
    const RunResult result = scratch.play(open_to_port(true, 0) + kDrawAndClose, {"--pdf", "out.pdf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "the job went to COM1 (standard output), not to a file")) << result.err;
    EXPECT_TRUE(is_whole_job(result.out));
}

TEST(ZokpsRender, NothingToRenderWithoutASuccessfulOpen) {
    Scratch scratch;
    // The only open points into a missing directory. The message about rendering has to come in
    // addition to the one about the failed open.
    const RunResult result = scratch.play(open_to_file("NODIR\\OUT.PS"), {"--pdf", "out.pdf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "no open workstation succeeded")) << result.err;
}

TEST(ZokpsRender, FileJobAndPortFileJobRenderToPdf) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    for (bool through_port : {false, true}) {
        SCOPED_TRACE(through_port ? "COM1 mapped to a file" : "file of open workstation");
        Scratch scratch;
        // The home directory of a Scratch is empty, so the real configuration is copied in. The
        // prologue is copied only if the build has one.
        fs::copy_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.CNF", scratch.home() / "PSTZOK.CNF");
        if (fs::exists(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE"))
            fs::copy_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE", scratch.home() / "PSTZOK.PRE");
        const std::string open = through_port ? open_to_port(true, 0) : open_to_file("OUT.PS");
        // escape.20 stands between two drawings, which makes two pages. The --port option is given
        // in both passes but matters only when the open line chooses COM1.
        const RunResult result = scratch.play(open + "polyline pts 100 200 400 200\nescape.20\n" + kDrawAndClose,
                                              {"--port", "COM1=" + (scratch / "com1.ps").string(), "--pdf", "o.pdf"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(pdf_page_count(scratch / "o.pdf"), 2);
    }
}

// ---- The demo -----------------------------------------------------------------------------------

TEST(ZokpsDemo, PlaysWithoutErrorsAndRendersTwoPages) {
    TempDir cwd;
    // Neither a script nor --home is given, so the program plays its demo with the home directory
    // of its bundle. The output is written to the current directory.
    const RunResult result = run_in(cwd.path(), {"--trace", "t.jsonl"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string job = read_file(cwd / "demo.ps");
    EXPECT_TRUE(is_whole_job(job));
    const std::string trace = read_file(cwd / "t.jsonl");
    const std::string first_call = trace.substr(0, trace.find('\n'));
    EXPECT_TRUE(contains(first_call, "\"opcode\":1,\"sub\":0,\"return\":1,\"handle\":1,")) << first_call;
    // Compares line ends with line beginnings, so the test need not know how many calls the demo
    // makes.
    EXPECT_EQ(count_of(trace, "\n"), count_of(trace, "{\"line\":")) << "one line per call";
    // Without Ghostscript the demo still ends with status 0 and explains what is missing. That is
    // checked before the test reports itself as skipped.
    if (!ghostscript_installed()) {
        EXPECT_TRUE(contains(result.err, "install the Debian package \"ghostscript\"")) << result.err;
        EXPECT_FALSE(fs::exists(cwd / "demo.pdf"));
        GTEST_SKIP() << "Ghostscript is not installed: demo.pdf not checked";
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(pdf_page_count(cwd / "demo.pdf"), 2);
}

TEST(ZokpsDemo, WithoutGhostscriptWritesDemoPsAndSaysWhatIsMissing) {
    TempDir cwd, empty_path;
    RunOptions options;
    options.path_variable = empty_path.path().string();
    const RunResult result = run_in(cwd.path(), {}, options);
    // Status 0, unlike a run with an explicit --pdf, which ends with 1 when Ghostscript is
    // missing: nobody asked for this rendering, so its absence is only mentioned.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(is_whole_job(read_file(cwd / "demo.ps")));
    EXPECT_FALSE(fs::exists(cwd / "demo.pdf"));
    EXPECT_TRUE(contains(result.err, "demo.pdf not written")) << result.err;
    EXPECT_TRUE(contains(result.err, "\"ghostscript\"")) << result.err;
}

TEST(ZokpsDemo, PngRendersOneFilePerPage) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    TempDir cwd;
    const RunResult result = run_in(cwd.path(), {"--png", "page.png"});
    EXPECT_EQ(result.status, 0) << result.err;
    // A missing page file reads as an empty string and fails the test for the PNG signature, so no
    // separate check for existence is needed.
    for (int page : {1, 2}) EXPECT_TRUE(starts_with(read_file(cwd / png_page_file("page.png", page)), "\x89PNG"));
    EXPECT_FALSE(fs::exists(cwd / "page-3.png"));
    EXPECT_FALSE(fs::exists(cwd / "demo.pdf")) << "an explicit rendering replaces the demo's PDF";
}

TEST(ZokpsDemo, BuiltInDemoIsTheShippedExampleFile) {
    // First the script in the build's bundle is compared with the source; the two runs below then
    // show that playing the demo and playing the example file give the same job.
    EXPECT_EQ(read_file(kBuildBundle / kDemoDirectoryName / kDemoScriptName),
              read_file(kSourceDir / "examples" / "demo.zcs"));
    TempDir builtin, example;
    RunOptions without_ghostscript;
    without_ghostscript.path_variable = "";
    const RunResult built_in = run_in(builtin.path(), {}, without_ghostscript);
    EXPECT_EQ(built_in.status, 0) << built_in.err;
    const RunResult from_file = run_in(example.path(), {(kSourceDir / "examples" / "demo.zcs").string()});
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.err, "");
    // One run found the demo by itself, the other was given its path in the source tree. Equal
    // jobs mean that the script and the files it uses match in both places.
    EXPECT_EQ(read_file(example / "demo.ps"), read_file(builtin / "demo.ps"));
    EXPECT_FALSE(fs::exists(example / "demo.pdf")) << "a script given by name renders only when asked";
}

// What the demo must show: every operation name, every escape and primitive,
// and the ranges of the attributes.
TEST(ZokpsDemo, ScriptUsesEveryCapability) {
    // The script is only parsed, not played, so this test needs neither a driver nor Ghostscript.
    const ParseResult parsed = read_call_script_file((kSourceDir / "examples" / "demo.zcs").string());
    ASSERT_TRUE(parsed.ok());
    std::set<int> opcodes;
    std::set<std::pair<int, int>> subs;          // (opcode, sub)
    std::set<std::pair<int, int>> first_words;   // (opcode, int_in[0])
    for (const ScriptItem& item : parsed.items) {
        const ScriptCall* call = std::get_if<ScriptCall>(&item);
        // Items that are not calls, such as a home directive, have no opcode and are passed over.
        if (call == nullptr) continue;
        opcodes.insert(call->opcode);
        subs.insert({call->opcode, call->sub});
        // Only the first integer word is noted, as it carries the value that the range checks
        // below look for. A call without words has no such entry.
        if (!call->ints.empty()) first_words.insert({call->opcode, call->ints[0]});
    }
    // The list comes from the parser's own table of names, so a newly added operation fails here
    // until the demo uses it.
    for (const OperationName& operation : operation_names())
        EXPECT_TRUE(opcodes.count(operation.opcode)) << operation.name;
    // Escapes are sub-functions of opcode 5 and primitives those of opcode 11, so both are looked
    // up as pairs.
    for (int escape : {20, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31, 101}) EXPECT_TRUE(subs.count({5, escape})) << escape;
    for (int primitive = 1; primitive <= 11; ++primitive) EXPECT_TRUE(subs.count({11, primitive})) << primitive;
    struct Range {
        int opcode;
        int low, high;
        const char* what;
    };
    // Both ends are included: {18, 1, 6} demands six calls of opcode 18 whose first words are 1,
    // 2, 3, 4, 5 and 6 between them.
    const Range ranges[] = {{15, 1, 7, "line types"},        {18, 1, 6, "marker types"},
                            {23, 0, 4, "fill interiors"},    {24, 1, 24, "fill styles"},
                            {39, 0, 2, "horizontal alignments"}, {21, 1, 2, "fonts"}};
    for (const Range& r : ranges)
        for (int v = r.low; v <= r.high; ++v) EXPECT_TRUE(first_words.count({r.opcode, v})) << r.what << " " << v;
    // These fonts lie outside the range 1 to 2 checked above, so they are listed one by one.
    for (int face : {14, 128, 29}) EXPECT_TRUE(first_words.count({21, face})) << "font " << face;
    for (int effect : {0, 1, 2, 4, 5, 8}) EXPECT_TRUE(first_words.count({106, effect})) << "effect " << effect;
    for (int begin_style : {0, 1, 2}) EXPECT_TRUE(first_words.count({108, begin_style})) << "end style " << begin_style;
}

// ---- The bundle ----------------------------------------------------------------------------------

TEST(ZokpsBundle, CandidatesStartBesideTheExecutableThenTheInstalledLayout) {
    const std::vector<fs::path> candidates = bundle_candidates("/opt/x/bin/zokps");
    // Stops the test before the two elements are read. More candidates may follow; only the first
    // two places are fixed.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], fs::path("/opt/x/bin/bundle"));
    EXPECT_EQ(candidates[1], fs::path("/opt/x/share/zokps/bundle"));
}

TEST(ZokpsBundle, FirstCandidateWithAHomeDirectoryWins) {
    TempDir dirs;
    fs::create_directories(dirs / "a");                 // no ZOKDRV
    fs::create_directories(dirs / "b" / "ZOKDRV");
    fs::create_directories(dirs / "c" / "ZOKDRV");
    // The missing directory and a, which has no ZOKDRV, are passed over. Both b and c would do, so
    // the answer b shows that the order counts.
    EXPECT_EQ(first_bundle({dirs / "missing", dirs / "a", dirs / "b", dirs / "c"}), dirs / "b");
    EXPECT_EQ(first_bundle({dirs / "a"}), std::nullopt);
}

TEST(ZokpsBundle, BuildTreeBundleHoldsHomeFontsPrologueAndDemo) {
    EXPECT_TRUE(fs::is_directory(kBuildBundle / kFontsDirectoryName));
    EXPECT_EQ(read_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.CNF"),
              read_file(kSourceDir / "bundle" / "ZOKDRV" / "PSTZOK.CNF"));
    const fs::path prologue = kSourceDir / "prologue" / "PSTZOK.PRE";
    // The prologue may be absent from the source tree. What matters is that the bundle has one
    // exactly when the source has.
    EXPECT_EQ(fs::exists(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE"), fs::exists(prologue));
    if (fs::exists(prologue)) {
        // The comparison is made inside EXPECT_TRUE so that a difference does not print two whole
        // files.
        EXPECT_TRUE(read_file(kBuildBundle / kHomeDirectoryName / "PSTZOK.PRE") == read_file(prologue))
            << "the build copies the prologue";
    }
    for (const char* file : {"demo.zcs", "ZOKLOGO.IMG", "PICTURE.EPS"})
        EXPECT_TRUE(read_file(kBuildBundle / kDemoDirectoryName / file) == read_file(kSourceDir / "examples" / file))
            << file;
}

TEST(ZokpsBundle, InstalledLayoutIsFoundRelativeToTheExecutable) {
    TempDir prefix, cwd;
    fs::create_directories(prefix / "bin");
    // The program is copied so that its search for the bundle starts from this prefix and not from
    // the build tree.
    fs::copy_file(kZokps, prefix / "bin" / "zokps");
    const fs::path bundle = prefix / "share" / "zokps" / "bundle";
    // The marker text exists only in this bundle, so finding it in the job proves which bundle was
    // used.
    write_file(bundle / "ZOKDRV" / "PSTZOK.PRE", "% prologue of the installed bundle\n");
    // A short script takes the place of the demo. It names demo.ps itself, which is the file read
    // at the end.
    write_file(bundle / "DEMO" / "demo.zcs", open_to_file("demo.ps") + kDrawAndClose);
    RunOptions options;
    options.program = prefix / "bin" / "zokps";
    options.path_variable = "";   // no Ghostscript: only demo.ps
    const RunResult result = run_in(cwd.path(), {}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(read_file(cwd / "demo.ps"), "% prologue of the installed bundle"));
}

TEST(ZokpsBundle, CmakeInstallPutsProgramAndBundleUnderThePrefix) {
    TempDir prefix, cwd;
    // The paths are put in single quotes for the shell, so directories with spaces work.
    const std::string command = std::string("cmake --install '") + ZOK_BINARY_DIR + "' --prefix '" +
                                prefix.path().string() + "' >/dev/null 2>&1";
    // system returns 0 only if the command ran and succeeded. Without an installed tree the
    // remaining checks would mean nothing, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path bundle = prefix / "share" / "zokps" / "bundle";
    EXPECT_TRUE(fs::is_regular_file(bundle / "ZOKDRV" / "PSTZOK.CNF"));
    EXPECT_TRUE(fs::is_directory(bundle / "FONTS"));
    EXPECT_EQ(fs::exists(bundle / "ZOKDRV" / "PSTZOK.PRE"), fs::exists(kSourceDir / "prologue" / "PSTZOK.PRE"));
    RunOptions options;
    // The installed program is started, not the one in the build tree, to show that the files
    // under the prefix are enough to be run from there.
    options.program = prefix / "bin" / "zokps";
    options.path_variable = "";
    const RunResult result = run_in(cwd.path(), {}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(is_whole_job(read_file(cwd / "demo.ps")));
}

TEST(ZokpsBundle, ConfigurationFileNamesEveryKeywordAndSetsOnlyTheLiveOnes) {
    const std::string text = read_file(kSourceDir / "bundle" / "ZOKDRV" / "PSTZOK.CNF");
    const std::string read = text.substr(0, 1024);   // all the driver reads
    struct Keyword {
        const char* name;
        int live;   // occurrences of "name(" the driver acts on
    };
    // A keyword followed by "(" is a setting, one followed by ":" an explanation. Those with 0 may
    // only be explained: an example such as "psfonts(" within the part that is read would be
    // counted and fail. The explanation has to fit into that part as well.
    for (const Keyword& k : {Keyword{"margins", 1}, Keyword{"eoftype", 1}, Keyword{"imgtype", 1},
                             Keyword{"resfont", 1}, Keyword{"psfonts", 0}, Keyword{"dscform", 0},
                             Keyword{"fontmem", 0}}) {
        EXPECT_EQ(count_of(read, std::string(k.name) + "("), k.live) << k.name;
        EXPECT_TRUE(contains(read, std::string(k.name) + ":")) << k.name << " is explained";
    }
}

TEST(ZokpsJob, DscOptionGivesEveryJobOfTheRunPageComments) {
    Scratch scratch;
    // The first job has one page. The second has two, since escape.20 stands between its
    // polylines.
    const std::string two_jobs = open_to_file("ONE.PS") + kDrawAndClose + open_to_file("TWO.PS") +
                                 "polyline pts 100 200 400 200\nescape.20\npolyline pts 100 200 400 200\n"
                                 "close_workstation\n";
    ASSERT_EQ(scratch.play(two_jobs, {"--dsc"}).status, 0);
    const std::string one = read_file(scratch / "ONE.PS");
    const std::string two = read_file(scratch / "TWO.PS");
    EXPECT_TRUE(starts_with(one, "%!PS-Adobe-3.0\r\n"));
    EXPECT_TRUE(contains(one, "%%Page: 1 1\r\n") && contains(one, "%%Pages: 1\r\n"));
    // The second job has to count its own pages from 1. If numbering ran on from the first job,
    // its total would be 3 and not 2.
    EXPECT_TRUE(contains(two, "%%Page: 2 2\r\n") && contains(two, "%%Pages: 2\r\n"));
    // Without the option the job is the plain one; the option takes no value.
    ASSERT_EQ(scratch.play(two_jobs).status, 0);
    // The second run writes over both files of the first, so what is read here comes from the run
    // without the option.
    EXPECT_TRUE(starts_with(read_file(scratch / "ONE.PS"), kJobStart));
    EXPECT_FALSE(contains(read_file(scratch / "TWO.PS"), "%%Page:"));
    EXPECT_EQ(scratch.play(two_jobs, {"--dsc=yes"}).status, 2);
}

TEST(ZokpsBundle, BundledConfigurationKeepsTheDefaultPageAndEndOfJobByte) {
    // No --home is given, so the settings come from the bundle's own configuration file.
    TempDir cwd;
    RunOptions options;
    options.stdin_text = open_to_file("OUT.PS") + kDrawAndClose;
    const RunResult result = run_in(cwd.path(), {"--trace", "t.jsonl", "-"}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ends_with(read_file(cwd / "OUT.PS"), kJobEnd));
    // The same numbers as in the traces made with an empty home directory, so the bundled file
    // leaves the printable area unchanged.
    EXPECT_TRUE(contains(read_file(cwd / "t.jsonl"), "\"int_out\":[2399,3149,"));
}

TEST(ZokpsBundle, DemoImageIsWhatItsGeneratorWrites) {
    TempDir out;
    // The generator is run afresh into a temporary directory, so the copy kept in the source tree
    // is only read.
    const std::string command = "'" + (kSourceDir / "examples" / "make-demo-image").string() + "' '" +
                                (out / "ZOKLOGO.IMG").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string image = read_file(out / "ZOKLOGO.IMG");
    EXPECT_EQ(image, read_file(kSourceDir / "examples" / "ZOKLOGO.IMG"));
    // Header: version 1, 8 header words, 1 plane, pattern length 1, square
    // pixels, 64 pixels by 64 lines.
    ASSERT_GE(image.size(), 16u);
    // The escapes are octal, so \10 is 8 and \100 is 64. The length must be given because the
    // literal contains zero bytes, and without it the string would end at the first one.
    EXPECT_EQ(image.substr(0, 16), std::string("\0\1\0\10\0\1\0\1\0\1\0\1\0\100\0\100", 16));
}

}  // namespace
}  // namespace zok::host
