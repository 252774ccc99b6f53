// The trace zokps writes: one JSON line per call.
#include <gtest/gtest.h>

#include <string>

#include "host/play/player.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

using test::contains;
using test::open_to_file;
using test::read_file;
using test::ChildResult;
using test::Scratch;

// Tail of the trace line for a successful open, closing brace included, so it can be appended
// straight after the handle. The answer begins 2399,3149, the largest x and y of a printable area
// of 2400 by 3150 units.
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
    const ChildResult result = scratch.play(kTracedScript, {"--trace", "t.jsonl"});
    EXPECT_EQ(result.status, 1);
    // Comparing the whole of standard error also proves that no trace line leaked into it.
    EXPECT_EQ(result.err, "s.zcs:9: open workstation failed: cannot create NODIR\\X.PS: No such file or directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(scratch / "t.jsonl"), kExpectedTrace);
}

TEST(ZokpsTrace, DashWritesTheTraceToStandardError) {
    Scratch scratch;
    const ChildResult result = scratch.play(kTracedScript, {"--trace=-"});
    EXPECT_EQ(result.status, 1);
    // The error message shares this stream, so equality cannot hold; the trace must still appear
    // as one unbroken block.
    EXPECT_TRUE(contains(result.err, kExpectedTrace)) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(ZokpsTrace, LineFormPrintsSignedWordsAndEmptyArrays) {
    struct Case {
        CallOutcome outcome;
        const char* line;
    };
    // The initialisers run in the order of the printed keys. The second row uses both 16-bit
    // extremes, so -32768 printed unsigned would fail.
    const Case cases[] = {
        {{1, 0, 0, 0, 0, {}, {}}, R"({"line":1,"opcode":0,"sub":0,"return":0,"handle":0,"int_out":[],"pts_out":[]})"},
        {{12, -32768, -1, 32767, 1, {-1, 65, 0}, {7, -7}},
         R"({"line":12,"opcode":-32768,"sub":-1,"return":32767,"handle":1,"int_out":[-1,65,0],"pts_out":[7,-7]})"},
    };
    // The expected text has no newline, so trace_line must not add one.
    for (const Case& c : cases) EXPECT_EQ(trace_line(c.outcome), c.line);
}

}  // namespace
}  // namespace zok::host
