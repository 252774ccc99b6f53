// The image reader and the two forms of image data, called directly on
// data files of the simulated platform.
#include "image/image_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using Bytes = std::vector<uint8_t>;

constexpr const char* kDataFile = "DATA.BIN";

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeated(const Bytes& unit, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out = out + unit;
    return out;
}

std::string repeated_text(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// A shape of one plane with the given bytes per line, lines and pattern length.
ImageShape shape(Word line_bytes, Word lines, Word pattern_length = 1, Word planes = 1) {
    return {planes, pattern_length, line_bytes, lines};
}

// A job whose page is open, with a data file to decode into it.
struct DataRig {
    DriverFixture f;
    // The page is open before a test takes its mark, so the text of the job's opening stays out of
    // what send returns.
    DataRig() { f.open_and_start_page(); }

    // Puts the data in a file, reads it through an ImageReader and returns just the text that
    // send_image adds to the output. The file holds data alone, without an image header, because
    // decoding starts at the reader's first byte.
    std::string send(const Bytes& data, const ImageShape& s, bool expanded) {
        f.sim.add_file(kDataFile, data);
        const Word file = file_open(f.area(), kDataFile);
        EXPECT_NE(file, 0);
        ImageReader reader(f.area(), file);
        // The first block has to be in the buffer before send_image is called. An empty file is no
        // error here: its lines go out clear.
        reader.fill_first();
        const size_t mark = f.mark();
        send_image(f.area(), reader, s, expanded ? ImageForm::expanded : ImageForm::compact);
        file_close(f.area(), file);
        EXPECT_EQ(f.sim.open_handle_count(), 1);   // the job's own file
        return f.since(mark);
    }
    std::string expanded(const Bytes& data, const ImageShape& s) { return send(data, s, true); }
    std::string compact(const Bytes& data, const ImageShape& s) { return send(data, s, false); }
};

// ---- Reader ---------------------------------------------------------------------

Bytes numbered_bytes(int n) {
    Bytes out;
    // A step of 7 makes neighbours differ, and i / 256 shifts the sequence by one after each 256
    // bytes: byte 0 is 0, byte 256 is 1 and byte 512 is 2. Without the shift, a stale byte from
    // 256 places earlier would pass unnoticed.
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>((i * 7 + i / 256) & 0xFF));
    return out;
}

// Keeps the simulated file open for as long as the rig lives. Tests declare the rig before the
// reader, so the handle is still open for all of the reader's calls.
struct ReaderRig {
    DriverFixture f;
    Bytes content;
    Word file = 0;
    explicit ReaderRig(int size) : content(numbered_bytes(size)) {
        f.sim.add_file(kDataFile, content);
        file = file_open(f.area(), kDataFile);
    }
    ~ReaderRig() { file_close(f.area(), file); }
};

// The 2000 bytes arrive in blocks that end after bytes 511, 1022 and 1533, with 466 bytes in the
// last one. A plan is repeated until the file is used up, so its reads meet the block ends at
// different offsets; the plan of single bytes stops at each offset in turn.
TEST(ImageReader, ReadsTheFileInOrderThroughEveryRefillWithLookAheadAndPushBack) {
    // Read sizes that land exactly on, just before and just after the ends
    // of the first block (512 bytes) and the later ones (511 each).
    const std::vector<std::vector<UWord>> plans = {
        {1},   {511, 1, 1}, {512, 1}, {510, 2, 1}, {3, 255, 255, 255}, {511, 511, 1, 1}, {100, 412, 511, 511}, {255},
    };
    for (const auto& plan : plans) {
        ReaderRig rig(2000);
        ImageReader reader(rig.f.area(), rig.file);
        ASSERT_EQ(reader.fill_first(), 512);
        size_t at = 0;
        size_t step = 0;
        while (at < rig.content.size()) {
            const UWord n = plan[step++ % plan.size()];
            SCOPED_TRACE("read of " + std::to_string(n) + " at " + std::to_string(at));
            uint8_t got[512];
            // The last read is cut at the end of the file: the plan {512, 1} stands at 1539 after
            // six reads and asks for 512 more, of which 461 exist.
            const size_t expect = std::min<size_t>(n, rig.content.size() - at);
            ASSERT_EQ(reader.read(n, got), expect);
            for (size_t i = 0; i < expect; ++i) ASSERT_EQ(got[i], rig.content[at + i]);
            at += expect;
            if (at < rig.content.size()) {
                // Looking ahead comes before unread: at a block end it needs the next block, and
                // the byte given back afterwards must have survived that refill.
                ASSERT_TRUE(reader.has_byte());
                EXPECT_EQ(reader.peek(), rig.content[at]);
            }
            // The byte read last can be given back and read again.
            reader.unread();
            EXPECT_EQ(reader.peek(), rig.content[at - 1]);
            uint8_t again;
            ASSERT_EQ(reader.read(1, &again), 1);
            EXPECT_EQ(again, rig.content[at - 1]);
        }
        EXPECT_FALSE(reader.has_byte());
    }
}

// The 600 bytes are a block of 512 and one of 88. At the end, reads return 0 however often they
// are repeated, and peek gives 0, which could also be a real byte; has_byte is what tells the two
// apart.
TEST(ImageReader, AtTheEndOfTheFileGivesNoStaleBytes) {
    ReaderRig rig(600);
    ImageReader reader(rig.f.area(), rig.file);
    ASSERT_EQ(reader.fill_first(), 512);
    uint8_t got[512];
    ASSERT_EQ(reader.read(512, got), 512);
    EXPECT_EQ(reader.read(200, got), 88);
    EXPECT_FALSE(reader.has_byte());
    EXPECT_EQ(reader.peek(), 0);
    EXPECT_EQ(reader.read(5, got), 0);
    EXPECT_EQ(reader.read(1, got), 0);
    // The last byte can still be given back.
    reader.unread();
    ASSERT_EQ(reader.read(1, got), 1);
    EXPECT_EQ(got[0], rig.content[599]);
}

TEST(ImageReader, AShortFileFillsOnlyWhatItHolds) {
    ReaderRig rig(3);
    ImageReader reader(rig.f.area(), rig.file);
    EXPECT_EQ(reader.fill_first(), 3);
    uint8_t got[4];
    EXPECT_EQ(reader.read(4, got), 3);
    EXPECT_EQ(Bytes(got, got + 3), rig.content);
    ReaderRig empty(0);
    ImageReader none(empty.f.area(), empty.file);
    EXPECT_EQ(none.fill_first(), 0);
    EXPECT_FALSE(none.has_byte());
    EXPECT_EQ(none.read(1, got), 0);
}

// ---- The worked example and single records ----------------------------------------

TEST(ImageData, RunLengthExampleInBothForms) {
    // 00 00 FF 02 makes the next line stand for two, and 82 sets its 2 bytes; 80 02 gives the
    // third line the bits F0 0F. Bytes are sent inverted, so F0 0F becomes 0ff0. The expanded form
    // writes a line as 0 and its hex, and a repeated one as 1, the number of further copies, 0 and
    // the hex.
    const Bytes data = {0x00, 0x00, 0xFF, 0x02, 0x82, 0x80, 0x02, 0xF0, 0x0F};
    DataRig rig;
    EXPECT_EQ(rig.expanded(data, shape(2, 3)), crlf("1 1 0 0000\n0 0ff0\n"));
    // The compact form keeps the records: 4 with a line count, 1 or 0 with the length of a set or
    // clear run, 2 for a pattern run and 3 for a bit string. Its 4 2 counts the first line too,
    // where the expanded 1 1 counts further copies.
    EXPECT_EQ(rig.compact(data, shape(2, 3)), crlf("4 2 1 2 3 2 0ff0\n"));
}

TEST(ImageData, RecordsInBothForms) {
    struct Case {
        const char* what;
        Bytes data;
        ImageShape shape;
        const char* expanded;
        const char* compact;
    };
    // The expanded form is cut at the line, the compact one passes the last run on whole: F0 0F AA
    // in a line of 2 bytes gives 0ff0 in one and 3 3 0ff055 in the other. In a solid run the top
    // bit is the colour and the rest the length, so 85 is 5 set bytes and 05 is 5 clear ones.
    const Case cases[] = {
        {"replication of 1 counts once", {0x00, 0x00, 0x00, 0x01, 0x81, 0x01}, shape(1, 2), "1 0 0 00\n0 ff\n",
         "4 1 1 1 0 1 "},
        {"a line beginning with a pattern run", {0x00, 0x03, 0xAA}, shape(3, 1), "0 555555\n", "2 3 55\n"},
        {"pattern of two bytes", {0x00, 0x02, 0x12, 0x34}, shape(4, 1, 2), "0 edcbedcb\n", "2 2 edcb\n"},
        {"solid set run of 5", {0x85}, shape(5, 1), "0 0000000000\n", "1 5 "},
        {"solid clear run of 5", {0x05}, shape(5, 1), "0 ffffffffff\n", "0 5 "},
        {"runs of one line added up", {0x81, 0x80, 0x01, 0x3C, 0x01}, shape(3, 1), "0 00c3ff\n", "1 1 3 1 c3\n0 1 "},
        {"W = 1: one byte per line", {0x81, 0x01}, shape(1, 2), "0 00\n0 ff\n", "1 1 0 1 "},
        {"a last run beyond the line: only the line is sent", {0x80, 0x03, 0xF0, 0x0F, 0xAA}, shape(2, 1),
         "0 0ff0\n", "3 3 0ff055\n"},
        {"a pattern run beyond the line", {0x00, 0x04, 0xC3}, shape(3, 1), "0 3c3c3c\n", "2 4 3c\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataRig rig;
        EXPECT_EQ(rig.expanded(c.data, c.shape), crlf(c.expanded));
        EXPECT_EQ(rig.compact(c.data, c.shape), crlf(c.compact));
    }
}

TEST(ImageData, TwoPlanes) {
    struct Case {
        const char* what;
        Bytes data;
        Word line_bytes;
        const char* expanded;
        const char* compact;
    };
    // The expanded form joins the planes with OR before it inverts: F0 and 0C give FC, sent as 03.
    // The compact form sends the first plane alone, here 0f.
    const Case cases[] = {
        {"a pixel set in either plane is set", {0x80, 0x01, 0xF0, 0x80, 0x01, 0x0C}, 1, "0 03\n", "3 1 0f\n"},
        {"solid set in the second plane", {0x01, 0x81}, 1, "0 00\n", "0 1 "},
        {"solid clear in the second plane keeps the first", {0x81, 0x01}, 1, "0 00\n", "1 1 "},
        // Plane 0 runs one byte beyond the line; plane 1 starts again at byte 0.
        {"the next plane starts at the beginning of the line", {0x80, 0x03, 0xF0, 0x0F, 0xAA, 0x80, 0x01, 0x01, 0x01},
         2, "0 0ef0\n", "3 3 0ff055\n"},
        {"a pattern in the second plane", {0x02, 0x00, 0x02, 0x81}, 2, "0 7e7e\n", "0 2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataRig rig;
        EXPECT_EQ(rig.expanded(c.data, shape(c.line_bytes, 1, 1, 2)), crlf(c.expanded));
        EXPECT_EQ(rig.compact(c.data, shape(c.line_bytes, 1, 1, 2)), crlf(c.compact));
    }
}

TEST(ImageData, TwoPlanesOverSeveralLinesKeepTheirPlace) {
    // Each line: plane 0 bit string, plane 1 solid set of its first byte.
    const Bytes line = {0x80, 0x02, 0x11, 0x22, 0x81, 0x01};
    DataRig rig;
    EXPECT_EQ(rig.expanded(repeated(line, 3), shape(2, 3, 1, 2)), crlf(repeated_text("0 00dd\n", 3)));
    // The second plane is not sent, but it must still be read. If it were left in the file, its 81
    // 01 would be taken for the start of the next line and the later copies would no longer match.
    EXPECT_EQ(rig.compact(repeated(line, 3), shape(2, 3, 1, 2)), crlf(repeated_text("3 2 eedd\n", 3)));
}

// ---- Block boundaries -------------------------------------------------------------

// Filler lines of one byte each (a solid clear run of 1, bpl 1) put the
// record under test at a chosen offset of the file.
struct Straddle {
    const char* what;
    Bytes record;          // one scan line of bpl 1
    Word lines;            // lines it stands for
    Word pattern_length;
    const char* expanded;  // what it sends
    const char* compact;
};

TEST(ImageData, RecordsAcrossBlockBoundariesDecodeAsInsideABlock) {
    const Straddle cases[] = {
        {"replication record", {0x00, 0x00, 0xFF, 0x03, 0x81}, 3, 1, "1 2 0 00\n", "4 3 1 1 "},
        {"replication then pattern run", {0x00, 0x00, 0xFF, 0x02, 0x00, 0x01, 0x5A}, 2, 1, "1 1 0 a5\n", "4 2 2 1 a5\n"},
        {"pattern run at line start", {0x00, 0x01, 0x5A}, 1, 1, "0 a5\n", "2 1 a5\n"},
        {"pattern run with a long pattern", {0x00, 0x01, 0x5A, 0x11, 0x22, 0x33}, 1, 4, "0 a5\n", "2 1 a5eeddcc\n"},
        {"bit string", {0x80, 0x03, 0x12, 0x34, 0x56}, 1, 1, "0 ed\n", "3 3 edcba9\n"},
    };
    // The first block ends after byte 511, the second after byte 1022.
    const int block_ends[] = {512, 1023};
    for (const Straddle& c : cases) {
        for (int block_end : block_ends) {
            // Here into is the number of record bytes that still lie in the earlier block. For the
            // replication record at block end 512, into = 2 gives 510 fillers: 00 00 are bytes 510
            // and 511, and FF 03 81 come from the next block. At the largest value the record just
            // fits and the byte after it begins the new block.
            for (size_t into = 1; into <= c.record.size(); ++into) {
                SCOPED_TRACE(std::string(c.what) + ", block end " + std::to_string(block_end) + ", " +
                             std::to_string(into) + " bytes before it");
                const int fillers = block_end - static_cast<int>(into);
                // The closing 81 is one set line. It comes out right only if the decoder used up
                // exactly the bytes of the record, so it shows a loss of step that the record's
                // own text could hide.
                const Bytes data = repeated({0x01}, fillers) + c.record + Bytes{0x81};
                const ImageShape s = shape(1, static_cast<Word>(fillers + c.lines + 1), c.pattern_length);
                DataRig rig;
                EXPECT_EQ(rig.expanded(data, s), crlf(repeated_text("0 ff\n", fillers) + c.expanded + "0 00\n"));
                EXPECT_EQ(rig.compact(data, s), crlf(repeated_text("0 1 ", fillers) + c.compact + "1 1 "));
            }
        }
    }
}

TEST(ImageData, AZeroThatEndsABlockIsPushedBackAcrossTheRefill) {
    // Byte 511 is the 00 of a pattern run at the start of a line: the peek
    // after it needs the next block, and the 00 is then read again from
    // position 0 of that block.
    const ImageShape s = shape(2, 513);
    DataRig rig;
    // The 511 one-byte lines lead up to byte 511. Then 00 02 F0 is a line with the pattern F0
    // twice, and 82 is the last line. If the 00 were lost in the refill, 02 would be read as a
    // clear run and the line would be ffff instead of 0f0f.
    const Bytes two_byte_lines = repeated({0x02}, 511) + Bytes{0x00, 0x02, 0xF0} + Bytes{0x82};
    EXPECT_EQ(rig.expanded(two_byte_lines, s), crlf(repeated_text("0 ffff\n", 511) + "0 0f0f\n" + "0 0000\n"));
    EXPECT_EQ(rig.compact(two_byte_lines, s), crlf(repeated_text("0 2 ", 511) + "2 2 0f\n" + "1 2 "));
}

// ---- Data that ends early, and counts of 0 ----------------------------------------

TEST(ImageData, AShortFileStillSendsEveryLine) {
    struct Case {
        const char* what;
        Bytes data;
        ImageShape shape;
        std::string expanded;
        std::string compact;
    };
    const Case cases[] = {
        {"ends after the first line", {0x81}, shape(1, 5), "0 00\n1 3 0 ff\n", "1 1 4 4 0 1 "},
        {"ends inside a line", {0x81}, shape(3, 1), "0 00ffff\n", "1 1 0 2 "},
        {"ends inside a bit string", {0x80, 0x04, 0xF0, 0xF0}, shape(4, 1), "0 0f0fffff\n", "3 2 0f0f\n0 2 "},
        {"ends inside a pattern", {0x00, 0x02, 0xAB}, shape(4, 1, 2), "0 ffffffff\n", "0 4 "},
        {"ends inside a replication record", {0x81, 0x00, 0x00, 0xFF}, shape(1, 3), "0 00\n1 1 0 ff\n",
         "1 1 4 2 0 1 "},
        {"ends after a replication record", {0x00, 0x00, 0xFF, 0x02}, shape(1, 3), "1 1 0 ff\n0 ff\n",
         "4 2 0 1 0 1 "},
        {"ends after a zero at a line start", {0x81, 0x00}, shape(1, 2), "0 00\n0 ff\n", "1 1 0 1 "},
        {"ends inside the second plane", {0x81, 0x80}, shape(1, 2, 1, 2), "0 00\n0 ff\n", "1 1 0 1 "},
        {"a clear block holds at most 255 lines", {0x81}, shape(2, 600),
         "0 00ff\n1 254 0 ffff\n1 254 0 ffff\n1 88 0 ffff\n", "1 1 0 1 4 255 0 2 4 255 0 2 4 89 0 2 "},
        {"a clear line of a wide image in runs of 127", {}, shape(300, 1), "0 " + repeated_text("ff", 300) + "\n",
         "0 127 0 127 0 46 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataRig rig;
        // An empty file gives a reader without a byte: every line is clear.
        const Bytes& data = c.data;
        EXPECT_EQ(rig.expanded(data, c.shape), crlf(c.expanded));
        EXPECT_EQ(rig.compact(data, c.shape), crlf(c.compact));
    }
}

TEST(ImageData, AFailedReadEndsTheDataLikeTheEndOfTheFile) {
    // 600 lines of one set byte; the second read of the file fails.
    DataRig rig;
    // Reads are counted from 0, so 1 lets the first block through. Its 512 bytes give 512 set
    // lines, and the other 88 go out as one clear line with 87 copies.
    rig.f.sim.fail_read_at[std::string("D:\\") + kDataFile] = 1;
    const std::string sent = rig.expanded(repeated({0x81}, 600), shape(1, 600));
    EXPECT_EQ(sent, crlf(repeated_text("0 00\n", 512) + "1 87 0 ff\n"));
}

TEST(ImageData, ReplicationCountsAreKeptToTheLinesOfTheImage) {
    struct Case {
        const char* what;
        Bytes data;
        Word lines;
        const char* expanded;
        const char* compact;
    };
    // The count is cut before anything is written, so both forms announce the same lines: with one
    // of 3 lines already sent, a count of 9 becomes 2, which is 1 1 expanded and 4 2 compact.
    const Case cases[] = {
        {"a count of 0 stands for one line", {0x00, 0x00, 0x00, 0x00, 0x81, 0x01}, 2, "1 0 0 00\n0 ff\n",
         "4 1 1 1 0 1 "},
        {"a count beyond the image stands for the lines left", {0x81, 0x00, 0x00, 0xFF, 0x09, 0x81, 0x01}, 3,
         "0 00\n1 1 0 00\n", "1 1 4 2 1 1 "},
        {"the flag byte is not looked at", {0x00, 0x00, 0x00, 0x02, 0x81}, 2, "1 1 0 00\n", "4 2 1 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataRig rig;
        EXPECT_EQ(rig.expanded(c.data, shape(1, c.lines)), crlf(c.expanded));
        EXPECT_EQ(rig.compact(c.data, shape(1, c.lines)), crlf(c.compact));
    }
}

TEST(ImageData, RunsThatCoverNothingCannotHoldTheDecoderForever) {
    // Runs that cover no byte are read and passed over; the file's end then
    // ends the image, and its lines go out clear. The compact form sends no
    // record for a run that covers nothing.
    struct Case {
        const char* what;
        Bytes data;
        ImageShape shape;
        const char* expanded;
        const char* compact;
    };
    // The second case begins with 01 so that 00 00 AA comes in mid-line, where it is a pattern run
    // with a count of 0; at a line start 00 00 opens a replication record. The 700 records of 2
    // bytes are 1400 bytes, so passing over them takes two refills as well.
    const Case cases[] = {
        {"empty bit strings", repeated({0x80, 0x00}, 700), shape(1, 2), "0 ff\n0 ff\n", "0 1 0 1 "},
        {"pattern runs of no repetitions", Bytes{0x01} + repeated({0x00, 0x00, 0xAA}, 300), shape(2, 2),
         "0 ffff\n0 ffff\n", "0 1 0 1 0 2 "},
        {"patterns of length 0", repeated({0x00, 0x05}, 700), shape(1, 2, 0), "0 ff\n0 ff\n", "0 1 0 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataRig rig;
        EXPECT_EQ(rig.expanded(c.data, c.shape), crlf(c.expanded));
        EXPECT_EQ(rig.compact(c.data, c.shape), crlf(c.compact));
    }
}

TEST(ImageData, ShapesTheBuffersCannotHoldSendNothing) {
    struct Case {
        const char* what;
        ImageShape shape;
        bool supported;
    };
    // 1024 bytes a line and patterns of 512 bytes are the largest sizes accepted. A pattern length
    // may be 0, but planes, lines and bytes per line must be at least 1.
    const Case cases[] = {
        {"one plane, one byte, one line", shape(1, 1), true},
        {"1024 bytes a line", shape(1024, 1), true},
        {"1025 bytes a line", shape(1025, 1), false},
        {"pattern of 512", shape(1, 1, 512), true},
        {"pattern of 513", shape(1, 1, 513), false},
        {"pattern of 0", shape(1, 1, 0), true},
        {"negative pattern", shape(1, 1, -1), false},
        {"no planes", shape(1, 1, 1, 0), false},
        {"no lines", shape(1, 0), false},
        {"no bytes a line", shape(0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image_shape_supported(c.shape), c.supported);
        // An accepted shape needs only the check above. For a refused one, both forms must send
        // nothing at all, even though data is waiting.
        if (c.supported) continue;
        DataRig rig;
        EXPECT_EQ(rig.expanded({0x81, 0x81}, c.shape), "");
        EXPECT_EQ(rig.compact({0x81, 0x81}, c.shape), "");
    }
}

TEST(ImageData, LongPatternsAndWideLinesUseTheWholeBuffers) {
    // A pattern of 512 bytes repeated twice into a line of 1024 bytes.
    Bytes pattern;
    for (int i = 0; i < 512; ++i) pattern.push_back(static_cast<uint8_t>(i));
    std::string hex;
    for (int i = 0; i < 512; ++i) {
        const char digits[] = "0123456789abcdef";
        // The inverted value is cut to a byte just as the pattern is, so 26 and 282 are both 1a in
        // the file and e5 in the text.
        const uint8_t inverted = static_cast<uint8_t>(~i);
        hex += digits[inverted >> 4];
        hex += digits[inverted & 15];
    }
    // The record is 514 bytes long, so the last 2 bytes of the pattern come from the second block
    // of the file.
    const Bytes data = Bytes{0x00, 0x02} + pattern;
    DataRig rig;
    EXPECT_EQ(rig.expanded(data, shape(1024, 1, 512)), crlf("0 " + hex + hex + "\n"));
    EXPECT_EQ(rig.compact(data, shape(1024, 1, 512)), crlf("2 2 " + hex + "\n"));
}

}  // namespace
}  // namespace zok
