// A metafile dumped as a call script.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/script/call_script.h"
#include "host/script/call_script_writer.h"
#include "tests/support/metafile_fixtures.h"

namespace zok::host {
namespace {

using test::calls_of;
using test::kArea;
using test::MetafileBuilder;
using test::MetafileHeaderWords;
using test::normalised_1000;
using test::parse;
using test::script_call;
using test::w;

// Checks the text form of a metafile at two levels. Single calls are written as script lines and
// parsed back, and a complete metafile is built in memory, parsed, mapped to calls, dumped and
// parsed as a script. In both tests the calls that come back are compared with the calls that went
// in, after their line numbers are made equal. The second test also looks for exact pieces of the
// dump, so the comments that name the source records are held to their wording.
struct LineCase {
    const char* name;
    ScriptCall call;
    const char* line;
};

// Opcodes 5 and 11 are marked as having a sub-function even when it is 0, other opcodes only when
// it is not 0: (6, 0) has none, (200, 3) has one.
ScriptCall call_with(int opcode, int sub, std::vector<int16_t> pts, std::vector<int16_t> ints) {
    ScriptCall call;
    call.opcode = static_cast<int16_t>(opcode);
    call.sub = static_cast<int16_t>(sub);
    call.has_sub = opcode == 5 || opcode == 11 || sub != 0;
    call.pts = std::move(pts);
    call.ints = std::move(ints);
    return call;
}

TEST(MetafileDump, CallsReadAsCallScriptLines) {
    ScriptCall counted = call_with(6, 0, w({1, 2}), {});
    counted.ctl = {{1, 600}, {3, -1}};
    // In a text call, words that are characters gather into quoted strings and the others break
    // the run: 'a', 7, 'b', 300 gives str "a" ints 7 str "b" ints 300. For gdp.10 the two leading
    // flags stay numbers, and for opcode 112 even 65 and 66 do.
    const LineCase cases[] = {
        {"points", call_with(6, 0, w({100, 200, -400, 200}), {}), "polyline pts 100 200 -400 200"},
        {"an escape", call_with(5, 20, {}, {}), "escape.20"},
        {"numbers", call_with(15, 0, {}, w({2})), "set_polyline_line_type ints 2"},
        {"text with quotes and a backslash", call_with(8, 0, w({10, 20}), w({'a', '"', '\\', '#', 'b'})),
         "text pts 10 20 str \"a\\\"\\\\#b\""},
        {"text with a word that is no character", call_with(8, 0, w({1, 1}), w({'a', 7, 'b', 300})),
         "text pts 1 1 str \"a\" ints 7 str \"b\" ints 300"},
        {"justified text: flags, then characters", call_with(11, 10, w({1, 2, 3, 0}), w({1, 0, 'H', 'i'})),
         "gdp.10 pts 1 2 3 0 ints 1 0 str \"Hi\""},
        {"characters of a call without text stay numbers", call_with(112, 0, {}, w({65, 66})),
         "set_user_defined_fill_pattern ints 65 66"},
        {"an operation without a name", call_with(200, 3, {}, w({-1})), "200.3 ints -1"},
        {"counts through ctl", counted, "polyline pts 1 2 ctl 1=600 ctl 3=-1"},
        {"the open: its job file as a string", metafile_open_call({}, "a.ps"),
         "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"a.ps\""},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(call_script_line(c.call), c.line) << c.name;
        ScriptCall read_back = script_call(c.line);
        // The parsed call has a line number of its own, so it is overwritten and the comparison
        // covers only the content of the call.
        read_back.line = c.call.line;
        EXPECT_EQ(read_back, c.call) << c.name << ": the line reads back as the call";
    }
}

// A file with a bit of everything the dump must carry over.
MetafileBuilder varied_file() {
    MetafileHeaderWords header = normalised_1000();
    header.page[0] = 1000;   // a custom page: the open carries words 101 and 102
    header.page[1] = 1500;
    MetafileBuilder b;
    b.header(header);
    b.record(Escape::set_copies, {}, {2});
    b.record(Op::polyline, {100, 100, 900, 900}, {});
    // This escape is left out of the calls but still counts as record 3, so the text behind it is
    // record 4 and the circle record 5.
    b.record(5, 99, {}, {});
    b.record(Op::text, {10, 990}, {'s', 'a', 'y', ' ', '"', 'h', 'i', '"'});
    b.record(Primitive::circle, {500, 500, 0, 0, 100, 0}, {});
    b.record(Escape::rotated_bit_image, {0, 1000, 1000, 0}, {1, 0, 0, 1, 1, 900, 0, 0, 'P', '.', 'I', 'M', 'G'});
    // 520 points make 1040 coordinates, which must all survive the dump and the parse.
    std::vector<int> many(2 * 520, 400);
    b.record(Op::polymarker, many, {});
    b.record(Op::set_character_height, {0, 25}, {});
    return b;
}

TEST(MetafileDump, TheDumpReadsBackAsTheCallsItShows) {
    const MetafileParse parsed = parse(varied_file().end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const std::vector<ScriptItem> items = metafile_to_calls(parsed.metafile, metafile_open_call(parsed.metafile.header, "v.ps"),
                                                            kArea, FitMode::keep_proportions);
    const std::string dump = dump_as_call_script(parsed.metafile, "v.zmf", items);
    const ParseResult back = parse_call_script(dump, "dump.zcs");
    ASSERT_TRUE(back.ok()) << back.errors.front().message() << "\n" << dump;
    std::vector<ScriptCall> expected = calls_of(items), got = calls_of(back.items);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size()) << dump;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Calls from the metafile are numbered by record, those from the dump by text line.
        got[i].line = expected[i].line;
        EXPECT_EQ(got[i], expected[i]) << "call " << i << "\n" << dump;
    }
    EXPECT_NE(dump.find("# record 3 (escape 99) not played: it belongs to the recording\n"), std::string::npos) << dump;
    // The circle shows the mapping with factor 2 and y turned over: its centre (500, 500) becomes
    // (1000, 2500 - 1000 = 1500), the unused pair (0, 0) becomes (0, 2500), and the radius 100 is
    // only scaled, to 200.
    EXPECT_NE(dump.find("gdp.4 pts 1000 1500 0 2500 200 0  # record 5\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("str \"say \\\"hi\\\"\"  # record 4\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("escape.20  # the player's own ending\nclose_workstation  # the player's own ending\n"),
              std::string::npos)
        << dump;
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the dump begins with this line.
    EXPECT_EQ(dump.rfind("# v.zmf as a call script: normalised coordinates (y up), window 0 0 1000 1000, page 1000 x "
                         "1500 tenths of a millimetre, 8 records.\n",
                         0),
              0u)
        << dump;
}

}  // namespace
}  // namespace zok::host
