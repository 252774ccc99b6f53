// The calls that play a metafile: the open the player makes, the records it
// skips, the page end and close it adds, landscape.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/script/call_script.h"
#include "host/play/player.h"
#include "tests/support/metafile_fixtures.h"
#include "tests/support/words.h"

namespace zok::host {
namespace {

using test::calls_of;
using test::kArea;
using test::MetafileBuilder;
using test::open_call;
using test::parse;
using test::raster_1000;
using test::script_calls;
using test::w;
using test::with_window;
using test::words_of;

// Builds the integer words expected of the player's open: the fixed first words, then the page
// word at index 11, then the output name with one character per word. The page word is an int so
// that values such as 0xFF00 can be written as they are.
std::vector<int16_t> open_words(int word11, std::string_view name) {
    std::vector<int16_t> words(std::begin(kPlayedOpenFirstWords), std::end(kPlayedOpenFirstWords));
    // The cast keeps the bit pattern: 0xFF00 becomes -256, whose high byte still reads as 0xFF.
    words.push_back(static_cast<int16_t>(word11));
    for (int16_t c : words_of<int16_t>(name)) words.push_back(c);
    return words;
}

// One header is changed step by step, so each expectation depends on the page sizes set above it.
// Sizes are in tenths of a millimetre, and the high byte of the page word is the entry in the page
// list: 21 is 0x15, 41 is 0x29.
TEST(MetafilePlaying, TheOpenAsksForThePageOfTheHeaderAndSendsTheJobToTheFile) {
    MetafileHeader header;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x0000, "DRAW.PS")) << "no page: the default";
    header.page_width = 2159;   // 8.5 × 11 inches
    header.page_height = 2794;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x0000, "DRAW.PS")) << "letter: entry 0";
    // The match has to allow a small difference: a recording made with entry 21 writes 2101 ×
    // 2969, and both sizes must lead to the same entry.
    header.page_width = 2100;   // 210 × 297 millimetres
    header.page_height = 2970;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x1500, "DRAW.PS")) << "entry 21";
    header.page_width = 2794;   // 11 × 17 inches
    header.page_height = 4318;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x2900, "DRAW.PS")) << "entry 41";
    // The height is still 4318 here, so this is a header with one side given and the other zero.
    header.page_width = 0;      // half a page size is no page size
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x0000, "DRAW.PS"));

    header.page_width = 1000;   // 100 × 150 millimetres: no listed page
    header.page_height = 1500;
    const ScriptCall custom = metafile_open_call(header, "DRAW.PS");
    // The size is fixed because the two page words must stand at indexes 101 and 102, whatever the
    // length of the name.
    ASSERT_EQ(custom.ints.size(), 103u);
    std::vector<int16_t> expected = open_words(0xFF00, "DRAW.PS");
    // Zeros fill the gap between the end of the name and word 101.
    expected.resize(101, 0);
    // 100 mm is 3.937 inches and 150 mm is 5.906, so the hundredths are rounded to the nearest:
    // 394 and 591.
    expected.push_back(394);   // hundredths of an inch
    expected.push_back(591);
    EXPECT_EQ(custom.ints, expected);
    EXPECT_EQ(custom.opcode, 1);
    EXPECT_EQ(custom.line, 0);
    EXPECT_TRUE(custom.pts.empty());
}

// What identifies a played call in these tests. The line is the number of the record the call came
// from, with 0 for the player's open.
struct PlayedCall {
    int line;
    int opcode;
    int sub;
};

// Drops the points and words, so that an expected sequence can be written as a short table of
// numbers.
std::vector<PlayedCall> played(const std::vector<ScriptItem>& items) {
    std::vector<PlayedCall> out;
    for (const ScriptCall& call : calls_of(items)) out.push_back({call.line, call.opcode, call.sub});
    return out;
}

// Comparing two vectors of calls needs this operator. It stands in the namespace of the type,
// where argument-dependent lookup finds it.
bool operator==(const PlayedCall& a, const PlayedCall& b) {
    return a.line == b.line && a.opcode == b.opcode && a.sub == b.sub;
}
// Lets a failed comparison print the calls readably; without it the test library would print their
// raw bytes.
std::ostream& operator<<(std::ostream& out, const PlayedCall& c) {
    return out << "{" << c.line << ", " << c.opcode << "." << c.sub << "}";
}

// Nine records go in and five come out, between the open at the front and the page end and close
// behind. The numbers missing from the expected list, 2, 3, 6 and 7, are the skipped records.
TEST(MetafilePlaying, RecordsOfTheRecordingAreSkippedAndThePlayerEndsThePageAndCloses) {
    MetafileBuilder b;
    b.header(raster_1000());
    b.record(Op::polyline, {1, 2, 3, 4}, {});          // 1 polyline
    b.record(5, 40, {}, {1});                  // 2 an escape of the recording
    b.record(Op::open_workstation, {}, {1, 1, 1});             // 3 open workstation
    b.record(Escape::rotated_bit_image, {1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 'A'});   // 4 turned bit image: played
    b.record(Escape::set_scale_choice, {}, {50, 0});              // 5 the last device escape: played
    // This close is not the last record, so it is dropped and playing goes on with the records
    // behind it.
    b.record(Op::close_workstation, {}, {});                    // 6 a close in the middle
    b.record(5, 32, {}, {});                   // 7 the first escape of the recording
    b.record(5, -3, {}, {});                   // 8 below the escapes of the table: passed on
    b.record(Op::text, {5, 5}, {'h', 'i'});        // 9 text
    const MetafileParse parsed = parse(b.end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const std::vector<ScriptItem> items = metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions);
    // The two ending calls carry number 10, one past the last record, and the skipped records
    // leave gaps instead of shifting the later numbers.
    const std::vector<PlayedCall> expected = {{0, 1, 0},  {1, 6, 0},   {4, 5, 101}, {5, 5, 31}, {8, 5, -3},
                                              {9, 8, 0},  {10, 5, 20}, {10, 2, 0}};
    EXPECT_EQ(played(items), expected);
    EXPECT_EQ(calls_of(items)[0], open_call()) << "the open is played as given";
    // Index 5 counts played calls, not records: the text is record 9 but the sixth call.
    EXPECT_EQ(calls_of(items)[5].ints, w({'h', 'i'}));
}

// A close that is the last record is played under its own number, 2, and then neither escape 20
// nor a second close is added.
TEST(MetafilePlaying, AFileThatClosesItselfGetsNoPageEndOfThePlayer) {
    MetafileBuilder b;
    b.header(raster_1000()).record(Op::polyline, {1, 2, 3, 4}, {}).record(Op::close_workstation, {}, {});
    const MetafileParse parsed = parse(b.end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const std::vector<PlayedCall> expected = {{0, 1, 0}, {1, 6, 0}, {2, 2, 0}};
    EXPECT_EQ(played(metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions)), expected);

    // With no record at all there is no close to rely on, so the ending is added, numbered 1 as
    // the place behind zero records.
    const MetafileParse empty = parse(MetafileBuilder().header({}).end_mark());
    const std::vector<PlayedCall> ending = {{0, 1, 0}, {1, 5, 20}, {1, 2, 0}};
    EXPECT_EQ(played(metafile_to_calls(empty.metafile, open_call(), kArea, FitMode::keep_proportions)), ending);
}

// A call line has a fixed capacity for its arrays. When a record counts more, the arrays are cut
// to kScriptArrayWords and the recorded counts go into ctl, entry 1 for points and entry 3 for
// integer words.
TEST(MetafilePlaying, CountsBeyondWhatALineMaySupplyArePassedOnThroughCtl) {
    std::vector<int> pts(2 * 600, 7), ints(1100, 'x');
    const MetafileParse parsed = parse(MetafileBuilder().header({.coordinates = 2}).record(Op::polyline, pts, ints).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    // Index 0 is the open, so the first record's call is at index 1.
    const ScriptCall call = calls_of(metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions))[1];
    EXPECT_EQ(call.pts.size(), kScriptArrayWords);
    EXPECT_EQ(call.ints.size(), kScriptArrayWords);
    const std::vector<std::pair<int, int16_t>> ctl = {{1, 600}, {3, 1100}};
    EXPECT_EQ(call.ctl, ctl);

    // 200 points are 400 words, which fit the line, so the array is whole and no ctl entry is
    // needed.
    std::vector<int> capacity(2 * 200, 7);
    const MetafileParse within = parse(MetafileBuilder().header({.coordinates = 2}).record(Op::polyline, capacity, {}).end_mark());
    const ScriptCall passed = calls_of(metafile_to_calls(within.metafile, open_call(), kArea, FitMode::keep_proportions))[1];
    EXPECT_EQ(passed.pts.size(), 400u) << "200 points, above the driver's 128, passed on as recorded";
    EXPECT_TRUE(passed.ctl.empty());
}

// The calls are script text, one call per line, as they would follow the open.
struct LandscapeCase {
    const char* name;
    const char* calls;
    bool landscape;
};

TEST(MetafilePlaying, LandscapeIsWhatTheJobSettingsBeforeThePageSay) {
    // The last escape 27 before the page starts decides, and a nonzero word means landscape. Job
    // settings and font loading do not start the page; setting a line type or making an inquiry
    // does. An escape without a word takes the one left by the call before it: 3 behind "escape.28
    // ints 3", 0 behind "escape.28 ints 0".
    const LandscapeCase cases[] = {
        {"no escape 27", "polyline pts 1 2 3 4\n", false},
        {"escape 27 first", "escape.27 ints 1\npolyline pts 1 2 3 4\n", true},
        {"escape 27 with 0", "escape.27 ints 0\npolyline pts 1 2 3 4\n", false},
        {"behind other job settings", "escape.28 ints 2\nload_fonts\nescape.26 ints 128 50 0 0 0\nescape.29 ints 1\n"
                                      "escape.31 ints 50 0\nescape.27 ints 5\n", true},
        {"taken back before the page", "escape.27 ints 1\nescape.27 ints 0\npolyline pts 1 2 3 4\n", false},
        {"too late: the page has started", "set_polyline_line_type ints 2\nescape.27 ints 1\n", false},
        {"too late behind an inquiry", "extended_inquire ints 0\nescape.27 ints 1\n", false},
        {"no word: the word an earlier call left", "escape.28 ints 3\nescape.27\n", true},
        {"no word behind a 0", "escape.28 ints 0\nescape.27\n", false},
        {"no word at all: the open's word 0", "escape.27\n", true},
        {"a count of 0 hides the word", "escape.27 ints 1 ctl 3=0\n", true},
        {"the sub-function by ctl", "escape.26 ints 1 ctl 5=27\n", true},
    };
    // With no other call in front, this word is what a bare escape 27 finds, which makes that case
    // landscape.
    const ScriptCall open = open_call();   // word 0 is 1
    for (const LandscapeCase& c : cases) EXPECT_EQ(starts_in_landscape(open, script_calls(c.calls)), c.landscape) << c.name;
    // Landscape swaps the two sides of the area and leaves their values alone.
    EXPECT_EQ(page_area({2399, 3149}, true), (PrintableArea{3149, 2399}));
    EXPECT_EQ(page_area({2399, 3149}, false), (PrintableArea{2399, 3149}));
}

TEST(MetafilePlaying, ALandscapeFileIsMappedOntoTheTurnedArea) {
    // A raster window of 3000 × 2000: the turned area exactly, half of the
    // upright one across.
    MetafileBuilder b;
    b.header(with_window(2, {0, 2000, 3000, 0}));
    b.record(Escape::set_landscape, {}, {1}).record(Op::polyline, {3000, 2000, 1500, 1000}, {});
    const MetafileParse turned = parse(b.end_mark());
    ASSERT_TRUE(turned.ok()) << turned.error->message();
    // The window and the turned area have the same size, so the points come through unchanged. The
    // call is at index 2, behind the open and the landscape escape.
    EXPECT_EQ(calls_of(metafile_to_calls(turned.metafile, open_call(), kArea, FitMode::keep_proportions))[2].pts,
              w({3000, 2000, 1500, 1000}));

    MetafileBuilder upright;
    upright.header(with_window(2, {0, 2000, 3000, 0})).record(Op::polyline, {3000, 2000, 1500, 1000}, {});
    const MetafileParse plain = parse(upright.end_mark());
    // The upright area is 2000 × 3000, so the scale is 2/3 and the drawing is 1333 high with a
    // margin of 833 above it. That puts y 2000 at 1333 + 833 = 2166 and y 1000 at 667 + 833 =
    // 1500.
    EXPECT_EQ(calls_of(metafile_to_calls(plain.metafile, open_call(), kArea, FitMode::keep_proportions))[1].pts,
              w({2000, 2166, 1000, 1500}));
}

}  // namespace
}  // namespace zok::host
