// Reading a metafile: the header, the records, the file mark and every way a
// file can be malformed, reported at its byte offset.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/metafile_fixtures.h"
#include "tests/support/temp_directory.h"

namespace zok::host {
namespace {

using test::error_of;
using test::header_of_length;
using test::kFile;
using test::MetafileBuilder;
using test::MetafileHeaderWords;
using test::parse;
using test::TempDirectory;
using test::w;

// A file written out byte by byte: a 14-word header, a polyline, an escape
// with one integer word, the end mark.
TEST(MetafileReading, HandMadeFileReadsAsItsBytesSay) {
    // Words are stored low byte first and read as signed coordinates: 0x9C, 0xFF is 0xFF9C, which
    // is -100. The bytes are spelled out instead of coming from the builder, so an error shared by
    // builder and reader cannot hide.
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
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const MetafileHeader& h = parsed.metafile.header;
    EXPECT_EQ(h.header_words, 14);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.coordinates, Coordinates::raster);
    EXPECT_EQ(h.extents, (WordRectangle{10, 20, 1000, 2000}));
    EXPECT_EQ(h.page_width, 2159);
    EXPECT_EQ(h.page_height, 2794);
    EXPECT_EQ(h.window, (WordRectangle{0, 2000, 1000, 0}));
    // The count is asserted first because the lines below index into the records.
    ASSERT_EQ(parsed.metafile.records.size(), 2u);
    const MetafileRecord& line = parsed.metafile.records[0];
    EXPECT_EQ(line.number, 1);
    // The header's 14 words take 28 bytes, so the first record starts right behind them.
    EXPECT_EQ(line.offset, 28u);
    EXPECT_EQ(line.opcode, 6);
    EXPECT_EQ(line.pts, w({100, 200, -100, 300}));
    EXPECT_TRUE(line.ints.empty());
    const MetafileRecord& copies = parsed.metafile.records[1];
    EXPECT_EQ(copies.number, 2);
    // 28 plus 8 bytes of opcode and counts plus 8 bytes of points is 44.
    EXPECT_EQ(copies.offset, 44u);
    EXPECT_EQ(copies.opcode, 5);
    EXPECT_EQ(copies.sub, 28);
    EXPECT_EQ(copies.ints, w({3}));
    // The offset is that of the end mark itself: 44 plus 8 bytes of head plus one 2-byte word.
    EXPECT_EQ(parsed.metafile.end_offset, 54u);
    // The number that a record in the place of the end mark would have, one more than the records
    // read.
    EXPECT_EQ(parsed.metafile.end_number(), 3);
}

// The header length decides which fields exist. The fields are filled with nonzero values here, so
// a value that gets past the length would show up in the result.
TEST(MetafileReading, WordsThatAShortHeaderLacksCountAsZero) {
    MetafileHeaderWords fields;
    fields.coordinates = 2;
    fields.extents[0] = 5;
    fields.extents[1] = 6;
    fields.extents[2] = 7;
    fields.extents[3] = 8;
    fields.page[0] = 2100;
    fields.page[1] = 2970;
    fields.window[2] = 99;

    // Records start right behind the counted words, so word 4 of this file is already the end mark
    // and must not be taken for the first extent.
    fields.length = 4;   // mark, length, version, flag: nothing more
    MetafileParse parsed = parse(MetafileBuilder().header(fields).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.header.coordinates, Coordinates::raster);
    EXPECT_TRUE(parsed.metafile.header.extents.is_unset());
    EXPECT_EQ(parsed.metafile.header.page_width, 0);
    EXPECT_TRUE(parsed.metafile.header.window.is_unset());

    // Words 4 to 7 are the extents and word 8 is the page width, so nine words end exactly between
    // width and height.
    fields.length = 9;   // the extents and the page width, not the height
    parsed = parse(MetafileBuilder().header(fields).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.header.extents, (WordRectangle{5, 6, 7, 8}));
    EXPECT_EQ(parsed.metafile.header.page_width, 2100);
    EXPECT_EQ(parsed.metafile.header.page_height, 0);
    EXPECT_TRUE(parsed.metafile.header.window.is_unset());
}

// The reader must find the first record by the header length and not by the fields it knows, and
// must stop at the end mark without looking at what follows.
TEST(MetafileReading, HeaderWordsBehindTheWindowAreSkippedAndBytesBehindTheEndMarkIgnored) {
    MetafileBuilder b;
    // These are the 14 words with a known meaning; the length of 20 announces six more.
    b.words({0xFFFF, 20, 1, 2, 0, 0, 100, 100, 0, 0, 0, 100, 100, 0});
    b.words({6, 6, 6, 6, 6, 6});   // words 14..19: look like a record, but belong to the header
    b.record(Op::polyline, {1, 2, 3, 4}, {}).end_mark();
    // Read as a record, these words would be cut short and give an error, so a successful read
    // shows that the end mark ended the reading.
    b.words({0x1A1A, 0, 7});       // padding of the last block
    const MetafileParse parsed = parse(b);
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    ASSERT_EQ(parsed.metafile.records.size(), 1u);
    // 20 header words are 40 bytes. A reader that went on behind the window would have placed the
    // first record at 28.
    EXPECT_EQ(parsed.metafile.records[0].offset, 40u);
    EXPECT_EQ(parsed.metafile.records[0].pts, w({1, 2, 3, 4}));
}

// The reader keeps what the file holds and applies no limit of the driver to it; the limits of a
// call line come in when the records are turned into calls.
TEST(MetafileReading, CountsAboveTheDriversCapacitiesAreReadAsRecorded) {
    std::vector<int> many_points(2 * 200), many_ints(300);
    // Rising values make each word differ from its neighbours.
    for (std::size_t i = 0; i < many_points.size(); ++i) many_points[i] = static_cast<int>(i);
    for (std::size_t i = 0; i < many_ints.size(); ++i) many_ints[i] = static_cast<int>(i) + 7;
    const MetafileParse parsed = parse(MetafileBuilder().header({}).record(Op::polyline, many_points, many_ints).end_mark());
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.records[0].point_count(), 200u);
    EXPECT_EQ(parsed.metafile.records[0].ints.size(), 300u);
    // The last of 300 words is 299 + 7, so the array was read to its end and from the right start.
    EXPECT_EQ(parsed.metafile.records[0].ints.back(), 306);
}

struct MarkCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool metafile;
};

TEST(MetafileReading, AFileIsAMetafileByItsMark) {
    // Two bytes are enough to decide, and fewer than two are a plain no. The bytes 0xFF, 0xFE
    // differ from the mark in the second byte alone, so both have to be compared.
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

// The two names are swapped against their contents: a metafile under the script's ending and a
// script under the metafile's. Only the content may decide.
TEST(MetafileReading, TheMarkDecidesWhateverTheFileIsCalled) {
    const TempDirectory dir("metafile_mark");
    const std::vector<uint8_t> bytes = MetafileBuilder().header({}).end_mark().bytes();
    // The string is built from a range because the bytes contain zeros, at which a C string would
    // end.
    dir.file("drawing.zcs", std::string(bytes.begin(), bytes.end()));
    dir.file("drawing.zmf", "polyline pts 1 2 3 4\n");
    EXPECT_TRUE(is_metafile_file(dir.at("drawing.zcs")));
    EXPECT_FALSE(is_metafile_file(dir.at("drawing.zmf")));
    // A file that cannot be opened counts as no metafile and raises nothing.
    EXPECT_FALSE(is_metafile_file(dir.at("absent.zmf")));
}

// The message is compared in full, with file name, offset and wording, so a change to any of them
// has to be made here too.
struct MalformedCase {
    const char* name;
    MetafileBuilder file;
    const char* message;
};

TEST(MetafileReading, MalformedFilesAreReportedAtTheirByteOffset) {
    // The offset names the word at fault, not the start of the record. The default header is 48
    // bytes, so the first record's point count is at 50 and its integer count at 52. Counts are
    // unsigned: 0xFFFF is 65535 points or 262140 bytes, not -1. In the last case the counted word
    // swallows the end mark, and the missing mark is reported at 48 + 8 + 2 = 58.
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
        {"no end mark behind a record", MetafileBuilder().header({}).record(Op::polyline, {1, 2, 3, 4}, {}),
         "t.zmf:@64: error: the file ends without the end mark 0xFFFF"},
        {"an odd byte where the end mark belongs", MetafileBuilder().header({}).record(Op::update_workstation, {}, {}).byte(0xFF),
         "t.zmf:@56: error: the file ends inside record 2, in its opcode"},
        {"the file ends in a record's counts", MetafileBuilder().header({}).record(Op::update_workstation, {}, {}).words({6, 2, 0}),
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
    for (const MalformedCase& c : cases) {
        const MetafileParse parsed = parse(c.file);
        EXPECT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(error_of(c.file), c.message) << c.name;
        // This holds even where a good record came before the fault, as in the cases without an
        // end mark behind a record.
        EXPECT_TRUE(parsed.metafile.records.empty()) << c.name << ": a faulty file gives no records";
    }
}

}  // namespace
}  // namespace zok::host
