// The built-in demo.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "host/bundle.h"
#include "host/script/call_script.h"
#include "host/script/operation_names.h"
#include "host/render/render.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::count_of;
using test::ghostscript_installed;
using test::is_whole_job;
using test::pdf_page_count;
using test::read_file;
using test::run_zokps;
using test::RunOptions;
using test::ChildResult;
using test::starts_with;
using test::TempDirectory;

// Runs the zokps program on its built-in demo in temporary directories and checks the exit status,
// the messages and the files it leaves behind. What is expected depends on Ghostscript: without it
// the run still succeeds and writes demo.ps, but names the missing package instead of writing
// demo.pdf. Two tests read the script itself: one compares the bundled copy with the example in
// the source tree, the other parses the example into sets of opcodes, sub-opcodes and first
// integers and looks up in them what the demo has to show.
const fs::path kSourceDir = ZOK_SOURCE_DIR;
const fs::path kBuildBundle = fs::path(ZOK_BINARY_DIR) / "bundle";

TEST(ZokpsDemo, PlaysWithoutErrorsAndRendersTwoPages) {
    TempDirectory cwd;
    const ChildResult result = run_zokps(cwd.path(), {"--demo", "--trace", "t.jsonl"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string job = read_file(cwd / "demo.ps");
    EXPECT_TRUE(is_whole_job(job));
    const std::string trace = read_file(cwd / "t.jsonl");
    // If the trace holds no newline, find returns npos and substr takes the whole text, so an
    // empty trace fails in the expectation below instead of throwing.
    const std::string first_call = trace.substr(0, trace.find('\n'));
    EXPECT_TRUE(contains(first_call, "\"opcode\":1,\"sub\":0,\"return\":1,\"handle\":1,")) << first_call;
    // A record broken over two lines, or a last record without its newline, makes the two counts
    // differ.
    EXPECT_EQ(count_of(trace, "\n"), count_of(trace, "{\"line\":")) << "one line per call";
    // The job and the trace are checked before this point because they must be right with or
    // without Ghostscript; only the PDF depends on it.
    if (!ghostscript_installed()) {
        EXPECT_TRUE(contains(result.err, "install the Debian package \"ghostscript\"")) << result.err;
        EXPECT_FALSE(fs::exists(cwd / "demo.pdf"));
        GTEST_SKIP() << "Ghostscript is not installed: demo.pdf not checked";
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(pdf_page_count(cwd / "demo.pdf"), 2);
}

TEST(ZokpsDemo, WithoutGhostscriptWritesDemoPsAndSaysWhatIsMissing) {
    TempDirectory cwd, empty_path;
    RunOptions options;
    // A PATH that names only an empty directory hides an installed Ghostscript, so this case is
    // tested on machines that have it too.
    options.environment["PATH"] = empty_path.path().string();
    const ChildResult result = run_zokps(cwd.path(), {"--demo"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(is_whole_job(read_file(cwd / "demo.ps")));
    EXPECT_FALSE(fs::exists(cwd / "demo.pdf"));
    EXPECT_TRUE(contains(result.err, "demo.pdf not written")) << result.err;
    EXPECT_TRUE(contains(result.err, "\"ghostscript\"")) << result.err;
}

TEST(ZokpsDemo, PngRendersOneFilePerPage) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    TempDirectory cwd;
    const ChildResult result = run_zokps(cwd.path(), {"--demo", "--png", "page.png"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The hex escape ends at the P, which is no hex digit: the literal is the byte 0x89 followed
    // by the letters PNG, the start of every PNG file.
    for (int page : {1, 2}) EXPECT_TRUE(starts_with(read_file(cwd / png_page_file("page.png", page)), "\x89PNG"));
    EXPECT_FALSE(fs::exists(cwd / "page-3.png"));
    EXPECT_FALSE(fs::exists(cwd / "demo.pdf")) << "an explicit rendering replaces the demo's PDF";
}

TEST(ZokpsDemo, BuiltInDemoIsTheShippedExampleFile) {
    EXPECT_EQ(read_file(kBuildBundle / kDemoDirectoryName / kDemoScriptName),
              read_file(kSourceDir / "examples" / "demo.zcs"));
    TempDirectory builtin, example;
    RunOptions without_ghostscript;
    without_ghostscript.environment["PATH"] = "";
    const ChildResult built_in = run_zokps(builtin.path(), {"--demo"}, without_ghostscript);
    EXPECT_EQ(built_in.status, 0) << built_in.err;
    // Here PATH is left alone, so an installed Ghostscript can be found, and demo.pdf must still
    // not appear.
    const ChildResult from_file = run_zokps(example.path(), {(kSourceDir / "examples" / "demo.zcs").string()});
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.err, "");
    EXPECT_EQ(read_file(example / "demo.ps"), read_file(builtin / "demo.ps"));
    EXPECT_FALSE(fs::exists(example / "demo.pdf")) << "a script given by name renders only when asked";
}

// What the demo must show: every operation name, every escape and primitive,
// and the ranges of the attributes.
TEST(ZokpsDemo, ScriptUsesEveryCapability) {
    const ParseResult parsed = read_call_script_file((kSourceDir / "examples" / "demo.zcs").string());
    // An assertion, because the items of a failed parse would make every lookup below report a
    // misleading gap.
    ASSERT_TRUE(parsed.ok());
    std::set<int> opcodes;
    std::set<std::pair<int, int>> subs;          // (opcode, sub)
    std::set<std::pair<int, int>> first_words;   // (opcode, int_in[0])
    for (const ScriptItem& item : parsed.items) {
        const ScriptCall* call = std::get_if<ScriptCall>(&item);
        if (call == nullptr) continue;
        opcodes.insert(call->opcode);
        subs.insert({call->opcode, call->sub});
        // A call without integers has no element 0 to read, so it counts in the other two sets
        // only.
        if (!call->ints.empty()) first_words.insert({call->opcode, call->ints[0]});
    }
    // The check runs from the table to the script: a name added to operation_names() fails here
    // until the demo uses its opcode.
    for (const OperationName& operation : operation_names())
        EXPECT_TRUE(opcodes.count(operation.opcode)) << operation.name;
    for (int escape : {20, 21, 23, 24, 25, 26, 27, 28, 29, 30, 31, 101}) EXPECT_TRUE(subs.count({5, escape})) << escape;
    for (int primitive = 1; primitive <= 11; ++primitive) EXPECT_TRUE(subs.count({11, primitive})) << primitive;
    struct Range {
        int opcode;
        int low, high;
        const char* what;
    };
    const Range ranges[] = {{15, 1, 7, "line types"},        {18, 1, 6, "marker types"},
                            {23, 0, 4, "fill interiors"},    {24, 1, 24, "fill styles"},
                            {39, 0, 2, "horizontal alignments"}, {21, 1, 2, "fonts"}};
    // Both ends belong to the range: {39, 0, 2} looks up (39, 0), (39, 1) and (39, 2), and a gap
    // is reported as "horizontal alignments 1".
    for (const Range& r : ranges)
        for (int v = r.low; v <= r.high; ++v) EXPECT_TRUE(first_words.count({r.opcode, v})) << r.what << " " << v;
    for (int face : {14, 128, 29}) EXPECT_TRUE(first_words.count({21, face})) << "font " << face;
    for (int effect : {0, 1, 2, 4, 5, 8}) EXPECT_TRUE(first_words.count({106, effect})) << "effect " << effect;
    for (int begin_style : {0, 1, 2}) EXPECT_TRUE(first_words.count({108, begin_style})) << "end style " << begin_style;
}

}  // namespace
}  // namespace zok::host
