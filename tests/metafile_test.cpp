// Recorded metafiles: the reader and its faults, the per-call roles of the
// points, the mapping onto the page, the calls that play a file, the dump as
// a call script, the writer, and whole jobs: a script and the metafile
// recorded from it give the same job byte for byte, through the player and
// through the built zokps.
#include "host/call_script_writer.h"
#include "host/metafile.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/call_script.h"
#include "host/player.h"
#include "host/render.h"
#include "tests/support/metafile_builder.h"

namespace zok::host {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so the function stands in front of the one below. A failed comparison then shows the
// script text of a call instead of its raw bytes. The line number is added because
// call_script_line leaves it out: two calls can print the same text and still differ in their
// line.
void PrintTo(const ScriptCall& call, std::ostream* out) { *out << call_script_line(call) << " (line " << call.line << ")"; }

namespace {

namespace fs = std::filesystem;
using test::MetafileBuilder;
using test::MetafileHeaderWords;

// read_metafile puts this name in front of its messages, so the expected texts further down begin
// with "t.zmf:@" and a byte offset.
constexpr std::string_view kFile = "t.zmf";
// The sides are chosen for easy sums. A square window of 1000 units fits with factor 2 (2000 /
// 1000 is smaller than 3000 / 1000), fills the width, and leaves 3000 − 2000 = 1000 units of
// height, half of them above the drawing.
constexpr PrintableArea kArea{2000, 3000};
// The default page less the default margins: what open workstation reports.
constexpr PrintableArea kLetterArea{2399, 3149};

// The cast wraps values outside the signed range as 16-bit words do, for example 0xFF00 to -256.
// Calling w({1, 2}) inside EXPECT_EQ also works where a bare braced list does not: the parentheses
// of the call keep its commas from splitting the macro's arguments.
std::vector<int16_t> w(std::initializer_list<int> values) {
    std::vector<int16_t> words;
    for (int v : values) words.push_back(static_cast<int16_t>(v));
    return words;
}

MetafileParse parse(const MetafileBuilder& b) { return read_metafile(b.bytes(), kFile); }

std::string error_of(const MetafileBuilder& b) {
    const MetafileParse parsed = parse(b);
    return parsed.ok() ? "(no error)" : parsed.error->message();
}

// Items must hold calls: std::get throws std::bad_variant_access on any other kind of item, which
// ends the test with that exception. Tests whose script may hold a home directive keep the items
// from script_items instead.
std::vector<ScriptCall> calls_of(const std::vector<ScriptItem>& items) {
    std::vector<ScriptCall> calls;
    for (const ScriptItem& item : items) calls.push_back(std::get<ScriptCall>(item));
    return calls;
}

// EXPECT_TRUE is used here because the ASSERT macros return without a value and so do not compile
// in a function that returns one. After a parse error the test therefore carries on with whatever
// items the parser gave.
std::vector<ScriptCall> script_calls(std::string_view text) {
    const ParseResult parsed = parse_call_script(text, "s.zcs");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors.front().message());
    return calls_of(parsed.items);
}

// at(0) throws when the line holds no call, so an empty or wrong line cannot turn into a default
// call that happens to pass.
ScriptCall script_call(std::string_view line) { return script_calls(line).at(0); }

// A raster file whose window (0..1000 both ways) lands on kArea at twice its
// size, 500 units down: position (x, y) becomes (2x, 2y + 500).
MetafileHeaderWords raster_1000() {
    MetafileHeaderWords h;
    h.coordinates = 2;
    // The window is stored as two corners, x and y of the first, then of the second. Here they are
    // (0, 1000) and (1000, 0): with y growing downward, the first is the lower left corner.
    // Position (100, 100) on kArea becomes x = 200 and y = 2 · 100 + 500 = 700.
    h.window[0] = 0;
    h.window[1] = 1000;
    h.window[2] = 1000;
    h.window[3] = 0;
    return h;
}

// The same window in normalised coordinates: y grows upward, so position
// (x, y) becomes (2x, 2500 − 2y).
MetafileHeaderWords normalised_1000() {
    MetafileHeaderWords h = raster_1000();
    h.coordinates = 0;
    // The lower left corner now has y = 0 and the upper right one y = 1000. Position (100, 100)
    // lands at x = 200 and y = 2500 − 200 = 2300, that is 200 units above the lower edge of the
    // drawing at 500 + 2000 = 2500.
    h.window[1] = 0;
    h.window[3] = 1000;
    return h;
}

// Used where the open is merely passed through. An empty header has no page size, so the call asks
// for the default page; the mapping tests give the area separately and do not depend on it.
ScriptCall open_call() { return metafile_open_call({}, "OUT.PS"); }

// ---- Reading ------------------------------------------------------------------

// A file written out byte by byte: a 14-word header, a polyline, an escape
// with one integer word, the end mark.
TEST(MetafileReading, HandMadeFileReadsAsItsBytesSay) {
    // Words are stored low byte first, so 0x9C 0xFF is 0xFF9C, or -100. The offsets checked below
    // follow from the sizes: the header takes 14 words or 28 bytes, the polyline 8 bytes of opcode
    // and counts plus 8 of points and so ends at 44, the escape 8 + 2 bytes and ends at 54.
    // Building the bytes by hand keeps this test independent of MetafileBuilder.
    const std::vector<uint8_t> bytes = {
        0xFF, 0xFF,   // file mark
        0x0E, 0x00,   // header length 14
        0x03, 0x00,   // version 3
        0x02, 0x00,   // raster coordinates
        0x0A, 0x00, 0x14, 0x00, 0xE8, 0x03, 0xD0, 0x07,   // extents 10 20 1000 2000
        0x6F, 0x08, 0xEA, 0x0A,                           // page 2159 x 2794
        0x00, 0x00, 0xD0, 0x07, 0xE8, 0x03, 0x00, 0x00,   // window 0 2000 1000 0
        0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,   // polyline, 2 points, 0 words, sub 0
        0x64, 0x00, 0xC8, 0x00, 0x9C, 0xFF, 0x2C, 0x01,   // (100, 200) (-100, 300)
        0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x1C, 0x00,   // escape, 0 points, 1 word, sub 28
        0x03, 0x00,                                       // copies 3
        0xFF, 0xFF,                                       // end mark
    };
    ASSERT_TRUE(is_metafile(bytes));
    const MetafileParse parsed = read_metafile(bytes, kFile);
    // GoogleTest evaluates the streamed text only when the check fails, so error is dereferenced
    // here only if there is one. The same holds for the errors.front() and messages.front() texts
    // in later tests.
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const MetafileHeader& h = parsed.metafile.header;
    EXPECT_EQ(h.header_words, 14);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.coordinates, Coordinates::raster);
    EXPECT_EQ(h.extents, (WordRectangle{10, 20, 1000, 2000}));
    EXPECT_EQ(h.page_width, 2159);
    EXPECT_EQ(h.page_height, 2794);
    EXPECT_EQ(h.window, (WordRectangle{0, 2000, 1000, 0}));
    ASSERT_EQ(parsed.metafile.records.size(), 2u);
    const MetafileRecord& line = parsed.metafile.records[0];
    EXPECT_EQ(line.number, 1);
    EXPECT_EQ(line.offset, 28u);
    EXPECT_EQ(line.opcode, 6);
    EXPECT_EQ(line.pts, w({100, 200, -100, 300}));
    EXPECT_TRUE(line.ints.empty());
    const MetafileRecord& copies = parsed.metafile.records[1];
    EXPECT_EQ(copies.number, 2);
    EXPECT_EQ(copies.offset, 44u);
    EXPECT_EQ(copies.opcode, 5);
    EXPECT_EQ(copies.sub, 28);
    EXPECT_EQ(copies.ints, w({3}));
    // end_offset is where the end mark itself stands, not the first byte behind it. end_number()
    // is one more than the count of records; metafile_to_calls gives this number to the calls with
    // which the player ends a file.
    EXPECT_EQ(parsed.metafile.end_offset, 54u);
    EXPECT_EQ(parsed.metafile.end_number(), 3);
}

TEST(MetafileReading, WordsThatAShortHeaderLacksCountAsZero) {
    // The fields are filled with values other than zero before the header is cut short, so a zero
    // read back proves that the word was taken as absent and not copied from somewhere.
    MetafileHeaderWords fields;
    fields.coordinates = 2;
    fields.extents[0] = 5;
    fields.extents[1] = 6;
    fields.extents[2] = 7;
    fields.extents[3] = 8;
    fields.page[0] = 2100;
    fields.page[1] = 2970;
    fields.window[2] = 99;

    fields.length = 4;   // mark, length, version, flag: nothing more
    MetafileParse parsed = parse(MetafileBuilder().header(fields).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.header.coordinates, Coordinates::raster);
    EXPECT_TRUE(parsed.metafile.header.extents.is_unset());
    EXPECT_EQ(parsed.metafile.header.page_width, 0);
    EXPECT_TRUE(parsed.metafile.header.window.is_unset());

    // The header words run: mark, length, version, flag, four extents (words 4 to 7), page width
    // (8), page height (9), window (10 to 13). A length of 9 stops just before the height. The
    // next word in the file is then the end mark, and a reader that went past the length would
    // take it for a height of -1.
    fields.length = 9;   // the extents and the page width, not the height
    parsed = parse(MetafileBuilder().header(fields).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.header.extents, (WordRectangle{5, 6, 7, 8}));
    EXPECT_EQ(parsed.metafile.header.page_width, 2100);
    EXPECT_EQ(parsed.metafile.header.page_height, 0);
    EXPECT_TRUE(parsed.metafile.header.window.is_unset());
}

// The declared length, not the fourteen known words, says where the records start: 20 words put
// the first one at byte 40. Behind the end mark stand three words, fewer than the four of a
// record's opcode and counts, so reading on would end in an error instead of passing unnoticed.
TEST(MetafileReading, HeaderWordsBehindTheWindowAreSkippedAndBytesBehindTheEndMarkIgnored) {
    MetafileBuilder b;
    b.words({0xFFFF, 20, 1, 2, 0, 0, 100, 100, 0, 0, 0, 100, 100, 0});
    b.words({6, 6, 6, 6, 6, 6});   // words 14..19: look like a record, but belong to the header
    b.record(6, 0, {1, 2, 3, 4}, {}).end_mark();
    b.words({0x1A1A, 0, 7});       // padding of the last block
    const MetafileParse parsed = parse(b);
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    ASSERT_EQ(parsed.metafile.records.size(), 1u);
    EXPECT_EQ(parsed.metafile.records[0].offset, 40u);
    EXPECT_EQ(parsed.metafile.records[0].pts, w({1, 2, 3, 4}));
}

TEST(MetafileReading, CountsAboveTheDriversCapacitiesAreReadAsRecorded) {
    // The values count up, with integer words starting at 7, so a cut, shifted or swapped array
    // shows. The last integer word is 299 + 7 = 306. Limits are the concern of playing a file, not
    // of reading it.
    std::vector<int> many_points(2 * 200), many_ints(300);
    for (std::size_t i = 0; i < many_points.size(); ++i) many_points[i] = static_cast<int>(i);
    for (std::size_t i = 0; i < many_ints.size(); ++i) many_ints[i] = static_cast<int>(i) + 7;
    const MetafileParse parsed = parse(MetafileBuilder().header({}).record(6, 0, many_points, many_ints).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.records[0].point_count(), 200u);
    EXPECT_EQ(parsed.metafile.records[0].ints.size(), 300u);
    EXPECT_EQ(parsed.metafile.records[0].ints.back(), 306);
}

struct MarkCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool metafile;
};

// Two bytes decide, and they must be 0xFF twice. The mark alone counts as a metafile here although
// read_metafile rejects such a file for its missing length: the question is which reader should
// take the file, not whether the file is whole.
TEST(MetafileReading, AFileIsAMetafileByItsMark) {
    const MarkCase cases[] = {
        {"the mark alone", {0xFF, 0xFF}, true},
        {"the mark and more", {0xFF, 0xFF, 0x18, 0x00}, true},
        {"one byte of the mark", {0xFF}, false},
        {"another first word", {0xFF, 0xFE, 0x18, 0x00}, false},
        {"a call script", {'p', 'o', 'l', 'y', 'l', 'i', 'n', 'e'}, false},
        {"nothing", {}, false},
    };
    for (const MarkCase& c : cases) EXPECT_EQ(is_metafile(c.bytes), c.metafile) << c.name;
}

TEST(MetafileReading, TheMarkDecidesWhateverTheFileIsCalled) {
    // The process number in the name keeps test programs that run at the same time out of each
    // other's directory.
    const fs::path dir = fs::temp_directory_path() / ("metafile_mark_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> bytes = MetafileBuilder().header({}).end_mark().bytes();
    // The contents are swapped against the extensions on purpose. Both streams are temporaries,
    // closed and flushed at the end of their statements, so the files are complete before
    // is_metafile_file opens them. An absent file counts as no metafile rather than as an error.
    std::ofstream(dir / "drawing.zcs", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "drawing.zmf", std::ios::binary) << "polyline pts 1 2 3 4\n";
    EXPECT_TRUE(is_metafile_file((dir / "drawing.zcs").string()));
    EXPECT_FALSE(is_metafile_file((dir / "drawing.zmf").string()));
    EXPECT_FALSE(is_metafile_file((dir / "absent.zmf").string()));
    fs::remove_all(dir);
}

struct MalformedCase {
    const char* name;
    MetafileBuilder file;
    const char* message;
};

// Only the length field is set, so the other header fields keep the builder's defaults. The
// lengths 0 and 3 used with it lie just outside the allowed range, whose smallest value is 4:
// mark, length, version and flag.
MetafileHeaderWords header_of_length(uint16_t length) {
    MetafileHeaderWords h;
    h.length = length;
    return h;
}

TEST(MetafileReading, MalformedFilesAreReportedAtTheirByteOffset) {
    // A default header has 24 words, so the first record starts at byte 48. Its words are opcode
    // (48), point count (50), integer count (52) and sub-function (54), and a fault is reported at
    // the count that is wrong. In the last case the escape asks for one integer word and takes the
    // end mark for it: 48 + 8 + 2 = 58, where the file then ends without a mark.
    const MalformedCase cases[] = {
        {"no mark", MetafileBuilder().words({0x1234, 24}), "t.zmf:@0: error: not a metafile: the file does not start with the mark 0xFFFF"},
        {"the mark alone", MetafileBuilder().word(0xFFFF),
         "t.zmf:@2: error: the file ends inside the header, before its length (word 1)"},
        {"half a length word", MetafileBuilder().word(0xFFFF).byte(24),
         "t.zmf:@2: error: the file ends inside the header, before its length (word 1)"},
        {"header length 0", MetafileBuilder().header(header_of_length(0)).end_mark(),
         "t.zmf:@2: error: header length 0 is below 4 words"},
        {"header length 3", MetafileBuilder().header(header_of_length(3)).end_mark(),
         "t.zmf:@2: error: header length 3 is below 4 words"},
        {"header beyond the file", MetafileBuilder().words({0xFFFF, 24, 1, 2, 0, 0}),
         "t.zmf:@2: error: header length 24 words (48 bytes) reaches beyond the end of the file (12 bytes)"},
        {"a coordinate flag of 1", MetafileBuilder().words({0xFFFF, 4, 1, 1}).end_mark(),
         "t.zmf:@6: error: coordinate flag 1 is neither 0 (normalised) nor 2 (raster)"},
        {"no records, no end mark", MetafileBuilder().header({}),
         "t.zmf:@48: error: the file ends without the end mark 0xFFFF"},
        {"no end mark behind a record", MetafileBuilder().header({}).record(6, 0, {1, 2, 3, 4}, {}),
         "t.zmf:@64: error: the file ends without the end mark 0xFFFF"},
        {"an odd byte where the end mark belongs", MetafileBuilder().header({}).record(4, 0, {}, {}).byte(0xFF),
         "t.zmf:@56: error: the file ends inside record 2, in its opcode"},
        {"the file ends in a record's counts", MetafileBuilder().header({}).record(4, 0, {}, {}).words({6, 2, 0}),
         "t.zmf:@56: error: the file ends inside record 2: its opcode and counts take 8 bytes, 6 remain"},
        {"more points than the file holds", MetafileBuilder().header({}).record_head(6, 0, 3, 0).words({1, 2, 3, 4, 0xFFFF}),
         "t.zmf:@50: error: record 1 counts 3 points (12 bytes), but only 10 bytes follow its opcode and counts"},
        {"a point count of 65535", MetafileBuilder().header({}).record_head(6, 0, 0xFFFF, 0).end_mark(),
         "t.zmf:@50: error: record 1 counts 65535 points (262140 bytes), but only 2 bytes follow its opcode and counts"},
        {"more integer words than the file holds",
         MetafileBuilder().header({}).record_head(8, 0, 1, 4).words({10, 20, 'a', 'b', 0xFFFF}),
         "t.zmf:@52: error: record 1 counts 4 integer words (8 bytes), but only 6 bytes follow its points"},
        {"a count that the end mark would satisfy",
         MetafileBuilder().header({}).record_head(5, 20, 0, 1).end_mark(),
         "t.zmf:@58: error: the file ends without the end mark 0xFFFF"},
    };
    // The whole message is compared, offset included. The check for empty records matters most in
    // the cases where a sound record precedes the fault, such as the missing end mark behind a
    // polyline: even that record must not be handed out, so a broken file is never played in part.
    for (const MalformedCase& c : cases) {
        const MetafileParse parsed = parse(c.file);
        EXPECT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(error_of(c.file), c.message) << c.name;
        EXPECT_TRUE(parsed.metafile.records.empty()) << c.name << ": a faulty file gives no records";
    }
}

// ---- Mapping ----------------------------------------------------------------------

struct PointMapping {
    // A position given in recorded units and the device units it must become. x and y are mapped
    // by separate methods of CoordinateMapping, so the two axes are checked on their own.
    int16_t x, y;
    int16_t expected_x, expected_y;
};

// One mapping and what it does to positions and lengths. A length has its own expected x and y
// because stretching uses a different factor along each axis: 100 becomes 200 across and 300 down
// when a square of 1000 is stretched onto 2000 × 3000.
struct MappingCase {
    const char* name;
    MetafileHeaderWords header;
    PrintableArea area;
    FitMode fit;
    std::vector<PointMapping> positions;
    int16_t length;                       // mapped as an x and a y length
    int16_t expected_length_x, expected_length_y;
};

// The list gives the two corners as x, y, x, y and must not hold more than the four values the
// array has room for. In normalised files the first corner is usually named with the smaller y, in
// raster files with the larger one, but one case below names a raster window from the other corner
// and expects the same result.
MetafileHeaderWords with_window(uint16_t flag, std::initializer_list<int> window) {
    MetafileHeaderWords h;
    h.coordinates = flag;
    int k = 0;
    for (int v : window) h.window[k++] = static_cast<int16_t>(v);
    return h;
}

// The window stays unset, which makes the mapping of a raster file fall back on the extents. With
// neither of them given, raster points pass through unchanged.
MetafileHeaderWords with_extents(uint16_t flag, std::initializer_list<int> extents) {
    MetafileHeaderWords h;
    h.coordinates = flag;
    int k = 0;
    for (int v : extents) h.extents[k++] = static_cast<int16_t>(v);
    return h;
}

// The header goes through bytes and the reader instead of being filled in directly, so the mapping
// tests use a header exactly as a file would deliver it.
MetafileHeader header_from(const MetafileHeaderWords& words) {
    const MetafileParse parsed = parse(MetafileBuilder().header(words).end_mark());
    EXPECT_TRUE(parsed.ok()) << parsed.error->message();
    return parsed.metafile.header;
}

TEST(CoordinateMapping, TheWindowLandsOnThePrintableArea) {
    // An example with both steps: the normalised window (1000, 2000) to (3000, 6000) is 2000 ×
    // 4000, so the factor is the smaller of 1 and 0.75. The drawing is 1500 wide, which leaves 500
    // units, 250 on the left. Point (2000, 4000) becomes x = 250 + 0.75 · 1000 = 1000 and y = 0.75
    // · (6000 − 4000) = 1500. In the rounding case the factor is 2.5: 1 gives 2.5 and then 3, -1
    // gives -3.
    const MappingCase cases[] = {
        {"raster window, proportions kept: twice the size, centred down", raster_1000(), kArea,
         FitMode::keep_proportions, {{0, 0, 0, 500}, {100, 100, 200, 700}, {1000, 1000, 2000, 2500}}, 100, 200, 200},
        {"raster window, stretched", raster_1000(), kArea, FitMode::stretch,
         {{0, 0, 0, 0}, {100, 100, 200, 300}, {1000, 1000, 2000, 3000}}, 100, 200, 300},
        {"raster window named from the other corner", with_window(2, {0, 0, 1000, 1000}), kArea,
         FitMode::keep_proportions, {{100, 100, 200, 700}}, 100, 200, 200},
        {"normalised window: y turned over", normalised_1000(), kArea, FitMode::keep_proportions,
         {{0, 0, 0, 2500}, {100, 100, 200, 2300}, {1000, 1000, 2000, 500}}, 100, 200, 200},
        {"normalised without window: 0..32767 both ways", {.coordinates = 0}, kArea, FitMode::keep_proportions,
         {{0, 0, 0, 2500}, {32767, 32767, 2000, 500}, {16384, 16384, 1000, 1500}}, 3277, 200, 200},
        {"normalised without window, stretched", {.coordinates = 0}, kArea, FitMode::stretch,
         {{0, 0, 0, 3000}, {32767, 32767, 2000, 0}, {16384, 16384, 1000, 1500}}, 3277, 200, 300},
        {"normalised window off the origin, taller than the area: centred across",
         with_window(0, {1000, 2000, 3000, 6000}), kArea, FitMode::keep_proportions,
         {{1000, 6000, 250, 0}, {3000, 2000, 1750, 3000}, {2000, 4000, 1000, 1500}}, 100, 75, 75},
        {"raster without window: the extents", with_extents(2, {100, 200, 1100, 2200}), kArea,
         FitMode::keep_proportions, {{100, 200, 250, 0}, {1100, 2200, 1750, 3000}, {600, 1200, 1000, 1500}}, 100, 150,
         150},
        {"raster without window or extents: the points as recorded", {.coordinates = 2}, kArea,
         FitMode::keep_proportions, {{123, 456, 123, 456}, {-5, 4000, -5, 4000}}, 100, 100, 100},
        {"a window that is the area: the identity", with_window(2, {0, 3149, 2399, 0}), kLetterArea,
         FitMode::keep_proportions, {{0, 0, 0, 0}, {2399, 3149, 2399, 3149}, {-20, 3300, -20, 3300}}, 37, 37, 37},
        {"halves round away from zero", with_window(2, {0, 0, 4, 4}), {10, 10}, FitMode::stretch,
         {{1, 3, 3, 8}, {-1, -3, -3, -8}}, 1, 3, 3},
        {"results beyond 16 bits are held", with_window(2, {0, 0, 10, 10}), {2000, 2000}, FitMode::stretch,
         {{1000, -1000, 32767, -32768}}, -1000, -32768, -32768},
    };
    // Positions outside the window are mapped by the same rule and not clipped to it; the identity
    // case sends (-20, 3300) through unchanged. Only the 16-bit range limits a result: with factor
    // 200, 1000 would be 200000 and is held at 32767.
    for (const MappingCase& c : cases) {
        const CoordinateMapping mapping(header_from(c.header), c.area, c.fit);
        for (const PointMapping& p : c.positions) {
            EXPECT_EQ(mapping.position_x(p.x), p.expected_x) << c.name << ": x of (" << p.x << ", " << p.y << ")";
            EXPECT_EQ(mapping.position_y(p.y), p.expected_y) << c.name << ": y of (" << p.x << ", " << p.y << ")";
        }
        EXPECT_EQ(mapping.length_x(c.length), c.expected_length_x) << c.name << ": x length";
        EXPECT_EQ(mapping.length_y(c.length), c.expected_length_y) << c.name << ": y length";
    }
}

// One record of each call whose points the driver reads, through
// metafile_to_calls: lengths are scaled (×2) and neither moved (+500 in y)
// nor turned over, positions are both.
struct CallPointsCase {
    int opcode;
    int sub;
    std::vector<int> pts;
    std::vector<int> raster;       // mapped from raster_1000()
    std::vector<int> normalised;   // mapped from normalised_1000()
};

TEST(CoordinateMapping, LengthsOfEveryCallAreScaledNotMoved) {
    // In 11.4 the first two points are positions and the last one is a length: on the raster file
    // (100, 100) moves to (200, 700) while (50, 0) becomes (100, 0). Mapped as a position, that
    // last point would wrongly become (100, 500). Which points are lengths depends on opcode and
    // sub-function together, so a new call with lengths needs a row here.
    const CallPointsCase cases[] = {
        {12, 0, {0, 50}, {0, 100}, {0, 100}},
        {16, 0, {3, 0}, {6, 0}, {6, 0}},
        {19, 0, {0, 40}, {0, 80}, {0, 80}},
        {11, 2, {100, 100, 200, 100, 100, 200, 50, 0}, {200, 700, 400, 700, 200, 900, 100, 0},
         {200, 2300, 400, 2300, 200, 2100, 100, 0}},
        {11, 3, {100, 100, 200, 100, 100, 200, 50, 0}, {200, 700, 400, 700, 200, 900, 100, 0},
         {200, 2300, 400, 2300, 200, 2100, 100, 0}},
        {11, 4, {100, 100, 150, 100, 50, 0}, {200, 700, 300, 700, 100, 0}, {200, 2300, 300, 2300, 100, 0}},
        {11, 5, {100, 100, 50, 25}, {200, 700, 100, 50}, {200, 2300, 100, 50}},
        {11, 6, {100, 100, 50, 25}, {200, 700, 100, 50}, {200, 2300, 100, 50}},
        {11, 7, {100, 100, 50, 25}, {200, 700, 100, 50}, {200, 2300, 100, 50}},
        {11, 10, {100, 100, 300, 0}, {200, 700, 600, 0}, {200, 2300, 600, 0}},
        {11, 11, {100, 100, 10, 0, 20, 0}, {200, 700, 20, 0, 40, 0}, {200, 2300, 20, 0, 40, 0}},
        {11, 1, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {6, 0, {100, 100, 200, 200, 300, 50}, {200, 700, 400, 900, 600, 600}, {200, 2300, 400, 2100, 600, 2400}},
        {8, 0, {100, 100}, {200, 700}, {200, 2300}},
        {114, 0, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {129, 0, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {5, 21, {0, 100, 0, 200}, {0, 700, 0, 900}, {0, 2300, 0, 2100}},
        {5, 23, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {5, 30, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {5, 101, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
    };
    // The same records are written under both headers. A row therefore shows for one call both the
    // downward and the upward y, and its lengths must come out equal in the two columns.
    for (const MetafileHeaderWords& header : {raster_1000(), normalised_1000()}) {
        MetafileBuilder b;
        b.header(header);
        for (const CallPointsCase& c : cases) b.record(c.opcode, c.sub, c.pts, {});
        const MetafileParse parsed = parse(b.end_mark());
        ASSERT_TRUE(parsed.ok()) << parsed.error->message();
        const std::vector<ScriptCall> calls =
            calls_of(metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions));
        // The three extra calls are the open in front and, since no close is recorded, the page
        // end and the close that the player adds. The open is also why the calls are compared from
        // index i + 1.
        ASSERT_EQ(calls.size(), std::size(cases) + 3);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const CallPointsCase& c = cases[i];
            const std::vector<int>& expected = header.coordinates == 2 ? c.raster : c.normalised;
            std::vector<int16_t> expected_words;
            for (int v : expected) expected_words.push_back(static_cast<int16_t>(v));
            EXPECT_EQ(calls[i + 1].pts, expected_words)
                << (header.coordinates == 2 ? "raster " : "normalised ") << c.opcode << "." << c.sub;
        }
    }
}

TEST(CoordinateMapping, NegativeLengthsKeepTheirSignSoTheDriverStillRefusesThem) {
    const CoordinateMapping raster(header_from(raster_1000()), kArea, FitMode::keep_proportions);
    const CoordinateMapping normalised(header_from(normalised_1000()), kArea, FitMode::keep_proportions);
    EXPECT_EQ(raster.length_x(-50), -100);
    EXPECT_EQ(normalised.length_x(-50), -100);
    // Turning y over would change the sign of a length, and adding the offset would make 0 into
    // 2500. Neither may happen: a length is multiplied by the factor alone, so -50 stays negative
    // at -100 and zero stays zero.
    EXPECT_EQ(normalised.length_y(-50), -100);
    EXPECT_EQ(normalised.length_y(0), 0);
}

// ---- The calls that play a file -------------------------------------------------------

std::vector<int16_t> open_words(int word11, std::string_view name) {
    // The integer words of an open are the fixed words 0 to 10, then word 11 with the page, then
    // the name of the job file from word 12 on, one character to a word. word11 is an int so that
    // values such as 0xFF00 can be written plainly; the cast turns that one into -256.
    std::vector<int16_t> words(std::begin(kPlayedOpenFirstWords), std::end(kPlayedOpenFirstWords));
    words.push_back(static_cast<int16_t>(word11));
    for (char c : name) words.push_back(static_cast<int16_t>(c));
    return words;
}

TEST(MetafilePlaying, TheOpenAsksForThePageOfTheHeaderAndSendsTheJobToTheFile) {
    MetafileHeader header;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x0000, "DRAW.PS")) << "no page: the default";
    header.page_width = 2159;   // 8.5 × 11 inches
    header.page_height = 2794;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x0000, "DRAW.PS")) << "letter: entry 0";
    // The high byte of word 11 is the entry in the page table: 0x1500 means entry 21, 0x2900 entry
    // 41. TheHeaderCarriesThePageOfTheScriptsOpen records entry 21 as 2101 × 2969, yet 2100 × 2970
    // finds the same entry here, so the match allows for small differences and is not an equality.
    header.page_width = 2100;   // 210 × 297 millimetres
    header.page_height = 2970;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x1500, "DRAW.PS")) << "entry 21";
    header.page_width = 2794;   // 11 × 17 inches
    header.page_height = 4318;
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x2900, "DRAW.PS")) << "entry 41";
    header.page_width = 0;      // half a page size is no page size
    EXPECT_EQ(metafile_open_call(header, "DRAW.PS").ints, open_words(0x0000, "DRAW.PS"));

    // A size that matches no entry is sent with 255 in the high byte, and the two sides follow in
    // words 101 and 102. 100 millimetres are 3.937 inches, or 394 hundredths, and 150 millimetres
    // are 5.906 inches, or 591. The words between the name and word 101 are filled with zeros.
    header.page_width = 1000;   // 100 × 150 millimetres: no listed page
    header.page_height = 1500;
    const ScriptCall custom = metafile_open_call(header, "DRAW.PS");
    ASSERT_EQ(custom.ints.size(), 103u);
    std::vector<int16_t> expected = open_words(0xFF00, "DRAW.PS");
    expected.resize(101, 0);
    expected.push_back(394);   // hundredths of an inch
    expected.push_back(591);
    EXPECT_EQ(custom.ints, expected);
    EXPECT_EQ(custom.opcode, 1);
    EXPECT_EQ(custom.line, 0);
    EXPECT_TRUE(custom.pts.empty());
}

// The part of a call that shows which record it came from: line holds the number of the record,
// counted from 1, and 0 stands for the open that is put in front.
struct PlayedCall {
    int line;
    int opcode;
    int sub;
};

std::vector<PlayedCall> played(const std::vector<ScriptItem>& items) {
    std::vector<PlayedCall> out;
    for (const ScriptCall& call : calls_of(items)) out.push_back({call.line, call.opcode, call.sub});
    return out;
}

// Comparing two vectors of PlayedCall looks for this operator by argument-dependent lookup, so it
// has to stand in the same namespace as the type. The same is true of the output operator, without
// which GoogleTest would print bytes.
bool operator==(const PlayedCall& a, const PlayedCall& b) {
    return a.line == b.line && a.opcode == b.opcode && a.sub == b.sub;
}
std::ostream& operator<<(std::ostream& out, const PlayedCall& c) {
    return out << "{" << c.line << ", " << c.opcode << "." << c.sub << "}";
}

TEST(MetafilePlaying, RecordsOfTheRecordingAreSkippedAndThePlayerEndsThePageAndCloses) {
    MetafileBuilder b;
    b.header(raster_1000());
    b.record(6, 0, {1, 2, 3, 4}, {});          // 1 polyline
    b.record(5, 40, {}, {1});                  // 2 an escape of the recording
    b.record(1, 0, {}, {1, 1, 1});             // 3 open workstation
    // The bounds are tested from both sides: escape 31 is played and 32 is not, while 101 is
    // played although it lies above the skipped 32 and 40. A negative sub-function does not belong
    // to the recording either and is passed on for the driver to judge.
    b.record(5, 101, {1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 'A'});   // 4 turned bit image: played
    b.record(5, 31, {}, {50, 0});              // 5 the last device escape: played
    b.record(2, 0, {}, {});                    // 6 a close in the middle
    b.record(5, 32, {}, {});                   // 7 the first escape of the recording
    b.record(5, -3, {}, {});                   // 8 below the escapes of the table: passed on
    b.record(8, 0, {5, 5}, {'h', 'i'});        // 9 text
    const MetafileParse parsed = parse(b.end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const std::vector<ScriptItem> items = metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions);
    // Skipped records keep their numbers, so the text is still call 9 and a message or trace entry
    // can be traced back to the file. The two closing calls carry 10, the number of the end mark
    // behind nine records. The close in the middle is dropped because playing it would end the job
    // before the records behind it.
    const std::vector<PlayedCall> expected = {{0, 1, 0},  {1, 6, 0},   {4, 5, 101}, {5, 5, 31}, {8, 5, -3},
                                              {9, 8, 0},  {10, 5, 20}, {10, 2, 0}};
    EXPECT_EQ(played(items), expected);
    EXPECT_EQ(calls_of(items)[0], open_call()) << "the open is played as given";
    EXPECT_EQ(calls_of(items)[5].ints, w({'h', 'i'}));
}

TEST(MetafilePlaying, AFileThatClosesItselfGetsNoPageEndOfThePlayer) {
    MetafileBuilder b;
    b.header(raster_1000()).record(6, 0, {1, 2, 3, 4}, {}).record(2, 0, {}, {});
    const MetafileParse parsed = parse(b.end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    // A close that is the last record is played as it stands, with its own number 2, and no page
    // end is put before it. A file without records, by contrast, still gets the open, a page end
    // and a close, the latter two numbered 1.
    const std::vector<PlayedCall> expected = {{0, 1, 0}, {1, 6, 0}, {2, 2, 0}};
    EXPECT_EQ(played(metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions)), expected);

    const MetafileParse empty = parse(MetafileBuilder().header({}).end_mark());
    const std::vector<PlayedCall> ending = {{0, 1, 0}, {1, 5, 20}, {1, 2, 0}};
    EXPECT_EQ(played(metafile_to_calls(empty.metafile, open_call(), kArea, FitMode::keep_proportions)), ending);
}

TEST(MetafilePlaying, CountsBeyondWhatALineMaySupplyArePassedOnThroughCtl) {
    // 600 points are 1200 words, and like the 1100 integer words they exceed kScriptArrayWords.
    // The arrays are cut to that size, but the recorded counts travel on in control words 1 and 3,
    // so the driver is told 600 points and 1100 integer words as in the recording.
    std::vector<int> pts(2 * 600, 7), ints(1100, 'x');
    const MetafileParse parsed = parse(MetafileBuilder().header({.coordinates = 2}).record(6, 0, pts, ints).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const ScriptCall call = calls_of(metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions))[1];
    EXPECT_EQ(call.pts.size(), kScriptArrayWords);
    EXPECT_EQ(call.ints.size(), kScriptArrayWords);
    const std::vector<std::pair<int, int16_t>> ctl = {{1, 600}, {3, 1100}};
    EXPECT_EQ(call.ctl, ctl);

    std::vector<int> capacity(2 * 200, 7);
    const MetafileParse within = parse(MetafileBuilder().header({.coordinates = 2}).record(6, 0, capacity, {}).end_mark());
    const ScriptCall passed = calls_of(metafile_to_calls(within.metafile, open_call(), kArea, FitMode::keep_proportions))[1];
    EXPECT_EQ(passed.pts.size(), 400u) << "200 points, above the driver's 128, passed on as recorded";
    EXPECT_TRUE(passed.ctl.empty());
}

// calls is the text of a call script without an open; the test supplies the open separately
// because starts_in_landscape takes it as an argument of its own.
struct LandscapeCase {
    const char* name;
    const char* calls;
    bool landscape;
};

TEST(MetafilePlaying, LandscapeIsWhatTheJobSettingsBeforeThePageSay) {
    // Escapes 26, 28, 29 and 31 and load_fonts leave the page unstarted, so an escape 27 behind
    // them still counts, and the last one before the page wins. Any other word than 0 means
    // landscape. An escape 27 without a word sees what was left in word 0: behind "escape.28 ints
    // 3" it reads 3 and turns the page, behind "escape.28 ints 0" it does not, and as the first
    // call it reads the 1 of the open.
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
    const ScriptCall open = open_call();   // word 0 is 1
    for (const LandscapeCase& c : cases) EXPECT_EQ(starts_in_landscape(open, script_calls(c.calls)), c.landscape) << c.name;
    EXPECT_EQ(page_area({2399, 3149}, true), (PrintableArea{3149, 2399}));
    EXPECT_EQ(page_area({2399, 3149}, false), (PrintableArea{2399, 3149}));
}

TEST(MetafilePlaying, ALandscapeFileIsMappedOntoTheTurnedArea) {
    // A raster window of 3000 × 2000: the turned area exactly, half of the
    // upright one across.
    MetafileBuilder b;
    b.header(with_window(2, {0, 2000, 3000, 0}));
    // The area handed over is the upright 2000 × 3000. metafile_to_calls itself has to notice the
    // escape 27 and swap the sides to 3000 × 2000, which matches the window and leaves the points
    // unchanged. The polyline is call 2, behind the open and the escape.
    b.record(5, 27, {}, {1}).record(6, 0, {3000, 2000, 1500, 1000}, {});
    const MetafileParse turned = parse(b.end_mark());
    ASSERT_TRUE(turned.ok()) << turned.error->message();
    EXPECT_EQ(calls_of(metafile_to_calls(turned.metafile, open_call(), kArea, FitMode::keep_proportions))[2].pts,
              w({3000, 2000, 1500, 1000}));

    MetafileBuilder upright;
    upright.header(with_window(2, {0, 2000, 3000, 0})).record(6, 0, {3000, 2000, 1500, 1000}, {});
    const MetafileParse plain = parse(upright.end_mark());
    // Upright, the factor is 2000 / 3000 and the drawing is 1333.3 units high, so about 833.3 are
    // left above it. That offset is taken as the whole number 833: y = 2000 gives 1333.3 + 833,
    // rounded to 2166, where 833.3 would have given 2167. y = 1000 gives 666.7 + 833, rounded to
    // 1500.
    EXPECT_EQ(calls_of(metafile_to_calls(plain.metafile, open_call(), kArea, FitMode::keep_proportions))[1].pts,
              w({2000, 2166, 1000, 1500}));
}

// ---- The dump -----------------------------------------------------------------------

struct LineCase {
    const char* name;
    ScriptCall call;
    const char* line;
};

// has_sub tells whether a sub-function is written behind the opcode, as in escape.20 or 200.3.
// Opcodes 5 and 11 have one even when it is 0. The flag is set as the parser sets it for such
// lines, because the calls built here are compared with calls read back from text.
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
    // Words become a string only in calls that carry text, and only where they are characters:
    // 'a', 7, 'b', 300 splits into two strings with plain numbers between them. In gdp.10 the
    // first two words are flags and stay numbers even if their values could be characters. Opcode
    // 112 has no text, so 65 and 66 are not shown as "AB".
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
        // The text of a call does not hold its line number, so that field is made equal before the
        // comparison. Everything else has to survive the way into text and back.
        ScriptCall read_back = script_call(c.line);
        read_back.line = c.call.line;
        EXPECT_EQ(read_back, c.call) << c.name << ": the line reads back as the call";
    }
}

// A file with a bit of everything the dump must carry over.
MetafileBuilder varied_file() {
    // The upward y axis makes sure that the dump shows mapped points and not the recorded ones.
    // The eight records cover a job setting, a skipped escape, quotes inside text, a length among
    // positions and a record too large for one line.
    MetafileHeaderWords header = normalised_1000();
    header.page[0] = 1000;   // a custom page: the open carries words 101 and 102
    header.page[1] = 1500;
    MetafileBuilder b;
    b.header(header);
    b.record(5, 28, {}, {2});
    b.record(6, 0, {100, 100, 900, 900}, {});
    b.record(5, 99, {}, {});
    b.record(8, 0, {10, 990}, {'s', 'a', 'y', ' ', '"', 'h', 'i', '"'});
    b.record(11, 4, {500, 500, 0, 0, 100, 0}, {});
    b.record(5, 101, {0, 1000, 1000, 0}, {1, 0, 0, 1, 1, 900, 0, 0, 'P', '.', 'I', 'M', 'G'});
    // 520 points are more than a script line may supply, so this record must be dumped with its
    // array cut and its real count given through ctl, and must read back the same way.
    std::vector<int> many(2 * 520, 400);
    b.record(7, 0, many, {});
    b.record(12, 0, {0, 25}, {});
    return b;
}

TEST(MetafileDump, TheDumpReadsBackAsTheCallsItShows) {
    const MetafileParse parsed = parse(varied_file().end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    // One list of calls serves as input to the dump and as the expected result, so the test
    // compares the dump with what would be played, not with the records of the file.
    const std::vector<ScriptItem> items = metafile_to_calls(parsed.metafile, metafile_open_call(parsed.metafile.header, "v.ps"),
                                                            kArea, FitMode::keep_proportions);
    const std::string dump = dump_as_call_script(parsed.metafile, "v.zmf", items);
    const ParseResult back = parse_call_script(dump, "dump.zcs");
    ASSERT_TRUE(back.ok()) << back.errors.front().message() << "\n" << dump;
    std::vector<ScriptCall> expected = calls_of(items), got = calls_of(back.items);
    ASSERT_EQ(got.size(), expected.size()) << dump;
    for (std::size_t i = 0; i < got.size(); ++i) {
        got[i].line = expected[i].line;
        EXPECT_EQ(got[i], expected[i]) << "call " << i << "\n" << dump;
    }
    EXPECT_NE(dump.find("# record 3 (escape 99) not played: it belongs to the recording\n"), std::string::npos) << dump;
    // The gdp.4 record shows the mapping in the text: (500, 500) becomes (1000, 2500 − 1000), (0,
    // 0) becomes (0, 2500), and the length 100 is scaled to 200. Its comment names record 5
    // although record 3 was not played. The ending has no record behind it and says so.
    EXPECT_NE(dump.find("gdp.4 pts 1000 1500 0 2500 200 0  # record 5\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("str \"say \\\"hi\\\"\"  # record 4\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("escape.20  # the player's own ending\nclose_workstation  # the player's own ending\n"),
              std::string::npos)
        << dump;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // dump begins with its heading line.
    EXPECT_EQ(dump.rfind("# v.zmf as a call script: normalised coordinates (y up), window 0 0 1000 1000, page 1000 x "
                         "1500 tenths of a millimetre, 8 records.\n",
                         0),
              0u)
        << dump;
}

// ---- The writer ----------------------------------------------------------------------

constexpr const char* kOpenLetter = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"script.ps\"\n";

// Unlike script_calls this keeps items that are not calls, as record_metafile needs to see home
// directives in order to note them.
std::vector<ScriptItem> script_items(const std::string& text) {
    const ParseResult parsed = parse_call_script(text, "s.zcs");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors.front().message());
    return parsed.items;
}

TEST(MetafileRecording, ARasterRecordingIsTheScriptsCallsWordForWord) {
    // The window recorded is the printable area itself, from its lower left corner (0, 3149) to
    // (2399, 0). That makes the mapping on playback the identity and is why the words can be
    // stored unchanged. The open is not among the records: its page goes into the header, and the
    // player makes an open of its own.
    const std::vector<ScriptItem> items =
        script_items(std::string(kOpenLetter) + "polyline pts 1 2 3 4\nescape.28 ints 3\nclose_workstation\n");
    const Recording recording = record_metafile(items, kLetterArea, Coordinates::raster, "s.zcs");
    ASSERT_FALSE(recording.error) << *recording.error;
    EXPECT_TRUE(recording.notes.empty()) << recording.notes.front();
    MetafileHeaderWords header;
    header.length = 24;
    header.version = 1;
    header.coordinates = 2;
    header.extents[2] = 2399;
    header.extents[3] = 3149;
    header.page[0] = 2159;
    header.page[1] = 2794;
    header.window[1] = 3149;
    header.window[2] = 2399;
    MetafileBuilder expected;
    expected.header(header).record(6, 0, {1, 2, 3, 4}, {}).record(5, 28, {}, {3}).record(2, 0, {}, {}).end_mark();
    EXPECT_EQ(recording.bytes, expected.bytes());
}

TEST(MetafileRecording, TheHeaderCarriesThePageOfTheScriptsOpen) {
    struct PageCase {
        const char* name;
        std::string open;
        uint16_t width, height;   // tenths of a millimetre
        int replayed_page;        // the high byte of word 11 of the open that plays the file
    };
    // The custom size needs words 101 and 102, so the loop fills words 12 to 100 with zeros behind
    // the twelve words already there. 700 and 900 hundredths of an inch are 177.8 and 228.6
    // millimetres, written to the header as 1778 and 2286.
    std::string custom = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0xFF00";
    for (int k = 12; k < 101; ++k) custom += " 0";
    custom += " 700 900\n";
    // The size is recorded, not the entry, so entries with equal sizes cannot be told apart on
    // playback: entry 12 comes back as entry 0. An index outside the table, or a custom size whose
    // two words are absent, counts as the default page.
    const PageCase cases[] = {
        {"no page word: the default", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2\n", 2159, 2794, 0},
        {"entry 21", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x1503\n", 2101, 2969, 21},
        {"entry 55", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x3703\n", 4572, 6096, 55},
        {"entry 12: the same page as entry 0", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x0C03\n", 2159, 2794, 0},
        {"index 60: the default", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x3C03\n", 2159, 2794, 0},
        {"a custom size", custom, 1778, 2286, 255},
        {"a custom size without its words", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0xFF03\n", 2159, 2794, 0},
    };
    for (const PageCase& c : cases) {
        const Recording recording = record_metafile(script_items(c.open + "close_workstation\n"), kLetterArea,
                                                    Coordinates::raster, "s.zcs");
        const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
        ASSERT_TRUE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.metafile.header.page_width, c.width) << c.name;
        EXPECT_EQ(parsed.metafile.header.page_height, c.height) << c.name;
        const ScriptCall replayed = metafile_open_call(parsed.metafile.header, "x.ps");
        // The cast to an unsigned word comes before the shift. Word 11 of a custom page is 0xFF00,
        // negative as a signed word, and shifting it as such would give -1 instead of 255.
        EXPECT_EQ(static_cast<uint16_t>(replayed.ints[11]) >> 8, c.replayed_page) << c.name;
        if (c.replayed_page == 255) {
            ASSERT_EQ(replayed.ints.size(), 103u) << c.name;
            EXPECT_EQ(replayed.ints[101], 700) << c.name;
            EXPECT_EQ(replayed.ints[102], 900) << c.name;
        }
    }
}

// Everything with points, inside the printable area of the letter page.
constexpr const char* kDrawing =
    "set_polyline_line_width pts 5 0\n"
    "polyline pts 100 200 400 200 400 600\n"
    "set_polymarker_height pts 0 40\n"
    "polymarker pts 500 500 600 600\n"
    "set_character_height pts 0 50\n"
    "text pts 100 300 str \"Hello\"\n"
    "fill_area pts 100 700 300 700 200 900\n"
    "fill_rectangle pts 1000 1000 1200 1100\n"
    "gdp.1 pts 100 1200 300 1400\n"
    "gdp.2 pts 800 800 950 800 800 650 150 0 ints 0 900\n"
    "gdp.3 pts 800 1200 900 1200 800 1100 100 0 ints 0 1800\n"
    "gdp.4 pts 1500 500 1620 500 120 0\n"
    "gdp.5 pts 1500 900 200 100\n"
    "gdp.6 pts 1500 1300 150 80 ints 450 2700\n"
    "gdp.7 pts 1500 1700 150 80 ints 0 900\n"
    "gdp.8 pts 200 2000 600 2300\n"
    "gdp.9 pts 700 2000 1100 2300\n"
    "gdp.10 pts 100 2500 800 0 ints 1 0 str \"Hi all\"\n"
    "gdp.11 pts 100 2700 0 0 40 0 40 0 str \"abc\"\n"
    "escape.21 pts 0 2800 0 2900\n"
    "set_clipping_rectangle pts 10 10 2300 3100 ints 1\n"
    "polyline pts 0 0 2399 3149\n";

TEST(MetafileRecording, EveryPointPlaysBackWhereTheScriptPutIt) {
    const std::string script = std::string(kOpenLetter) + kDrawing + "close_workstation\n";
    const std::vector<ScriptItem> items = script_items(script);
    // A normalised recording stores about 10.4 units for one device unit (32767 / 3149). Rounding
    // while recording is off by at most half a recorded unit, roughly 0.05 device units, which the
    // rounding on playback removes again. That is why equality can be asked for in both forms.
    for (Coordinates coordinates : {Coordinates::raster, Coordinates::normalised}) {
        const Recording recording = record_metafile(items, kLetterArea, coordinates, "s.zcs");
        const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
        ASSERT_TRUE(parsed.ok()) << parsed.error->message();
        const std::vector<ScriptCall> back = calls_of(
            metafile_to_calls(parsed.metafile, open_call(), kLetterArea, FitMode::keep_proportions));
        const std::vector<ScriptCall> original = calls_of(items);
        ASSERT_EQ(back.size(), original.size());
        // The comparison starts behind the open: back[0] is the open given to the player, with
        // another file name than the script's. The sizes agree because the script closes its
        // workstation, so no ending is added.
        for (std::size_t i = 1; i < back.size(); ++i) {
            EXPECT_EQ(back[i].opcode, original[i].opcode) << i;
            EXPECT_EQ(back[i].sub, original[i].sub) << i;
            EXPECT_EQ(back[i].pts, original[i].pts)
                << (coordinates == Coordinates::raster ? "raster: " : "normalised: ") << call_script_line(original[i]);
            EXPECT_EQ(back[i].ints, original[i].ints) << call_script_line(original[i]);
        }
    }
}

TEST(MetafileRecording, ANormalisedRecordingSpansTheLongerSideAndKeepsThePagesProportions) {
    const Recording recording = record_metafile(script_items(std::string(kOpenLetter) +
                                                             "polyline pts 0 0 2399 3149\ngdp.4 pts 0 0 0 0 3149 0\n"),
                                                kLetterArea, Coordinates::normalised, "s.zcs");
    const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.header.coordinates, Coordinates::normalised);
    EXPECT_EQ(parsed.metafile.header.window, (WordRectangle{0, 0, 24962, 32767}));   // 2399 · 32767 / 3149, rounded down
    EXPECT_EQ(parsed.metafile.header.extents, parsed.metafile.header.window);
    // The window's width is cut down to 24962, but a point at the right edge is rounded to the
    // nearest unit: 2399 · 32767 / 3149 = 24962.86 becomes 24963, one unit past the window. Played
    // back it still rounds to 2399. The longer side is exact, 3149 becoming 32767.
    EXPECT_EQ(parsed.metafile.records[0].pts, w({0, 32767, 24963, 0})) << "y turned over";
    EXPECT_EQ(parsed.metafile.records[1].pts, w({0, 32767, 0, 32767, 32767, 0})) << "the radius scaled, not moved";
}

TEST(MetafileRecording, CountsAreThoseTheDriverWouldHaveSeen) {
    // The control words override what the line supplies, and what is recorded is the result. Three
    // points counted with two given are filled up with zeros; a count of 1 keeps just the 'a' of
    // "abc". -1 is read as the unsigned 65535 and held at 512 points, of which the first is (7, 8)
    // and the rest zeros.
    const Recording recording = record_metafile(
        script_items(std::string(kOpenLetter) +
                     "polyline pts 1 2 3 4 ctl 1=3\n"           // a count beyond what the line supplies: zeros
                     "text pts 5 6 str \"abc\" ctl 3=1\n"       // a count short of it
                     "polymarker pts 7 8 ctl 1=-1\n"            // 65535 points: as many as a line may supply
                     "gdp.2 pts 1 1 ctl 5=4 ctl 6=0 mode 3\n"),  // the sub-function by ctl; handle and mode unrecorded
        kLetterArea, Coordinates::raster, "s.zcs");
    const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const std::vector<MetafileRecord>& r = parsed.metafile.records;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].pts, w({1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(r[1].ints, w({'a'}));
    EXPECT_EQ(r[2].point_count(), 512u);
    EXPECT_EQ(r[2].pts[0], 7);
    EXPECT_EQ(r[2].pts[2], 0);
    EXPECT_EQ(r[3].opcode, 11);
    EXPECT_EQ(r[3].sub, 4);
}

struct NoteCase {
    const char* name;
    std::string script;
    std::vector<std::string> notes;
};

// A note does not stop the recording: in each case there is no error and the bytes read back as a
// metafile. Notes carry the script's line number. Calls behind the first job are reported once, at
// the first of them, and not call by call.
TEST(MetafileRecording, WhatAMetafileCannotHoldIsNoted) {
    const NoteCase cases[] = {
        {"nothing to note", std::string(kOpenLetter) + "polyline pts 1 2 3 4\nclose_workstation\n", {}},
        {"a home directive", std::string("home C:\\OTHER\n") + kOpenLetter + "close_workstation\n",
         {"s.zcs:1: note: home directive not recorded: a metafile plays with the home directory of the player"}},
        {"calls outside the first job",
         std::string("escape.20\n") + kOpenLetter + "close_workstation\n" + kOpenLetter + "close_workstation\n",
         {"s.zcs:1: note: call before the first open workstation not recorded",
          "s.zcs:4: note: the calls from here on are not recorded: a metafile holds one job"}},
        {"other first values", "open_workstation ints 1 2 1 3 1 14 1 0 0 1 2\nclose_workstation\n",
         {"s.zcs:1: note: the first values of open workstation (ints 1 to 9) are not recorded: a metafile plays "
          "with 1 1 3 1 1 1 0 0 1"}},
        {"an escape that playback skips", std::string(kOpenLetter) + "escape.40\nclose_workstation\n",
         {"s.zcs:2: note: recorded, but a metafile player skips this call"}},
        {"no close", std::string(kOpenLetter) + "polyline pts 1 2 3 4\n",
         {"s.zcs:2: note: the job is not closed: the metafile plays with a page end and a close behind it"}},
    };
    for (const NoteCase& c : cases) {
        const Recording recording = record_metafile(script_items(c.script), kLetterArea, Coordinates::raster, "s.zcs");
        EXPECT_FALSE(recording.error) << c.name;
        EXPECT_EQ(recording.notes, c.notes) << c.name;
        EXPECT_TRUE(read_metafile(recording.bytes, "r.zmf").ok()) << c.name;
    }
}

// error and notes are kept apart. Without an open there is no page for the header and no printable
// area to map onto, so the recording ends with an error and no bytes, not with an empty metafile.
TEST(MetafileRecording, AScriptWithoutAnOpenWorkstationRecordsNothing) {
    const Recording recording =
        record_metafile(script_items("polyline pts 1 2 3 4\n"), kLetterArea, Coordinates::raster, "s.zcs");
    ASSERT_TRUE(recording.error);
    EXPECT_EQ(*recording.error, "s.zcs: error: the script opens no workstation: a metafile records one job");
    EXPECT_TRUE(recording.bytes.empty());
}

// ---- Whole jobs through the player ---------------------------------------------------------

class TempDirectory {
public:
    // mkdtemp replaces the X's in place, so the name must be an array that can be written and not
    // a string literal. The home directory is made here as well, because the players and the
    // program under test are started with it. It is empty until a test puts a file there.
    TempDirectory() {
        char name[] = "/tmp/metafile_test.XXXXXX";
        path_ = ::mkdtemp(name);
        fs::create_directories(home());
    }
    ~TempDirectory() {
        // The overload with an error code does not throw when something cannot be removed, which
        // matters in a destructor. Copying is forbidden because two owners would both remove the
        // directory.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const fs::path& path() const { return path_; }
    fs::path home() const { return path_ / "DRIVERS"; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// DOS drive D: is the current directory: the jobs land in the scratch one.
class InDirectory {
public:
    // The current directory belongs to the whole process, so it is saved and put back. Declare
    // this object after the TempDirectory it enters: destruction runs in reverse order, and the
    // process then leaves the directory before it is removed.
    explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(saved_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    fs::path saved_;
};

// A file that cannot be opened reads as an empty string, without an error. Tests that compare two
// jobs therefore first check that the original is not empty, or two missing files would pass as
// equal. Binary mode keeps the bytes as they are.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Plays the items with a player of its own; the reports of failed opens.
std::string play(const fs::path& home, const std::vector<ScriptItem>& items, std::ostream* trace = nullptr) {
    HostSetup setup;
    setup.home_dir = home.string();
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    EXPECT_NE(player, nullptr) << why;
    if (!player) return why;
    std::ostringstream reports;
    player->play(items, "items", trace, reports);
    player->finish();
    return reports.str();
}

struct RoundTripCase {
    const char* name;
    std::string script;
};

// The name "script.ps" has nine characters and fills words 12 to 20, so the zeros run from word 21
// to word 100. 700 and 900 then stand in words 101 and 102, where a custom page keeps its size. A
// longer or shorter name would shift them.
std::string custom_page_open() {
    std::string open = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0xFF00 str \"script.ps\" ints";
    for (int k = 21; k < 101; ++k) open += " 0";
    return open + " 700 900\n";
}

std::vector<RoundTripCase> round_trip_cases() {
    // The cases differ in page and in how the last page ends. The landscape points reach x = 3300,
    // which fits only the turned page: entry 21 has an area of 2330 × 3356 upright and 3356 × 2330
    // turned.
    return {
        {"letter, page ended by escape 20 and close", std::string(kOpenLetter) + kDrawing + "escape.20\nclose_workstation\n"},
        {"letter, last page ended by the close", std::string(kOpenLetter) + kDrawing + "escape.20\n" + kDrawing +
                                                     "close_workstation\n"},
        {"A4 in landscape", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x1500 str \"script.ps\"\n"
                            "escape.28 ints 2\nescape.27 ints 1\n"
                            "polyline pts 100 100 3300 2300\ngdp.4 pts 1500 1000 0 0 300 0\n"
                            "gdp.5 pts 2500 1500 400 100\ntext pts 2800 2200 str \"landscape\"\nclose_workstation\n"},
        {"a custom page", custom_page_open() + "polyline pts 10 10 1900 2500\ngdp.4 pts 1000 1000 0 0 500 0\n"
                                               "close_workstation\n"},
        {"an empty job", std::string(kOpenLetter) + "close_workstation\n"},
    };
}

TEST(MetafileJobs, AMetafileRecordedFromAScriptPlaysTheSameJob) {
    for (const RoundTripCase& c : round_trip_cases()) {
        for (Coordinates coordinates : {Coordinates::raster, Coordinates::normalised}) {
            const std::string name = std::string(c.name) + (coordinates == Coordinates::raster ? ", raster" : ", normalised");
            // A new directory for each case and coordinate form keeps a job left over from an
            // earlier round from being compared by mistake. Names without a directory, such as
            // r.zmf, resolve to it through InDirectory.
            TempDirectory dir;
            InDirectory here(dir.path());
            const std::vector<ScriptItem> items = script_items(c.script);
            EXPECT_EQ(play(dir.home(), items), "") << name;
            const std::string job = read_file(dir / "script.ps");
            ASSERT_FALSE(job.empty()) << name;

            // Recording and loading both take the same home directory, since both have to learn
            // the printable area from it. Different areas at the two ends would scale the points,
            // and the jobs would no longer be equal byte for byte.
            const RecordOutcome recorded =
                record_script_to_file(items, "s.zcs", dir.home().string(), coordinates, "r.zmf");
            ASSERT_TRUE(recorded.written) << name << ": " << recorded.messages.front();
            EXPECT_TRUE(recorded.messages.empty()) << name << ": " << recorded.messages.front();
            const LoadedMetafile loaded = load_metafile_file("r.zmf", {dir.home().string(), FitMode::keep_proportions, {}});
            ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.errors.front();
            EXPECT_EQ(play(dir.home(), loaded.calls), "") << name;
            EXPECT_EQ(read_file(dir / "r.ps"), job) << name << ": the metafile's job";

            // The dump opens the same job file as the metafile did. Removing it first makes sure
            // that the next comparison reads a file written by the dump's calls.
            fs::remove(dir / "r.ps");
            const ParseResult dump = parse_call_script(loaded.dump, "dump.zcs");
            ASSERT_TRUE(dump.ok()) << name << ": " << dump.errors.front().message();
            EXPECT_EQ(play(dir.home(), dump.items), "") << name;
            EXPECT_EQ(read_file(dir / "r.ps"), job) << name << ": the dump's job";
        }
    }
}

TEST(MetafileJobs, TheTraceNumbersTheCallsByRecord) {
    TempDirectory dir;
    InDirectory here(dir.path());
    MetafileBuilder b;
    // Record 1 is an escape that playback skips, so the trace is expected to go from 0 straight to
    // 2. Three records put the end mark at number 4, and both calls of the player's ending carry
    // it.
    b.header(raster_1000()).record(5, 40, {}, {}).record(12, 0, {0, 21}, {}).record(6, 0, {0, 0, 10, 10}, {});
    const std::vector<uint8_t> bytes = b.end_mark().bytes();
    const LoadedMetafile loaded = load_metafile(bytes, "t.zmf", {dir.home().string(), FitMode::keep_proportions, {}});
    ASSERT_TRUE(loaded.ok()) << loaded.errors.front();
    std::ostringstream trace;
    EXPECT_EQ(play(dir.home(), loaded.calls, &trace), "");
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    // Each trace line is cut in front of its return value, leaving line, opcode and sub-function.
    // If that key were missing, find would give npos and the whole line would be kept, which fails
    // the comparison.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(",\"return\"")));
    const std::vector<std::string> expected = {
        "{\"line\":0,\"opcode\":1,\"sub\":0",  "{\"line\":2,\"opcode\":12,\"sub\":0", "{\"line\":3,\"opcode\":6,\"sub\":0",
        "{\"line\":4,\"opcode\":5,\"sub\":20", "{\"line\":4,\"opcode\":2,\"sub\":0",
    };
    EXPECT_EQ(lines, expected);
    // The window of 1000 lands on 2399 units across: a character height of 21
    // is 50 device units, 12 points, reported back as 50.
    EXPECT_NE(trace.str().find("\"line\":2,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],"
                               "\"pts_out\":[50,50,50,50]"),
              std::string::npos)
        << trace.str();
    EXPECT_FALSE(read_file(dir / "t.ps").empty()) << "the job goes to the file named after the metafile";
}

TEST(MetafileJobs, LoadingReportsFaultsReadyToPrint) {
    TempDirectory dir;
    // The last member is the name of the job file. Left empty, it is derived from the name of the
    // metafile.
    const MetafileSettings settings{dir.home().string(), FitMode::keep_proportions, {}};
    const std::vector<uint8_t> broken = MetafileBuilder().header(header_of_length(3)).end_mark().bytes();
    LoadedMetafile loaded = load_metafile(broken, "b.zmf", settings);
    EXPECT_EQ(loaded.errors, std::vector<std::string>{"b.zmf:@2: error: header length 3 is below 4 words"});
    EXPECT_TRUE(loaded.calls.empty());

    loaded = load_metafile_file((dir / "absent.zmf").string(), settings);
    ASSERT_EQ(loaded.errors.size(), 1u);
    EXPECT_EQ(loaded.errors[0], (dir / "absent.zmf").string() + ": error: cannot read: No such file or directory");

    const std::vector<uint8_t> fine = MetafileBuilder().header({}).end_mark().bytes();
    // The limit is 88 characters and 89 is the first length refused. A name of 88 starts at word
    // 12 of the open and ends at word 99, clear of words 101 and 102 that hold a custom page size.
    loaded = load_metafile(fine, "f.zmf", {settings.host_home_dir, FitMode::keep_proportions, std::string(89, 'x')});
    EXPECT_EQ(loaded.errors, std::vector<std::string>{"f.zmf: error: the job file name " + std::string(89, 'x') +
                                                      " is longer than 88 characters"});
    loaded = load_metafile(fine, "f.zmf", {(dir / "no-such-home").string(), FitMode::keep_proportions, {}});
    ASSERT_EQ(loaded.errors.size(), 1u);
    // Only the start of the message is compared, because the reason behind the colon comes from
    // the attempt to open a player with that home directory. rfind with position 0 matches at the
    // very beginning or not at all.
    EXPECT_EQ(loaded.errors[0].rfind("f.zmf: error: cannot learn the printable area of the page: ", 0), 0u)
        << loaded.errors[0];
}

TEST(MetafileJobs, RecordingReportsWhatKeepsTheFileFromBeingWritten) {
    TempDirectory dir;
    InDirectory here(dir.path());
    const std::string home = dir.home().string();
    const std::vector<ScriptItem> drawing = script_items(std::string(kOpenLetter) + "close_workstation\n");

    // Faults are tested at three stages: writing the file, recording the script, and learning the
    // printable area. written must be false in all three, and the one message is ready to print.
    // The middle case also checks that no file r.zmf was created.
    RecordOutcome outcome = record_script_to_file(drawing, "s.zcs", home, Coordinates::raster, "no/such/dir/r.zmf");
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"zokps: cannot write the metafile no/such/dir/r.zmf: No such "
                                                         "file or directory"});

    outcome = record_script_to_file(script_items("polyline pts 1 2 3 4\n"), "s.zcs", home, Coordinates::raster, "r.zmf");
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.messages,
              std::vector<std::string>{"s.zcs: error: the script opens no workstation: a metafile records one job"});
    EXPECT_FALSE(fs::exists(dir / "r.zmf"));

    outcome = record_script_to_file(drawing, "s.zcs", (dir / "absent").string(), Coordinates::raster, "r.zmf");
    EXPECT_FALSE(outcome.written);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0].rfind("s.zcs:1: error: cannot learn the printable area of the page: ", 0), 0u)
        << outcome.messages[0];

    // Two notes are expected for one script: escape 40 is recorded but skipped on playback, and
    // the job is not closed. The file is written all the same, so messages that are not empty do
    // not by themselves mean failure; written decides.
    outcome = record_script_to_file(script_items(std::string(kOpenLetter) + "escape.40\n"), "s.zcs", home,
                                    Coordinates::raster, "r.zmf");
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.messages.size(), 2u) << "the notes are passed on";
    const std::string written = read_file(dir / "r.zmf");
    EXPECT_TRUE(read_metafile(std::vector<uint8_t>(written.begin(), written.end()), "r.zmf").ok());
}

TEST(MetafileJobs, TheJobFileIsNamedAfterTheMetafile) {
    // Directory and extension are dropped, so the job lands in the current directory and not next
    // to the metafile. The rest of the name keeps its letter case. Standard input and an empty
    // name have nothing to derive from and give metafile.ps.
    EXPECT_EQ(default_job_file("drawing.zmf"), "drawing.ps");
    EXPECT_EQ(default_job_file("/old/disks/PLAN.ZMF"), "PLAN.ps");
    EXPECT_EQ(default_job_file("noextension"), "noextension.ps");
    EXPECT_EQ(default_job_file("<stdin>"), "metafile.ps");
    EXPECT_EQ(default_job_file(""), "metafile.ps");
}

TEST(MetafileJobs, ThePrintableAreaIsLearntWithoutWritingAJob) {
    TempDirectory dir;
    InDirectory here(dir.path());
    std::string why;
    const std::optional<PrintableArea> letter =
        printable_area_of(script_call(kOpenLetter), dir.home().string(), std::nullopt, &why);
    ASSERT_TRUE(letter) << why;
    EXPECT_EQ(*letter, kLetterArea);
    EXPECT_FALSE(fs::exists(dir / "script.ps")) << "the probe's job is discarded";
    const std::optional<PrintableArea> a4 = printable_area_of(
        script_call("open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x1501 0"), dir.home().string(), std::nullopt, &why);
    ASSERT_TRUE(a4) << why;
    EXPECT_EQ(*a4, (PrintableArea{2330, 3356}));
    // Margins of the configuration file count too.
    write_file(dir.home() / "PSTZOK.CNF", "margins(0 0 0 0)\n");
    const std::optional<PrintableArea> no_margins =
        printable_area_of(script_call(kOpenLetter), dir.home().string(), std::nullopt, &why);
    ASSERT_TRUE(no_margins) << why;
    EXPECT_EQ(*no_margins, (PrintableArea{2549, 3299})) << "the margins of the configuration file count";
}

// ---- Whole jobs through zokps ------------------------------------------------------------

// The program under test: $ZOKPS_PROGRAM when set (a build of zokps with
// the metafile options wired in), else the built zokps.
fs::path zokps_program() {
    const char* given = std::getenv("ZOKPS_PROGRAM");
    return given != nullptr ? fs::path(given) : fs::path(ZOK_BINARY_DIR) / "zokps";
}

// status is the exit code of a program that ended by itself and -1 for one ended by a signal, so a
// crash cannot be mistaken for exit code 0.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Output goes into two files and not into pipes, so the child cannot block on a full pipe while
// the parent waits for it. cwd should be an absolute path: the child opens the files after
// changing into that directory, and a relative path would then point elsewhere.
RunResult run_program(const fs::path& cwd, const fs::path& program, std::vector<std::string> args) {
    const fs::path out = cwd / ".out", err = cwd / ".err";
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must not change after this loop and has to
    // live until the child has started. execv needs the null pointer at the end.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // The child leaves by _exit and not by exit, so it does not run the exit handlers or flush the
    // buffered streams it shares a copy of with the test program. 126 means the directory could
    // not be entered and 127 that the program could not be started.
    if (child == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int fds[3] = {::open("/dev/null", O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int i = 0; i < 3; ++i) ::dup2(fds[i], i);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The members of a braced list are evaluated from left to right and before the two files are
    // removed, so the output is in memory by then and the directory is left without helper files.
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
}

RunResult run_in(const fs::path& cwd, std::vector<std::string> args) {
    return run_program(cwd, zokps_program(), std::move(args));
}

// Ghostscript runs a one-line PostScript program that opens the PDF and prints its page count to
// standard output. NOSAFER is needed because the program opens a file by name. A failed run gives
// no value, which compares unequal to any expected count; output that does not start with a number
// counts as 0.
std::optional<int> pdf_page_count(const fs::path& cwd, const fs::path& gs, const fs::path& pdf) {
    const RunResult result = run_program(
        cwd, gs, {"-q", "-dNODISPLAY", "-dNOSAFER", "-c", "(" + pdf.string() + ") (r) file runpdfbegin pdfpagecount = quit"});
    if (result.status != 0) return std::nullopt;
    return std::atoi(result.out.c_str());
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty directory and
// home. The child process changes into that directory itself, which is why these tests need no
// InDirectory. A fatal failure in SetUp keeps the test body from running.
class ZokpsMetafiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(zokps_program())) << zokps_program() << " is not built"; }

    RunResult zokps(std::vector<std::string> args) {
        // The home option is put before the test's own arguments, so tests name only what they are
        // about, and no run picks up a configuration from elsewhere.
        args.insert(args.begin(), {"--home", dir_.home().string()});
        return run_in(dir_.path(), args);
    }

    TempDirectory dir_;
};

TEST_F(ZokpsMetafiles, ARecordedScriptPlaysBackAsTheSameJob) {
    const std::string script = std::string(kOpenLetter) + kDrawing + "escape.20\nclose_workstation\n";
    write_file(dir_ / "s.zcs", script);
    ASSERT_EQ(zokps({"s.zcs"}).status, 0);
    const std::string job = read_file(dir_ / "script.ps");
    ASSERT_FALSE(job.empty());
    for (const char* option : {"--record", "--record-normalised"}) {
        const RunResult recorded = zokps({option, "drawing.zmf", "s.zcs"});
        EXPECT_EQ(recorded.status, 0) << option << ": " << recorded.err;
        EXPECT_EQ(recorded.err, "") << option;
        const RunResult played = zokps({"drawing.zmf"});
        EXPECT_EQ(played.status, 0) << option << ": " << played.err;
        EXPECT_EQ(played.out, "") << option;
        EXPECT_EQ(read_file(dir_ / "drawing.ps"), job) << option;
        // Both options write drawing.zmf and play into drawing.ps. Without this removal the second
        // round could pass on the job left by the first.
        fs::remove(dir_ / "drawing.ps");
    }
}

TEST_F(ZokpsMetafiles, TheDumpIsACallScriptOfTheSameJob) {
    write_file(dir_ / "s.zcs", std::string(kOpenLetter) + kDrawing + "close_workstation\n");
    ASSERT_EQ(zokps({"--record-normalised", "d.zmf", "s.zcs"}).status, 0);
    const RunResult dump = zokps({"--dump", "d.zmf"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_FALSE(fs::exists(dir_ / "d.ps")) << "--dump plays nothing";
    // gdp.4 is the twelfth line of kDrawing, and the open in front of it is not recorded, so its
    // record number is 12. The points equal those of the script even though the file holds
    // normalised ones, since the dump shows mapped coordinates.
    EXPECT_NE(dump.out.find("gdp.4 pts 1500 500 1620 500 120 0  # record 12\n"), std::string::npos) << dump.out;
    write_file(dir_ / "dump.zcs", dump.out);
    ASSERT_EQ(zokps({"dump.zcs"}).status, 0);
    // The dump's open names the job after the metafile, hence d.ps, while the script itself writes
    // script.ps. The two jobs therefore exist side by side and can be compared.
    const std::string from_dump = read_file(dir_ / "d.ps");
    ASSERT_EQ(zokps({"s.zcs"}).status, 0);
    EXPECT_EQ(from_dump, read_file(dir_ / "script.ps")) << "the dump replays the script's job";
}

TEST_F(ZokpsMetafiles, StretchingChangesOnlyWhereThePointsLand) {
    MetafileBuilder b;
    b.header(normalised_1000()).record(6, 0, {0, 0, 1000, 1000}, {});
    const std::vector<uint8_t>& bytes = b.end_mark().bytes();
    std::ofstream(dir_ / "sq.zmf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    const RunResult keep = zokps({"--dump", "sq.zmf"});
    const RunResult stretch = zokps({"--fit", "stretch", "--dump", "sq.zmf"});
    ASSERT_EQ(keep.status, 0) << keep.err;
    ASSERT_EQ(stretch.status, 0) << stretch.err;
    // Keeping proportions, the factor is 2399 / 1000, which leaves 3149 − 2399 = 750 units of
    // height and 375 above the drawing. With y upward the lower end lands at 375 + 2399 = 2774 and
    // the upper one at 375. Stretched, the same line runs from 3149 to 0.
    EXPECT_NE(keep.out.find("polyline pts 0 2774 2399 375  # record 1\n"), std::string::npos) << keep.out;
    EXPECT_NE(stretch.out.find("polyline pts 0 3149 2399 0  # record 1\n"), std::string::npos) << stretch.out;
    EXPECT_EQ(zokps({"--fit", "sideways", "sq.zmf"}).status, 2);
}

TEST_F(ZokpsMetafiles, AMalformedFileIsReportedAndPlaysNothing) {
    // The record promises three points, or 12 bytes, but two words follow. The record starts at
    // byte 48 and its point count at 50, which is the offset in the message.
    const std::vector<uint8_t> bytes = MetafileBuilder().header({}).record_head(6, 0, 3, 0).words({1, 2}).bytes();
    std::ofstream(dir_ / "bad.zmf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    const RunResult result = zokps({"--trace", "t.jsonl", "bad.zmf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(
                  "bad.zmf:@50: error: record 1 counts 3 points (12 bytes), but only 4 bytes follow its opcode and counts"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "bad.ps"));
    // read_file returns an empty string for an absent file too, so the check holds whether the
    // trace was created empty or not created at all.
    EXPECT_TRUE(read_file(dir_ / "t.jsonl").empty()) << "no call made";
}

TEST_F(ZokpsMetafiles, AMetafileBecomesAPdf) {
    const char* path = std::getenv("PATH");
    const std::optional<std::string> gs = find_program("gs", path ? path : "");
    if (!gs) GTEST_SKIP() << "Ghostscript is not installed";
    // The home directory of the fixture is empty. The prologue is copied into it because here the
    // job is really run by Ghostscript, whereas the other tests merely compare jobs with each
    // other.
    fs::copy_file(fs::path(ZOK_SOURCE_DIR) / "prologue" / "PSTZOK.PRE", dir_.home() / "PSTZOK.PRE");
    // Escape 20 ends the first page and the close ends the second, so the PDF must have two pages.
    // A lost or doubled page end would show in the count.
    write_file(dir_ / "s.zcs", std::string(kOpenLetter) + kDrawing + "escape.20\n" + kDrawing + "close_workstation\n");
    ASSERT_EQ(zokps({"--record", "drawing.zmf", "s.zcs"}).status, 0);
    const RunResult result = zokps({"drawing.zmf", "--pdf", "drawing.pdf"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pdf_page_count(dir_.path(), *gs, dir_ / "drawing.pdf"), 2);
}

}  // namespace
}  // namespace zok::host
