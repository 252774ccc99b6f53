// The call script read as a stream: the first pass checks every line and
// spools the calls, the second plays them from the spool. What it must give
// is exactly what reading the whole text at once gives, from a file or a
// pipe, whatever the lengths of its lines and wherever the blocks it is read
// in happen to end; and the caller arrays it plays with, kept from call to
// call, must look fresh to every call.
#include "host/script/script_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/play/caller_arrays.h"
#include "host/play/player.h"
#include "tests/support/temp_directory.h"

namespace zok::host {

void PrintTo(const ScriptCall& call, std::ostream* out) {
    *out << "{line " << call.line << ", opcode " << call.opcode << "." << call.sub << ", " << call.ints.size()
         << " ints, " << call.pts.size() << " pts, " << call.ctl.size() << " ctl, mode " << call.mode << "}";
}

void PrintTo(const HomeDirective& home, std::ostream* out) {
    *out << "{line " << home.line << ", home '" << home.dos_path << "'}";
}

namespace {

namespace fs = std::filesystem;

// A fresh directory of the test's own, removed with what it holds.
class TempDir : public test::TempDirectory {
public:
    TempDir() : TempDirectory("script_stream_test") {}
};

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<ScriptItem> items_of(ScriptItemSource& source) {
    std::vector<ScriptItem> items;
    ScriptItemView item;
    while (source.next(item)) {
        if (item.call != nullptr) items.emplace_back(*item.call);
        if (item.home != nullptr) items.emplace_back(*item.home);
    }
    return items;
}

std::vector<std::string> messages(const std::vector<ScriptError>& errors) {
    std::vector<std::string> out;
    for (const ScriptError& error : errors) out.push_back(error.message());
    return out;
}

// The script through a file on disk.
CheckedScript read_through_file(const std::string& text, const std::string& label, const CheckOptions& options = {}) {
    TempDir dir;
    const fs::path path = dir / label;
    write_file(path, text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    CheckedScript script = CheckedScript::read(fd, label, options);
    ::close(fd);
    return script;
}

// The script through a pipe, as standard input brings it: written by another
// thread, so that a script longer than the pipe holds does not block.
CheckedScript read_through_pipe(const std::string& text, const std::string& label, const CheckOptions& options = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    CheckedScript script = CheckedScript::read(fds[0], label, options);
    writer.join();
    ::close(fds[0]);
    return script;
}

std::string many_lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// Scripts whose reading can go wrong in a stream: lines across the blocks
// the reader takes, a line longer than a block, line ends of both kinds, the
// last line without an end, every kind of item and section.
struct StreamCase {
    const char* name;
    std::string text;
};

std::vector<StreamCase> stream_cases() {
    const std::string polyline = "polyline pts 100 200 -300 400 0x10 0x7fff 'a' 65535\n";
    std::string long_str = "text pts 1 2 str \"";
    for (int i = 0; i < 1024; ++i) long_str += "\\x41";
    long_str += "\"\n";
    return {
        {"empty", ""},
        {"comments and blanks only", "# nothing\n\n   \t\n# more\n"},
        {"every kind of item",
         "home C:\\DRIVERS\n"
         "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"OUT.PS\"\n"
         "escape.20 ctl 3=5 ctl 1=2 mode 1\n"
         "-7.3 ctl 6=9\n"
         "home \"D:\\\\ELSE\"\n"
         "text pts 10 20 str \"Hi\\n\" ints 0\n"
         "close_workstation\n"},
        {"CR LF line ends and a last line without one", "polyline pts 1 2 3 4\r\nescape.20\r\nclose_workstation"},
        {"lines across many read blocks", many_lines(20000, polyline)},
        {"a line longer than a read block", long_str + "# " + std::string(600 * 1024, 'x') + "\n" + long_str},
        {"arrays filled to their last word", "polyline pts" + many_lines(1024, " 7") + "\n" + "escape.1 ints" +
                                                  many_lines(1024, " -1") + "\n"},
    };
}

TEST(ScriptStream, GivesTheItemsOfTheWholeTextFromAFileAndFromAPipe) {
    for (const StreamCase& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        const ParseResult whole = parse_call_script(c.text, "s.zcs");
        ASSERT_TRUE(whole.ok()) << whole.errors.front().message();
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(pipe ? "pipe" : "file");
            CheckedScript script = pipe ? read_through_pipe(c.text, "s.zcs") : read_through_file(c.text, "s.zcs");
            ASSERT_TRUE(script.ok()) << script.errors().front().message();
            EXPECT_EQ(items_of(script), whole.items);
            // The second pass may be made again: the spool reads from the start.
            script.rewind();
            EXPECT_EQ(items_of(script), whole.items);
        }
    }
}

// Every fault is found in the first pass, as the whole-text reader finds it,
// and a script with any fault gives no item at all: a fault on the last line
// (or the twentieth) still means no call.
TEST(ScriptStream, ReportsEveryFaultOfTheWholeTextAndGivesNoItem) {
    const std::string good = many_lines(5000, "polyline pts 1 2 3 4\n");
    const StreamCase cases[] = {
        {"fault on the last line, after many good ones", good + "polyline pts 1 2 3\n"},
        {"fault on a last line without a line end", good + "bogus_name"},
        {"faults on several lines", "polyline pts 1\n" + good + "text str \"open\n\nescape.x\n"},
        {"more faults than are reported", many_lines(30, "pts 1 2\n") + good},
        {"fault in a CR LF script", "escape.20\r\n70000\r\n"},
        {"fault beyond a line longer than a read block", "# " + std::string(300 * 1024, 'y') + "\n" + good +
                                                             "ints 1\n"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult whole = parse_call_script(c.text, "s.zcs");
        ASSERT_FALSE(whole.ok());
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(pipe ? "pipe" : "file");
            CheckedScript script = pipe ? read_through_pipe(c.text, "s.zcs") : read_through_file(c.text, "s.zcs");
            EXPECT_EQ(messages(script.errors()), messages(whole.errors));
            EXPECT_EQ(script.calls(), 0u);
            ScriptItemView item;
            EXPECT_FALSE(script.next(item));
        }
    }
}

// ---- The check in blocks -------------------------------------------------------

// Small blocks, so that a script of a few hundred lines spans many of them,
// on one thread and on several: what the check finds is what the whole-text
// reader finds, whichever thread checked which block and in whatever order
// they finished.
std::vector<CheckOptions> block_checks() {
    return {{1, 4096}, {4, 4096}, {8, 512}, {3, 100}, {}};
}

std::string check_label(const CheckOptions& options) {
    return std::to_string(options.threads) + " threads, blocks of " + std::to_string(options.block_bytes);
}

TEST(ScriptBlocks, AScriptOfManyBlocksSpoolsTheSameItemsOnAnyNumberOfThreads) {
    std::string mixed;
    for (int i = 0; i < 600; ++i) {
        mixed += "polyline pts " + std::to_string(i) + " 2 3 " + std::to_string(-i) + "\n";
        if (i % 7 == 0) mixed += "# a comment\n\n";
        if (i % 50 == 0) mixed += "home \"C:\\\\D" + std::to_string(i) + "\"\r\n";
        if (i % 97 == 0) mixed += "escape.20 ctl 3=" + std::to_string(i) + " mode 1\r\n";
    }
    std::vector<StreamCase> cases = stream_cases();
    cases.push_back({"items of every kind over many blocks", mixed});
    cases.push_back({"the last line without its LF", mixed + "close_workstation"});
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult whole = parse_call_script(c.text, "s.zcs");
        ASSERT_TRUE(whole.ok());
        std::size_t calls = 0;
        for (const ScriptItem& item : whole.items) calls += std::holds_alternative<ScriptCall>(item) ? 1 : 0;
        for (const CheckOptions& options : block_checks()) {
            SCOPED_TRACE(check_label(options));
            for (bool pipe : {false, true}) {
                SCOPED_TRACE(pipe ? "pipe" : "file");
                CheckedScript script =
                    pipe ? read_through_pipe(c.text, "s.zcs", options) : read_through_file(c.text, "s.zcs", options);
                ASSERT_TRUE(script.ok()) << script.errors().front().message();
                EXPECT_EQ(script.calls(), calls);
                // The items carry the lines they stand on in the whole text.
                EXPECT_EQ(items_of(script), whole.items);
                script.rewind();
                EXPECT_EQ(items_of(script), whole.items);
            }
        }
    }
}

TEST(ScriptBlocks, FaultsAreReportedInTheOrderOfTheTextWhicheverBlockHoldsThem) {
    std::string good;
    for (int i = 0; i < 400; ++i) good += "polyline pts 1 2 3 " + std::to_string(i) + "\n";
    std::string scattered;
    for (int i = 0; i < 40; ++i) scattered += good.substr(0, 2000) + "polyline pts " + std::to_string(i) + "\n";
    const std::string too_long = "# " + std::string(kLongestScriptLine, 'z') + "\n";
    const StreamCase cases[] = {
        {"a fault in the first block and one in the last", "ints 1\n" + good + "polyline pts 1 2 3\n"},
        {"a fault in the last block only", good + good + "bogus_name\n"},
        {"more faults than are reported, over many blocks", scattered},
        {"twenty faults in early blocks, more in late ones",
         many_lines(20, good.substr(0, 5000) + "70000\n") + good + "escape.x\n"},
        {"a line too long in a middle block ends the check", "ints 1\n" + good + too_long + "ints 2\n" + good},
        {"faults before a script that goes on past a line too long", good + "pts 1\n" + too_long + good + "x y\n"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult whole = parse_call_script(c.text, "s.zcs");
        ASSERT_FALSE(whole.ok());
        for (const CheckOptions& options : block_checks()) {
            SCOPED_TRACE(check_label(options));
            CheckedScript script = read_through_file(c.text, "s.zcs", options);
            EXPECT_EQ(messages(script.errors()), messages(whole.errors));
            EXPECT_EQ(script.calls(), 0u);
            ScriptItemView item;
            EXPECT_FALSE(script.next(item));
        }
    }
}

TEST(ScriptStream, AFileThatCannotBeReadIsOneFaultWithoutALine) {
    TempDir dir;
    const CheckedScript missing = CheckedScript::read_path((dir / "missing.zcs").string(), "<stdin>");
    ASSERT_EQ(missing.errors().size(), 1u);
    EXPECT_EQ(missing.errors()[0].message(), (dir / "missing.zcs").string() +
                                                 ": error: cannot read: No such file or directory");
    const CheckedScript directory = CheckedScript::read_path(dir.path().string(), "<stdin>");
    ASSERT_EQ(directory.errors().size(), 1u);
    EXPECT_EQ(directory.errors()[0].message(), dir.path().string() + ": error: cannot read: Is a directory");
}

TEST(ScriptStream, ASpoolThatCannotBeMadeIsAFaultBeforeAnythingRuns) {
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", "/nonexistent/zokps-spool-dir", 1);
    const CheckedScript script = read_through_pipe("polyline pts 1 2 3 4\n", "<stdin>");
    if (saved != nullptr) {
        ::setenv("TMPDIR", before.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_EQ(script.errors().size(), 1u);
    EXPECT_EQ(script.errors()[0].message().rfind("<stdin>: error: cannot keep the script to play it: cannot create "
                                                 "a temporary file in /nonexistent/zokps-spool-dir",
                                                 0),
              0u)
        << script.errors()[0].message();
}

// ---- Plain numbers --------------------------------------------------------------

// Plain decimal values take a quicker road than the rest; every value of the
// range must come out as the word it stands for, wherever it sits on the
// line (with eight bytes or fewer behind it) and whatever ends it.
TEST(ScriptValues, EveryDecimalValueOfTheRangeReadsAsItsWord) {
    std::string text;
    std::vector<int16_t> expected;
    for (int v = -32768; v <= 65535; ++v) {
        const std::string value = std::to_string(v);
        switch (v & 3) {
            case 0: text += "8 ints " + value + "\n"; break;                 // at the end of the line
            case 1: text += "8 ints " + value + " 1 2 3 4 5 6 7\n"; break;   // many bytes behind it
            case 2: text += "8 ints " + value + "#c\n"; break;               // a comment right behind
            default: text += "8 ints\t" + value + "\t\r\n"; break;           // tabs and a CR LF
        }
        expected.push_back(static_cast<int16_t>(static_cast<uint16_t>(v)));
    }
    const ParseResult parsed = parse_call_script(text, "v.zcs");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front().message();
    ASSERT_EQ(parsed.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::get<ScriptCall>(parsed.items[i]).ints.front(), expected[i]) << "line " << i + 1;
}

TEST(ScriptValues, NumbersOffThePlainRoadAreReadOrRefusedAsBefore) {
    struct Case {
        const char* line;
        std::vector<int16_t> ints;   // when it reads
        const char* error;           // when it does not
    };
    const Case cases[] = {
        {"8 ints 0000001 -0 007", {1, 0, 7}, nullptr},
        {"8 ints 0x41 'A' -32768 65535", {0x41, 'A', -32768, -1}, nullptr},
        {"8 ints 1234567890123", {}, "v.zcs:1:8: error: value 1234567890123 out of range -32768..65535"},
        {"8 ints 65536", {}, "v.zcs:1:8: error: value 65536 out of range -32768..65535"},
        {"8 ints -32769", {}, "v.zcs:1:8: error: value -32769 out of range -32768..65535"},
        {"8 ints 12a", {}, "v.zcs:1:8: error: bad number '12a'"},
        {"8 ints 1-2", {}, "v.zcs:1:8: error: bad number '1-2'"},
        {"8 ints -0x10", {}, "v.zcs:1:8: error: negative hexadecimal number '-0x10'"},
        {"8 ints -", {}, "v.zcs:1:8: error: bad number '-'"},
        {"8 ints 5\"x\"", {}, "v.zcs:1:8: error: bad number '5\"x\"'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult parsed = parse_call_script(c.line, "v.zcs");
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed.ok()) << parsed.errors.front().message();
            EXPECT_EQ(std::get<ScriptCall>(parsed.items.front()).ints, c.ints);
        } else {
            ASSERT_EQ(parsed.errors.size(), 1u);
            EXPECT_EQ(parsed.errors.front().message(), c.error);
        }
    }
}

// ---- The caller arrays ---------------------------------------------------------

ScriptCall call_with(std::vector<int16_t> ints, std::vector<int16_t> pts) {
    ScriptCall call;
    call.opcode = 6;
    call.ints = std::move(ints);
    call.pts = std::move(pts);
    return call;
}

bool all_zero_from(const CallerArrays::Words& words, std::size_t from) {
    for (std::size_t i = from; i < words.size(); ++i)
        if (words[i] != 0) return false;
    return true;
}

// A call that supplies less than the one before it finds zeros beyond what
// it supplies, in every array, also where the driver wrote its answers; and
// the control words are set afresh.
TEST(CallerArrays, ACallFindsZerosBeyondWhatItsLineSupplies) {
    CallerArrays arrays;
    const ZokParamBlock& first = arrays.load(call_with(std::vector<int16_t>(1024, 7), std::vector<int16_t>(1024, 9)));
    // What a driver leaves behind: answers up to the counts it reports, and
    // a word of its room that it did not count.
    for (int i = 0; i < 45; ++i) first.int_out[i] = 5;
    for (int i = 0; i < 12; ++i) first.pts_out[i] = 6;
    first.control[4] = 45;
    first.control[2] = 6;
    first.control[6] = 3;
    const ZokParamBlock& block = arrays.load(call_with({1, 2}, {3, 4}));
    EXPECT_EQ(block.int_in[0], 1);
    EXPECT_EQ(block.int_in[1], 2);
    EXPECT_EQ(block.pts_in[1], 4);
    EXPECT_TRUE(all_zero_from(arrays.int_in(), 2));
    EXPECT_TRUE(all_zero_from(arrays.pts_in(), 2));
    EXPECT_TRUE(all_zero_from(arrays.all_int_out(), 0));
    EXPECT_TRUE(all_zero_from(arrays.all_pts_out(), 0));
    const std::vector<int16_t> control(arrays.control().begin(), arrays.control().begin() + 12);
    EXPECT_EQ(control, (std::vector<int16_t>{6, 1, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(all_zero_from(arrays.control(), 12));
}

TEST(CallerArrays, ControlOverridesComeAfterTheCountsAndLastOnlyForTheirCall) {
    CallerArrays arrays;
    ScriptCall overridden = call_with({1, 2, 3}, {});
    overridden.sub = 4;
    overridden.ctl = {{3, 100}, {6, -2}, {11, 9}};
    arrays.load(overridden);
    EXPECT_EQ(arrays.control()[3], 100);
    EXPECT_EQ(arrays.control()[5], 4);
    EXPECT_EQ(arrays.control()[6], -2);
    EXPECT_EQ(arrays.control()[11], 9);
    arrays.load(call_with({}, {}));
    const std::vector<int16_t> control(arrays.control().begin(), arrays.control().begin() + 12);
    EXPECT_EQ(control, (std::vector<int16_t>{6, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

// The same through the driver: a count larger than what a line supplies
// reads zeros, not what the longer call before it supplied.
TEST(CallerArrays, TheDriverReadsZerosBeyondASmallerCallsPoints) {
    TempDir dir;
    fs::create_directories(dir / "DRIVERS");
    HostSetup setup;
    setup.home_dir = (dir / "DRIVERS").string();
    auto trace_of = [&](const std::string& text) {
        std::string why;
        std::unique_ptr<Player> player = Player::create(setup, &why);
        EXPECT_NE(player, nullptr) << why;
        CheckedScript script = read_through_pipe(text, "p.zcs");
        EXPECT_TRUE(script.ok());
        std::ostringstream trace, report_text;
        Reporter reports(report_text);
        player->play(script, "p.zcs", &trace, reports);
        std::string last = trace.str();
        last.pop_back();
        return last.substr(last.rfind('\n') + 1);
    };
    // Character height reads the y of point 0; the later line counts a point
    // it does not supply, so the driver must see 0 0 there, as a line that
    // supplies 0 0 itself.
    const std::string stale = trace_of("set_character_height pts 0 100 5 5\nset_character_height ctl 1=2\n");
    const std::string fresh = trace_of("set_character_height pts 0 0 0 0\n");
    EXPECT_EQ(stale.substr(stale.find("\"return\"")), fresh.substr(fresh.find("\"return\"")));
    EXPECT_EQ(stale.find("100"), std::string::npos) << stale;
}

}  // namespace
}  // namespace zok::host
