// Escape 30: a PostScript file placed into a rectangle of the page, through
// the driver's entry with the files on the simulated current drive.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;

constexpr char kName[] = "PIC.EPS";
constexpr char kPath[] = "D:\\PIC.EPS";   // how the platform names it
// Device y runs down from the top and PostScript y runs up, so expected points are this height
// minus y: y 200 becomes 2949 and y 499 becomes 2650.
constexpr Word kPageHeight = 3149;        // letter, portrait, default margins
// Expected both before and after a picture. The restore throws away what was set since the last
// save, and the new save gives the picture, or the drawing that follows it, a fresh level.
const std::string kSaveLevelBreak = crlf("cleartomark restore gr gs save mark\n");
// Starts with a line end of its own, so the comment stands on a line by itself even when the
// copied text stops in the middle of one. That line end belongs to the framing and not to the
// picture, which is why copied_text leaves it out.
const std::string kEndFile = crlf("\n%%EndFile\n");

// ---- Fixtures ------------------------------------------------------------

std::vector<Word> include_ints(const std::string& name, Word request = 1, Word keep = 0) {
    // Three leading words, then the name at one character per word. The first asks for the
    // inclusion when it is 1; the second chooses between stretching (0) and keeping proportions
    // (1).
    std::vector<Word> ints = {request, keep, 0};
    for (Word c : words_of(name)) ints.push_back(c);
    return ints;
}

std::vector<Word> corners(Word x0, Word y0, Word x1, Word y1) { return {x0, y0, x1, y1}; }
// Corners are inclusive, so this target is 399 - 100 + 1 = 300 units wide and 499 - 200 + 1 = 300
// high. Expected framings that use it therefore carry 300 for both extents.
const std::vector<Word> kTarget = corners(100, 200, 399, 499);

// A small encapsulated picture: the two comments it is recognised by, then body.
std::string picture(const std::string& body, const std::string& bbox = "0 0 10 10") {
    // With the default box and no body this is 49 bytes: 24 for the first line and 25 for the
    // second. Tests that write at fixed positions must stay behind these lines, or the file is no
    // longer recognised.
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + bbox + "\n" + body;
}

// The text padded with blanks (or cut) to size bytes.
std::string sized(std::string text, size_t size) {
    // Text longer than size loses its end without notice, so callers choose a size that leaves the
    // header lines whole.
    text.resize(size, ' ');
    return text;
}

// The text with what written over it from pos on.
std::string placed(std::string text, size_t pos, const std::string& what) {
    // Overwrites without inserting: the length and all later offsets stay as they were, as long as
    // what ends within the text. The window tests depend on this, because their positions are
    // absolute file offsets.
    text.replace(pos, what.size(), what);
    return text;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// A picture whose bounding box is in its trailer, size bytes long.
std::string at_end_file(size_t size, const std::string& trailer) {
    // The trailer takes exactly the last bytes and blanks fill the gap before it. No line end
    // comes between them, so the first line of trailer does not begin at the start of a line. size
    // must not be smaller than the trailer, since the subtraction is unsigned.
    return sized(picture("", "(atend)"), size - trailer.size()) + trailer;
}

// Adds the file and includes it through escape 30; returns the bytes sent.
std::string include(DriverFixture& f, const std::string& content, Word keep = 0,
                    const std::vector<Word>& target = kTarget) {
    // The file must exist before the escape opens it. The mark is taken after that and just before
    // the call, so the result holds only what this inclusion sent; the page has to be started
    // already, or its opening would be counted too.
    f.sim.add_file(kName, content);
    const size_t mark = f.mark();
    f.escape(Escape::include_file, include_ints(kName, 1, keep), target);
    return f.since(mark);
}

// The bytes between the %%BeginFile line and the %%EndFile line.
std::string copied_text(const std::string& sent, const std::string& name = kName) {
    // The name in this line must match exactly, so finding the frame also checks which name was
    // sent.
    const std::string begin = crlf("%%BeginFile: ") + name + "\r\n";
    const size_t from = sent.find(begin);
    // Searched from the back, so an end comment inside the picture would not cut the result short.
    const size_t to = sent.rfind(kEndFile);
    // A marker text instead of an empty string, so that a missing frame cannot pass for a picture
    // that was copied as nothing.
    if (from == std::string::npos || to == std::string::npos || to < from + begin.size()) return "<no file framing>";
    return sent.substr(from + begin.size(), to - from - begin.size());
}

std::string point(Word x, Word y) {
    // The trailing blank is part of the expected bytes, because the job writes each operand
    // followed by one.
    return std::to_string(x) + " " + std::to_string(kPageHeight - y) + " ";
}
std::string number(int v) { return std::to_string(v) + " "; }

// What goes before the copied text: clip, mapping and the BeginFile line.
struct Framing {
    Word xmin, ymin, xmax, ymax;   // the clip
    Word ox, oy;                   // the target's lower-left corner
    // Target width, box width, target height, box height, all counted inclusively: a target from
    // 100 to 399 gives 300, a box from 0 to 100 gives 101. Target extents go negative when the
    // corners are passed reversed.
    Word tw, bw, th, bh;
    // The box's lower-left corner as the file states it. framing() negates it, because the picture
    // has to be shifted so that this corner falls on the origin.
    Word llx, lly;
};

std::string framing(const Framing& e) {
    // The order of the operators is the mapping. The origin moves to the target's corner, units
    // become points, each axis is scaled by target inches over box inches, and last the box corner
    // moves to the origin. For 300 units and a box of 101 points the factor is (300/300) /
    // (101/72), about 0.713.
    return kSaveLevelBreak + point(e.xmin, e.ymin) + point(e.xmin, e.ymax) + point(e.xmax, e.ymax) +
           point(e.xmax, e.ymin) + crlf("np mto lto lto lto clip np\n") + point(e.ox, e.oy) +
           crlf("translate 300 72 div dup scale\n") + number(e.tw) + "300 div " + number(e.bw) + "72 div div " +
           number(e.th) + "300 div " + number(e.bh) + crlf("72 div div scale\n") + number(-e.llx) +
           number(-e.lly) + crlf("translate\n") + crlf("%%BeginFile: ") + kName + "\r\n";
}

std::string clip_path(Word x0, Word y0, Word x1, Word y1) {
    // The driver's own clip rectangle runs round its corners in the other direction from the
    // picture's clip in framing(), and takes them as passed, without sorting. Byte comparison
    // therefore needs this separate helper.
    return point(x0, y0) + point(x1, y0) + point(x1, y1) + point(x0, y1) + crlf("np mto lto lto lto clip np\n");
}

// The binary header of a DOS encapsulated file: mark, section offset and
// length little-endian, the preview fields zero; 30 bytes.
std::string binary_file(const std::string& before, const std::string& section, const std::string& after) {
    // Filled with 30 zero bytes, so the fields not written below stay zero.
    std::string header(30, '\0');
    // Positions count from the start of the file, header included: with nothing before the section
    // it begins at 30.
    const uint32_t offset = static_cast<uint32_t>(30 + before.size());
    const uint32_t length = static_cast<uint32_t>(section.size());
    const uint8_t mark[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    for (int i = 0; i < 4; ++i) {
        header[static_cast<size_t>(i)] = static_cast<char>(mark[i]);
        // Lowest byte first: an offset of 30 is stored as 1E 00 00 00.
        header[static_cast<size_t>(4 + i)] = static_cast<char>((offset >> (8 * i)) & 0xFF);
        header[static_cast<size_t>(8 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return header + before + section + after;
}

// Preview bytes that must never reach the job. The bounding box is looked
// for in the first 1024 bytes of the file, so a preview before the section
// holds none.
const std::string kPreviewBefore = "PREVIEW\x04\xff\x80 showpage \n";
// Holds a trailer, a box and a showpage of its own, so a copy or a search that runs past the
// section's end shows up as wrong bytes or a wrong box.
const std::string kPreviewAfter = "PREVIEW\x04\xff %%Trailer\n%%BoundingBox: 1 2 3 4\n showpage ";

// ---- The request and the file ---------------------------------------------

TEST(IncludeRequest, OnlyTheFirstWordOneIncludes) {
    // The file exists and is a valid picture in all four rounds, so the request word alone
    // decides. An inclusion also has to mark the page, since otherwise a page holding only a
    // picture would not be shown.
    for (Word request : {0, 2, -1, 1}) {
        DriverFixture f;
        f.open_and_start_page();
        f.sim.add_file(kName, picture("1 2 moveto\n"));
        const size_t mark = f.mark();
        f.escape(Escape::include_file, include_ints(kName, request), kTarget);
        const bool sent = !f.since(mark).empty();
        EXPECT_EQ(sent, request == 1) << request;
        EXPECT_EQ(f.area().page.page_marked, request == 1 ? 1 : 0) << request;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << request;   // only the job's own file
    }
}

// Each refusal must come before the first byte is sent, because framing cannot be taken back. A
// box of 10 0 9 10 is 9 - 10 + 1 = 0 wide and one of 0 10 10 8 is -1 high; equal corners would
// still count as 1.
TEST(IncludeRequest, FilesThatAreNotIncludedSendNothing) {
    const std::string ps = "%!PS-Adobe-3.0\n";
    const struct {
        const char* what;
        // The binary cases are built with explicit lengths, since a zero byte would otherwise end
        // the literal.
        std::string content;
    } cases[] = {
        {"plain text", "Dear reader,\nthis is no picture. %%BoundingBox: 0 0 10 10\n"},
        {"empty file", ""},
        {"mark only after the first 1024 bytes", sized("%%BoundingBox: 0 0 10 10\n", 1100) + ps},
        {"no bounding box", ps + "1 2 moveto\n"},
        {"bounding box only after the first 1024 bytes", sized(ps, 1100) + "%%BoundingBox: 0 0 10 10\n"},
        {"bounding box without width", picture("", "10 0 9 10")},
        {"bounding box without height", picture("", "0 10 10 8")},
        {"binary mark with a cut header", std::string("\xC5\xD0\xD3\xC6\x1e\x00\x00", 7)},
        {"binary header beyond any position",
         std::string("\xC5\xD0\xD3\xC6\x00\x00\x00\x80\x10\x00\x00\x00", 12) + picture("")},
        {"(atend) in a file of 1023 bytes", at_end_file(1023, "%%Trailer\n%%BoundingBox: 0 0 9 9\n")},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(include(f, c.content), "") << c.what;
        EXPECT_EQ(f.area().page.page_marked, 0) << c.what;
        // A refused file has been opened and read by then, so this checks that it is closed again
        // on every way out.
        EXPECT_EQ(f.sim.open_handle_count(), 1) << c.what;
    }
}

// Here the open itself fails, so there is neither a picture to close nor anything to send.
TEST(IncludeRequest, AMissingFileSendsNothing) {
    DriverFixture f;
    f.open_and_start_page();
    const size_t mark = f.mark();
    f.escape(Escape::include_file, include_ints("NONE.EPS"), kTarget);
    EXPECT_EQ(f.since(mark), "");
    EXPECT_EQ(f.sim.open_handle_count(), 1);
}

// Either this driver's creator comment or the PostScript line is enough, anywhere in the first
// window. The third file has the PostScript line after its box, which shows that order does not
// matter.
TEST(IncludeRequest, EitherMarkMakesTheFileIncluded) {
    const std::string bbox = "%%BoundingBox: 0 0 10 10\n";
    for (const std::string& content : {"%%Creator: ZOK\n" + bbox, "%!PS-Adobe-2.0\n" + bbox,
                                       "%%Title: x\n%%Creator: ZOK 2\n" + bbox + "%!PS-Adobe-3.0\n"}) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(copied_text(include(f, content)), content);
    }
}

// Names are opened as passed, relative to the current directory; the name
// area holds 65 characters and a longer name is refused, not cut.
TEST(IncludeRequest, NamesUpToTheNameAreaAreOpenedLongerOnesRefused) {
    const std::string directory = "PICTURES\\";
    for (size_t length : {size_t{14}, size_t{65}, size_t{66}, size_t{125}}) {
        // The directory takes 9 characters and the extension 4, so length 14 leaves a single P and
        // 65 leaves 52. 65 is the longest name accepted and 66 the shortest refused.
        const std::string name = directory + std::string(length - directory.size() - 4, 'P') + ".EPS";
        ASSERT_EQ(name.size(), length);
        DriverFixture f;
        f.open_and_start_page();
        f.sim.add_file(name, picture("%body\n"));
        // With this file present, a driver that cut the name would send its %cut body and fail the
        // empty check, instead of merely failing to open something.
        if (length > 65) f.sim.add_file(name.substr(0, 65), picture("%cut\n"));   // what a cut name would open
        const size_t mark = f.mark();
        f.escape(Escape::include_file, include_ints(name), kTarget);
        const std::string sent = f.since(mark);
        if (length <= 65) {
            EXPECT_EQ(copied_text(sent, name), picture("%body\n")) << length;
        } else {
            EXPECT_EQ(sent, "") << length;
        }
        EXPECT_EQ(f.sim.open_handle_count(), 1) << length;
    }
}

TEST(IncludeRequest, ANulWordEndsTheName) {
    DriverFixture f;
    f.open_and_start_page();
    f.sim.add_file(kName, picture("%body\n"));
    std::vector<Word> ints = include_ints(kName);
    // The zero comes before X and Y, so the name must still be PIC.EPS. Had the rest been used,
    // the file would not be found, or copied_text would miss its begin line.
    for (Word w : {Word{0}, Word{'X'}, Word{'Y'}}) ints.push_back(w);
    const size_t mark = f.mark();
    f.escape(Escape::include_file, ints, kTarget);
    EXPECT_EQ(copied_text(f.since(mark)), picture("%body\n"));
}

// ---- The exact bytes ------------------------------------------------------

TEST(IncludeFraming, ASimplePictureIsFramedByteForByte) {
    DriverFixture f;
    f.open_and_start_page();
    // The coordinates below are written out as numbers and hold only for this page height: 3149 -
    // 200 = 2949 and 3149 - 499 = 2650.
    ASSERT_EQ(f.area().page_height, kPageHeight);
    // The box is 110 - 10 + 1 = 101 by 120 - 20 + 1 = 101. The text ends with a line end and the
    // end comment brings another, so an empty line between them is expected.
    const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 120\n0 0 moveto 5 5 lineto stroke\n";
    EXPECT_EQ(include(f, text),
              "cleartomark restore gr gs save mark\r\n"
              "100 2949 100 2650 399 2650 399 2949 np mto lto lto lto clip np\r\n"
              "100 2650 translate 300 72 div dup scale\r\n"
              "300 300 div 101 72 div div 300 300 div 101 72 div div scale\r\n"
              "-10 -20 translate\r\n"
              "%%BeginFile: PIC.EPS\r\n" +
                  text +
                  "\r\n%%EndFile\r\n"
                  "cleartomark restore gr gs save mark\r\n");
    EXPECT_EQ(f.sim.open_handle_count(), 1);
    f.close();
    EXPECT_EQ(f.sim.open_handle_count(), 0);
}

// Mixed case and the directory have to survive: the comment carries the caller's spelling, not the
// full path under which the platform knows the file.
TEST(IncludeFraming, TheNameIsRepeatedAsPassed) {
    DriverFixture f;
    f.open_and_start_page();
    const std::string name = "pics\\Logo.eps";
    f.sim.add_file(name, picture(""));
    const size_t mark = f.mark();
    f.escape(Escape::include_file, include_ints(name), kTarget);
    EXPECT_NE(f.since(mark).find(crlf("%%BeginFile: pics\\Logo.eps\n")), std::string::npos);
}

// ---- Placement -----------------------------------------------------------

TEST(IncludePlacement, TheBoundingBoxIsMappedOntoTheTarget) {
    // With proportions kept, one extent shrinks and the spare room is halved. A 600 by 300 target
    // and a square box give a width of 300, and (600 - 300) / 2 = 150 puts it at 150 to 449. For a
    // box of 3 by 1 in 100 by 100, the height 33.3 becomes 33 and the offset 67 / 2 becomes 33,
    // giving 33 to 65.
    const struct {
        const char* what;
        std::string bbox;
        // 0 stretches the box over the whole target; 1 keeps its proportions and centres it.
        Word keep;
        std::vector<Word> target;
        // In the reversed case the extents are 0 - 599 + 1 = -598 and 0 - 299 + 1 = -298. The
        // scale then mirrors the picture, while the clip is still given in sorted order.
        Framing expected;
    } cases[] = {
        {"stretched, proportions not kept", "0 0 100 100", 0, corners(0, 0, 599, 299),
         {0, 0, 599, 299, 0, 299, 600, 101, 300, 101, 0, 0}},
        {"too wide: narrowed and centred", "0 0 100 100", 1, corners(0, 0, 599, 299),
         {150, 0, 449, 299, 150, 299, 300, 101, 300, 101, 0, 0}},
        {"too tall: lowered and centred", "0 0 100 100", 1, corners(0, 0, 299, 599),
         {0, 150, 299, 449, 0, 449, 300, 101, 300, 101, 0, 0}},
        {"same proportions: unchanged", "0 0 99 199", 1, corners(10, 20, 309, 619),
         {10, 20, 309, 619, 10, 619, 300, 100, 600, 200, 0, 0}},
        {"height rounded to nearest, offset rounded down", "0 0 2 0", 1, corners(0, 0, 99, 99),
         {0, 33, 99, 65, 0, 65, 100, 3, 33, 1, 0, 0}},
        {"a half rounds up", "0 0 3 0", 1, corners(0, 0, 9, 9),
         {0, 3, 9, 5, 0, 5, 10, 4, 3, 1, 0, 0}},
        {"negative corner of the box", "-50 -25 49 74", 1, corners(0, 0, 199, 199),
         {0, 0, 199, 199, 0, 199, 200, 100, 200, 100, -50, -25}},
        {"target beyond 16-bit intermediate products", "0 0 100 100", 1, corners(0, 0, 19999, 29999),
         {0, 5000, 19999, 24999, 0, 24999, 20000, 101, 20000, 101, 0, 0}},
        {"reversed corners are mapped as given", "0 0 100 100", 1, corners(599, 299, 0, 0),
         {0, 0, 599, 299, 599, 0, -598, 101, -298, 101, 0, 0}},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        const std::string sent = include(f, picture("%x\n", c.bbox), c.keep, c.target);
        // Only the beginning is compared, since the text and its closing lines follow. substr
        // copes with a shorter or empty result, which then simply differs.
        EXPECT_EQ(sent.substr(0, framing(c.expected).size()), framing(c.expected)) << c.what;
    }
}

// ---- The bounding box from the trailer -------------------------------------

TEST(IncludeAtEnd, TheTrailerGivesTheBoundingBoxOfLongEnoughFiles) {
    // The box measures 55 - 5 + 1 = 51 by 106 - 6 + 1 = 101, extents that the framing below can
    // only have taken from this line.
    const std::string trailer = "%%Trailer\n%%BoundingBox: 5 6 55 106\n";
    const Framing from_trailer = {100, 200, 399, 499, 100, 499, 300, 51, 300, 101, 5, 6};
    // 1024 is the shortest length for which a trailer is looked for; there the first window and
    // the last 1024 bytes are the same bytes. The 1023-byte case is refused in the next test.
    for (size_t size : {size_t{1024}, size_t{1025}, size_t{3000}}) {
        DriverFixture f;
        f.open_and_start_page();
        const std::string content = at_end_file(size, trailer);
        const std::string sent = include(f, content);
        EXPECT_EQ(sent.substr(0, framing(from_trailer).size()), framing(from_trailer)) << size;
        EXPECT_EQ(copied_text(sent), content) << size;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << size;
    }
}

// The case with the box before the trailer is refused because the padding blanks put that box in
// the middle of a line. A box that starts a line ahead of the trailer can be used, as the
// IncludeBoxElsewhere tests show. In the last case the file is 2100 bytes long, so its final 1024
// begin at 1076, well behind the trailer.
TEST(IncludeAtEnd, WithoutAUsableTrailerNothingIsSent) {
    const std::string head = picture("", "(atend)");
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"1023 bytes", at_end_file(1023, "%%Trailer\n%%BoundingBox: 0 0 9 9\n")},
        {"no trailer", at_end_file(2000, "%%BoundingBox: 0 0 9 9\n")},
        {"trailer without bounding box", at_end_file(2000, "%%Trailer\n%%EOF\n")},
        {"bounding box before the trailer", at_end_file(2000, "%%BoundingBox: 0 0 9 9\n%%Trailer\n")},
        {"trailer not among the last 1024 bytes",
         sized(head + "%%Trailer\n%%BoundingBox: 0 0 9 9\n", 2100)},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(include(f, c.content), "") << c.what;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << c.what;
    }
}

// One blank always follows the keyword, so the distance is gap + 1. At 20 the word is out of reach
// and the comment is read as four zeros; that box still measures 0 - 0 + 1 = 1 each way, so the
// picture is placed and not refused as empty.
TEST(IncludeAtEnd, AtEndCountsOnlyWithinTwentyBytesOfTheKeyword) {
    const std::string trailer = "%%Trailer\n%%BoundingBox: 5 6 55 106\n";
    for (size_t gap : {size_t{0}, size_t{18}, size_t{19}}) {   // "(atend)" 1, 19 and 20 bytes behind
        DriverFixture f;
        f.open_and_start_page();
        // The trailer is usable in all three rounds, so the distance alone decides whether its box
        // is taken.
        const std::string content = sized(picture("", blanks(gap) + "(atend)"), 1500 - trailer.size()) + trailer;
        const std::string sent = include(f, content);
        // Beyond the reach, "(atend)" is read as numbers: a box of 0 0 0 0.
        const Framing expected = gap < 19 ? Framing{100, 200, 399, 499, 100, 499, 300, 51, 300, 101, 5, 6}
                                          : Framing{100, 200, 399, 499, 100, 499, 300, 1, 300, 1, 0, 0};
        EXPECT_EQ(sent.substr(0, framing(expected).size()), framing(expected)) << gap;
    }
}

// When the third read fails the box is already known, yet the text to be copied is not there. The
// framing must therefore wait until the first window has been read again.
TEST(IncludeAtEnd, FailedReadsOfTheTrailerOrTheFirstWindowAgainSendNothing) {
    for (int failing_read : {1, 2}) {   // 0 the first window, 1 the trailer, 2 the first window again
        DriverFixture f;
        f.open_and_start_page();
        // Read faults are looked up under the platform's full path, so the key is kPath although
        // the file is added and included as kName.
        f.sim.fail_read_at[kPath] = failing_read;
        EXPECT_EQ(include(f, at_end_file(2000, "%%Trailer\n%%BoundingBox: 0 0 9 9\n")), "") << failing_read;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << failing_read;
    }
}

// ---- Blanking and renaming ---------------------------------------------------

TEST(IncludeBlanking, WordsThatEndThePageAreBlankedOnlyAsWholeWords) {
    const struct {
        const char* what;
        // Where an a or b follows a hex escape the literal is split, since the letter would
        // otherwise be taken as another hex digit.
        std::string body;
        // Same length as body: bytes are overwritten with blanks and never removed, so offsets
        // within the picture do not move. For instance, a blank, showpage, a blank and showpage
        // make 18 blanks.
        std::string expected;
    } cases[] = {
        {"blanks around", "a showpage b", "a " + blanks(8) + " b"},
        {"line ends around", "a\nshowpage\r\nb", "a\n" + blanks(8) + "\r\nb"},
        {"tab and form feed", "\tshowpage\f", "\t" + blanks(8) + "\f"},
        {"every occurrence", " showpage showpage\nshowpage ", blanks(18) + "\n" + blanks(9)},
        {"a name literal stays, and the later one too", "/showpage load def showpage ",
         "/showpage load def showpage "},
        {"part of a longer word stays, and the later one too", "myshowpage showpage ", "myshowpage showpage "},
        {"followed by a word byte", " showpages showpage ", " showpages showpage "},
        {"bytes of 0x80 and more are word bytes", "\x80showpage  showpage\xff ",
         "\x80showpage  showpage\xff "},
        {"copypage and erasepage", " copypage erasepage ", blanks(20)},
        {"each word judged on its own", " /showpage copypage erasepage showpage ",
         " /showpage " + blanks(8) + " " + blanks(9) + " showpage "},
        {"a control byte blanked first makes a delimiter", " erasepage\x04", blanks(11)},
        {"end of the text counts as a delimiter", " showpage", blanks(9)},
        {"but not after a word byte", " xerasepage", " xerasepage"},
        {"every end-of-file and end-of-job byte", "\x04\x1a" "a\x1a\x1a\x04" "b\x04", blanks(2) + "a" + blanks(3) + "b" + blanks(1)},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(copied_text(include(f, picture(c.body))), picture(c.expected)) << c.what;
    }
}

// In the first window the word has no byte before it, and that must count as a delimiter. The
// files are still recognised, because the PostScript line may come later in the window.
TEST(IncludeBlanking, TheStartOfTheTextCountsAsADelimiter) {
    const struct {
        const char* what;
        std::string content;
        std::string expected;
    } cases[] = {
        {"a leading end-of-job byte", "\x04" + picture(""), " " + picture("")},
        {"a leading showpage", "showpage " + picture(""), blanks(9) + picture("")},
        {"a leading word that merely begins with it", "showpages " + picture(""), "showpages " + picture("")},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(copied_text(include(f, c.content)), c.expected) << c.what;
    }
}

// Three bytes change, IDO to SUB at offsets 6 to 8 of the token, so nine characters decide and the
// length stays the same. A slash in front makes it a definition, which is left alone and also ends
// the search in that window. No delimiter is needed in front, as the x case shows.
TEST(IncludeBlanking, TheInitialisationTokenIsRenamedOutsideDefinitions) {
    const struct {
        const char* what;
        std::string body;
        std::string expected;
    } cases[] = {
        {"a call", "648 828 0 1 ZOK_INIDOC zokinit\n", "648 828 0 1 ZOK_INSUBC zokinit\n"},
        {"only the first in the window", "ZOK_INIDOC ZOK_INIDOC\n", "ZOK_INSUBC ZOK_INIDOC\n"},
        {"a definition, and the later call with it", "/ZOK_INIDOC 1 def ZOK_INIDOC zokinit\n",
         "/ZOK_INIDOC 1 def ZOK_INIDOC zokinit\n"},
        {"nine characters are enough", "xZOK_INIDO", "xZOK_INSUB"},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(copied_text(include(f, picture(c.body))), picture(c.expected)) << c.what;
    }
}

// ---- Windows -----------------------------------------------------------------

TEST(IncludeWindows, EveryByteArrivesOnceWhateverTheLength) {
    // Lengths around the first window (1024) and the second (1024 + 1014).
    for (size_t size : {size_t{60}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{2037}, size_t{2038},
                        size_t{2039}, size_t{5000}}) {
        std::string content = sized(picture(""), size);
        // Printable filler that repeats every 90 bytes. The window step of 1014 is no multiple of
        // 90, so a block sent twice, dropped or put in the wrong place does not match what belongs
        // there.
        for (size_t i = picture("").size(); i < size; ++i) content[i] = static_cast<char>('!' + (i * 7) % 90);
        DriverFixture f;
        f.open_and_start_page();
        const std::string sent = include(f, content);
        EXPECT_EQ(copied_text(sent), content) << size;
        // The closing lines are compared at the very end, so nothing may follow them when clipping
        // is off.
        EXPECT_EQ(sent.substr(sent.size() - kEndFile.size() - kSaveLevelBreak.size()), kEndFile + kSaveLevelBreak)
            << size;
    }
}

// A word at 1016 ends with byte 1023, the last of the first window; from 1017 on it crosses the
// edge and is whole only in the second. At 1014 and 1015 both windows hold all of it, so treating
// it twice must do no harm. 2030 repeats the edge case for the second window.
TEST(IncludeWindows, WordsAcrossTheWindowBoundaryAreStillFound) {
    const std::string base = sized(picture(""), 3000);
    // Window 1 holds bytes 0..1023, window 2 bytes 1014..2037, window 3 2028...
    for (size_t pos : {size_t{1008}, size_t{1014}, size_t{1015}, size_t{1016}, size_t{1017}, size_t{1020},
                       size_t{1023}, size_t{2030}}) {
        DriverFixture f;
        f.open_and_start_page();
        // The surroundings are blanks already, so a blanked word leaves exactly the base text.
        EXPECT_EQ(copied_text(include(f, placed(base, pos, "showpage"))), base) << pos;
    }
    // The token is ten bytes long: at 1014 it fills the held bytes exactly, from 1015 on its last
    // byte lies beyond the first window.
    for (size_t pos : {size_t{1010}, size_t{1014}, size_t{1015}, size_t{1016}, size_t{1020}}) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(copied_text(include(f, placed(base, pos, "ZOK_INIDOC"))), placed(base, pos, "ZOK_INSUBC")) << pos;
    }
}

// A window's edge is not the end of the text. A word that ends at 1023 has to wait for byte 1024
// before it is judged, and a token at 1015 must still know of the slash at 1014.
TEST(IncludeWindows, AWordAtTheEndOfAWindowIsJudgedByTheNextByte) {
    const std::string base = sized(picture(""), 3000);
    const struct {
        const char* what;
        // In the last case x stands at 1013 and the word begins at 1014, the first byte of the
        // second window. That byte must not be taken for the start of the text, or part of a
        // longer word would be blanked.
        size_t pos;
        std::string word;
        std::string expected;   // what the word's bytes become
    } cases[] = {
        {"followed by a word byte in the next window", 1016, "showpagex", "showpagex"},
        {"followed by a blank in the next window", 1016, "showpage ", blanks(9)},
        {"nine bytes, followed by a word byte", 1015, "erasepagex", "erasepagex"},
        {"a definition split by the boundary", 1014, "/ZOK_INIDOC", "/ZOK_INIDOC"},
        {"a word part at the first held byte", 1013, "xshowpage ", "xshowpage "},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        EXPECT_EQ(copied_text(include(f, placed(base, c.pos, c.word))), placed(base, c.pos, c.expected)) << c.what;
    }
}

// A literal that ends the search does so for its own window only. Position 1500 lies in bytes 1014
// to 2037, where the search starts afresh.
TEST(IncludeWindows, AWordLeftInOneWindowIsBlankedInTheNext) {
    std::string content = sized(picture(""), 3000);
    content = placed(content, 100, "/showpage");
    content = placed(content, 500, "showpage");   // same window as the name literal: stays
    content = placed(content, 1500, "showpage");  // first in the second window: blanked
    std::string expected = placed(content, 1500, blanks(8));
    DriverFixture f;
    f.open_and_start_page();
    EXPECT_EQ(copied_text(include(f, content)), expected);
}

// A read that delivers nothing ends the copy: the bytes held so far are the
// end of the text, and the inclusion is closed as usual.
TEST(IncludeWindows, AFileThatEndsEarlyEndsTheCopy) {
    std::string content = sized(picture(""), 3000);
    content = placed(content, 1016, "showpage");   // ends the first window
    // Read 0 is the first window, so a failure at 1 leaves 1024 bytes and a failure at 2 leaves
    // 1024 + 1014 = 2038.
    for (int failing_read : {1, 2}) {
        DriverFixture f;
        f.open_and_start_page();
        f.sim.fail_read_at[kPath] = failing_read;
        const std::string sent = include(f, content);
        const size_t delivered = failing_read == 1 ? 1024 : 2038;
        // In the first round showpage ends the delivered text and the end serves as its delimiter;
        // in the second a blank follows it. It is blanked in both.
        EXPECT_EQ(copied_text(sent), placed(content.substr(0, delivered), 1016, blanks(8))) << failing_read;
        // The framing has been sent by now, so it must be closed even though the text is
        // incomplete; otherwise the rest of the job would run inside the picture's save level.
        EXPECT_EQ(sent.substr(sent.size() - kEndFile.size() - kSaveLevelBreak.size()), kEndFile + kSaveLevelBreak)
            << failing_read;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << failing_read;
    }
}

// The size is asked first and then the file shrinks: the copy ends where the
// file now ends, and a word ending there is judged as at the end of the text.
TEST(IncludeWindows, AFileThatShrinksAfterItsSizeIsKnownEndsWhereItNowEnds) {
    const std::string base = sized(picture(""), 5000);
    for (size_t left : {size_t{1000}, size_t{1024}, size_t{1500}, size_t{2038}, size_t{3000}}) {
        DriverFixture f;
        f.open_and_start_page();
        f.sim.shrink_after_size_check[kPath] = static_cast<int64_t>(left);
        // The word is placed so that it ends exactly where the file now ends: with 1500 bytes left
        // it covers 1492 to 1499. It has to be blanked with no byte after it, though the size
        // asked earlier promised 5000.
        const std::string sent = include(f, placed(base, left - 8, "showpage"));
        EXPECT_EQ(copied_text(sent), base.substr(0, left)) << left;
        EXPECT_EQ(sent.substr(sent.size() - kEndFile.size() - kSaveLevelBreak.size()), kEndFile + kSaveLevelBreak)
            << left;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << left;
    }
    for (size_t left : {size_t{0}, size_t{10}}) {   // too little left to be recognised
        DriverFixture f;
        f.open_and_start_page();
        f.sim.shrink_after_size_check[kPath] = static_cast<int64_t>(left);
        EXPECT_EQ(include(f, base), "") << left;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << left;
    }
}

// ---- Files with a binary header ------------------------------------------------

TEST(IncludeBinaryHeader, OnlyThePostScriptSectionIsSent) {
    const std::string small = picture("0 0 moveto showpage\n", "1 2 31 42");
    const std::string small_blanked = picture("0 0 moveto " + blanks(8) + "\n", "1 2 31 42");
    // At 2500 the word lies in the third window counted from the section's start, so positions
    // must stay relative to the section when a preview stands before it.
    const std::string large = placed(sized(picture("", "1 2 31 42"), 3000), 2500, "showpage");
    const struct {
        const char* what;
        std::string before, section, after;
        std::string expected;
    } cases[] = {
        {"section right behind the header", "", small, kPreviewAfter, small_blanked},
        {"previews on both sides", kPreviewBefore, small, kPreviewAfter + kPreviewAfter, small_blanked},
        {"a section of several windows", kPreviewBefore, large, kPreviewAfter, placed(large, 2500, blanks(8))},
        {"a section ending in a word, followed by a word byte", "", picture(" showpage", "1 2 31 42"), "x",
         picture(blanks(9), "1 2 31 42")},
    };
    // The box 1 2 31 42 measures 31 by 41. The preview behind the section names 1 2 3 4, which
    // would give 3 by 3.
    const Framing expected_framing = {100, 200, 399, 499, 100, 499, 300, 31, 300, 41, 1, 2};
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        const std::string sent = include(f, binary_file(c.before, c.section, c.after));
        EXPECT_EQ(sent.substr(0, framing(expected_framing).size()), framing(expected_framing)) << c.what;
        EXPECT_EQ(copied_text(sent), c.expected) << c.what;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << c.what;
    }
}

// The last 1024 bytes are counted back from the end of the section, here 30 + 1500 = 1530. Counted
// from the end of the file, the search would meet the decoy and give a box of 2 by 2.
TEST(IncludeBinaryHeader, TheTrailerIsThatOfTheSection) {
    const std::string section = at_end_file(1500, "%%Trailer\n%%BoundingBox: 5 6 55 106\n");
    const std::string decoy = "%%Trailer\n%%BoundingBox: 0 0 1 1\n";
    DriverFixture f;
    f.open_and_start_page();
    const std::string sent = include(f, binary_file("", section, decoy));
    const Framing from_trailer = {100, 200, 399, 499, 100, 499, 300, 51, 300, 101, 5, 6};
    EXPECT_EQ(sent.substr(0, framing(from_trailer).size()), framing(from_trailer));
    EXPECT_EQ(copied_text(sent), section);
}

TEST(IncludeBinaryHeader, ASectionCutShortByTheFileEndsWithTheFile) {
    const std::string section = sized(picture(""), 2500);
    // The header still promises 2500 bytes while the file is cut to 1800. After the 30 header
    // bytes that leaves 1770 of the section.
    std::string file = binary_file("", section, "");
    file.resize(1800);
    DriverFixture f;
    f.open_and_start_page();
    const std::string sent = include(f, file);
    EXPECT_EQ(copied_text(sent), section.substr(0, 1800 - 30));
    EXPECT_EQ(sent.substr(sent.size() - kSaveLevelBreak.size()), kSaveLevelBreak);
    EXPECT_EQ(f.sim.open_handle_count(), 1);
}

// ---- A job of this driver ---------------------------------------------------

TEST(IncludeOwnJob, AJobOfThisDriverArrivesNeutralised) {
    DriverFixture g;
    g.open_to_file();
    g.call(Op::polyline, {}, {100, 100, 200, 200});
    g.escape(Escape::page_end);
    g.close();
    const std::string job = g.sim.file_text("OUT.PS");
    // These three checks keep the test meaningful: if the job held no token, no showpage or no end
    // byte, the replacements below would change nothing and prove nothing.
    ASSERT_NE(job.find("ZOK_INIDOC zokinit"), std::string::npos);
    ASSERT_NE(job.find("\nshowpage cleartomark"), std::string::npos);
    ASSERT_EQ(job.back(), '\x04');

    std::string expected = job;
    for (size_t at = expected.find("ZOK_INIDOC zokinit"); at != std::string::npos;
         at = expected.find("ZOK_INIDOC zokinit", at)) {
        // Offset 6 is the IDO of the token. The search resumes at the same place and still moves
        // on, because the renamed token no longer matches.
        expected.replace(at + 6, 3, "SUB");
    }
    for (size_t at = expected.find("showpage"); at != std::string::npos; at = expected.find("showpage", at)) {
        expected.replace(at, 8, blanks(8));
    }
    // The end-of-job byte becomes a blank; left in, it would end the outer job in the middle of
    // the page.
    expected.back() = ' ';

    DriverFixture f;
    f.open_and_start_page();
    const std::string text = copied_text(include(f, job));
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find("ZOK_INSUBC zokinit"), std::string::npos);
    // The driver renames only the first token in a window and stops at a definition, so this also
    // shows that a real job has no token that these limits would leave behind.
    EXPECT_EQ(text.find("ZOK_INIDOC"), std::string::npos);
    EXPECT_EQ(text.find("showpage"), std::string::npos);
    EXPECT_EQ(text.find('\x04'), std::string::npos);
    EXPECT_EQ(f.sim.open_handle_count(), 1);
}

// ---- The page and the save level ----------------------------------------------

TEST(IncludePage, APageHoldingOnlyAPictureIsShown) {
    DriverFixture f;
    f.open_and_start_page();
    include(f, picture("%p\n"));
    const size_t mark = f.mark();
    f.escape(Escape::page_end);
    // rfind with position 0 tests only the beginning, so the page end must come first in what was
    // sent.
    EXPECT_EQ(f.since(mark).rfind(crlf("%End page\nshowpage cleartomark restore gr\n"), 0), 0u);

    include(f, picture("%q\n"));
    f.close();
    EXPECT_NE(f.output().find(crlf("\n%%EndFile\n") + kSaveLevelBreak + crlf("showpage cleartomark restore end\n")),
              std::string::npos);
    EXPECT_NE(f.output().find(crlf("%%Pages: 2 \n")), std::string::npos);
}

// The restore around a picture takes the printer back to its saved state, so grays, typefaces,
// patterns and fonts sent since then are gone there. The driver has to forget them or it would
// leave out what must be sent again. The caller's attributes are no printer state and must stay.
TEST(IncludePage, TheEmittedStateIsForgottenAfterThePicture) {
    DriverFixture f;
    f.open_and_start_page();
    DataArea& d = f.area();
    // Values that claim the printer already has these settings; -1 afterwards means that nothing
    // is known and the next use sends them.
    d.text_cache.last_gray = 0;
    d.text_cache.last_tface = 3;
    d.fill.pattern_defined[5] = 1;
    // Makes sure there is an entry whose flags can be set, whatever fonts the fixture starts with.
    if (d.fonts.font_count == 0) d.fonts.font_count = 1;
    d.fonts.font_table[0].flags = static_cast<UWord>(d.fonts.font_table[0].flags | kFontSent | kFontEncoded);
    const AttributeState attributes = d.attributes;
    include(f, picture(""));
    EXPECT_EQ(d.text_cache.last_gray, -1);
    EXPECT_EQ(d.text_cache.last_tface, -1);
    EXPECT_EQ(d.fill.pattern_defined[5], 0);
    EXPECT_EQ(d.fonts.font_table[0].flags & (kFontSent | kFontEncoded), 0);
    EXPECT_EQ(d.attributes.line_width, attributes.line_width);
    EXPECT_EQ(d.attributes.text_font, attributes.text_font);
}

// A refused picture sends no restore, so what the printer was told still holds and the records
// must not be cleared.
TEST(IncludePage, ARefusedPictureLeavesTheEmittedStateAlone) {
    DriverFixture f;
    f.open_and_start_page();
    f.area().text_cache.last_gray = 0;
    f.area().fill.pattern_defined[5] = 1;
    include(f, "no picture\n");
    EXPECT_EQ(f.area().text_cache.last_gray, 0);
    EXPECT_EQ(f.area().fill.pattern_defined[5], 1);
}

// ---- Clipping ---------------------------------------------------------------

TEST(IncludeClip, WithClippingOffOnlyTheTargetClips) {
    DriverFixture f;
    f.open_and_start_page();
    f.call(Op::set_clipping_rectangle, {0}, corners(200, 300, 250, 350));   // off, though a rectangle is recorded
    // Word 19 of this answer is the clipping flag. Checking it first makes sure that the recorded
    // rectangle is really out of force.
    ASSERT_EQ(f.call(Op::extended_inquire, {1}).int_out[19], 0);
    const std::string sent = include(f, picture("%c\n"));
    const Framing target_only = {100, 200, 399, 499, 100, 499, 300, 11, 300, 11, 0, 0};
    EXPECT_EQ(sent.substr(0, framing(target_only).size()), framing(target_only));
    EXPECT_EQ(sent.substr(sent.size() - kEndFile.size() - kSaveLevelBreak.size()), kEndFile + kSaveLevelBreak);
}

// The clip is the overlap of both rectangles: 200 to 1000 with 100 to 399 gives 200 to 399, and
// 100 to 300 with 200 to 499 gives 200 to 300. Corner and extents still come from the whole
// target, so clipping hides parts of the picture without scaling it.
TEST(IncludeClip, WithClippingOnTheClipRectangleNarrowsAndIsSentAgainAfterThePicture) {
    const struct {
        const char* what;
        std::vector<Word> clip;
        Framing expected;
    } cases[] = {
        {"overlapping", corners(200, 100, 1000, 300), {200, 200, 399, 300, 100, 499, 300, 11, 300, 11, 0, 0}},
        {"corners reversed", corners(1000, 300, 200, 100), {200, 200, 399, 300, 100, 499, 300, 11, 300, 11, 0, 0}},
        {"inside the target", corners(150, 250, 160, 260), {150, 250, 160, 260, 100, 499, 300, 11, 300, 11, 0, 0}},
        {"around the target", corners(0, 0, 2000, 2000), {100, 200, 399, 499, 100, 499, 300, 11, 300, 11, 0, 0}},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_and_start_page();
        f.call(Op::set_clipping_rectangle, {1}, c.clip);
        ASSERT_EQ(f.call(Op::extended_inquire, {1}).int_out[19], 1) << c.what;
        const std::string sent = include(f, picture("%c\n"));
        EXPECT_EQ(sent.substr(0, framing(c.expected).size()), framing(c.expected)) << c.what;
        // The restore after the picture also drops the driver's clip, so it has to follow the
        // closing save-level lines. It goes out with the corners as they were passed, so the
        // reversed case is expected reversed.
        const std::string clip_again = clip_path(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        EXPECT_EQ(sent.substr(sent.size() - kEndFile.size() - kSaveLevelBreak.size() - clip_again.size()),
                  kEndFile + kSaveLevelBreak + clip_again)
            << c.what;
        EXPECT_EQ(f.call(Op::extended_inquire, {1}).int_out[19], 1) << c.what;   // still in force
    }
}

// ---- What is told of a picture that is left out or changed --------------------

// The driver's record after the call: how many so far, the last problem,
// its name and its line.
struct Told {
    UWord count;
    PictureProblem last;
    std::string name;
    std::string message;
};

// Reads the driver's record as it stands now. It keeps only the latest problem, so the answer has
// to be taken before another picture is refused.
Told told(DriverFixture& f) {
    const PictureProblems& p = f.area().picture_problems;
    return {p.count, p.last, p.last_name, p.last_message};
}

// Every reason has to leave three things behind: no bytes in the job, one more in the count, and a
// line naming both the file and the cause.
TEST(IncludeProblems, EveryRefusalSendsNothingAndSaysWhyWithTheName) {
    const std::string long_atend_without_box = at_end_file(1500, "%%Trailer\n%%Pages: 1\n%%EOF\n");
    const struct {
        const char* what;
        const char* name;       // nullptr: the file is not there
        std::string content;
        PictureProblem why;
        const char* reason;     // a part of the line that only this reason says
    } cases[] = {
        {"no such file", nullptr, "", PictureProblem::not_opened, "cannot be opened"},
        {"plain text", kName, "no picture\n", PictureProblem::not_postscript, "not PostScript"},
        {"binary header cut short", kName, "\xC5\xD0\xD3\xC6\x01", PictureProblem::not_postscript, "not PostScript"},
        {"no box", kName, "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: x\n" + sized("", 1200) + "%%BoundingBox: 0 0 9 9\n",
         PictureProblem::no_bounding_box, "no %%BoundingBox: in its first 1024 bytes"},
        {"(atend), no box in the trailer", kName, long_atend_without_box, PictureProblem::trailer_box_missing,
         "last 1024 bytes hold no box"},
        {"(atend), too short", kName, at_end_file(1023, "%%Trailer\n%%BoundingBox: 0 0 9 9\n"),
         PictureProblem::trailer_too_short, "shorter than 1024 bytes"},
        {"a box of no width", kName, picture("", "10 0 9 20"), PictureProblem::empty_box, "no width or no height"},
    };
    // Preset to 0, 7, 14 and so on, so a driver that set the count to 1 instead of adding to it
    // would fail from the second case on.
    UWord before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.open_and_start_page();
        f.area().picture_problems.count = before;   // the count goes on from where it stood
        const std::string name = c.name != nullptr ? c.name : "NOPE.EPS";
        if (c.name != nullptr) f.sim.add_file(kName, c.content);
        const size_t mark = f.mark();
        f.escape(Escape::include_file, include_ints(name), kTarget);
        EXPECT_EQ(f.since(mark), "");
        const Told t = told(f);
        EXPECT_EQ(t.count, static_cast<UWord>(before + 1));
        EXPECT_EQ(t.last, c.why);
        EXPECT_EQ(t.name, name);
        // The line must begin with this text; the reason follows and is checked by a phrase of its
        // own.
        EXPECT_EQ(t.message.rfind("the picture " + name + " is left out: ", 0), 0u) << t.message;
        EXPECT_NE(t.message.find(c.reason), std::string::npos) << t.message;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << "only the job";
        before = static_cast<UWord>(before + 7);
    }
}

// All three calls go to one driver, and their order matters: the count is 1 after the refusal and
// has to stay there through the request that asks for nothing and the picture that prints.
TEST(IncludeProblems, ANameThatCannotBeAPathIsRefusedAndNoRequestIsNoProblem) {
    DriverFixture f;
    f.open_and_start_page();
    f.sim.add_file(kName, picture(""));
    f.escape(Escape::include_file, {1, 0, 0}, kTarget);   // no name at all
    EXPECT_EQ(told(f).count, 1);
    EXPECT_EQ(told(f).last, PictureProblem::bad_name);
    EXPECT_EQ(told(f).message.rfind("the picture (no name) is left out: ", 0), 0u) << told(f).message;
    // A first word other than 1 asks for nothing, so nothing is refused.
    f.escape(Escape::include_file, include_ints(kName, 2), kTarget);
    EXPECT_EQ(told(f).count, 1);
    // A picture that prints as drawn leaves the record as it was.
    include(f, picture("0 0 moveto\n"));
    EXPECT_EQ(told(f).count, 1);
    EXPECT_EQ(told(f).last, PictureProblem::bad_name);
}

// The blanking of 0x04 and 0x1A changes a picture whose data holds them;
// one that only ends its file with them prints as drawn.
TEST(IncludeProblems, EndBytesInsideThePictureWarnThatItWillNotPrintAsDrawn) {
    const std::string binary_data = "currentfile 4 string readstring\n\x04\x1A\x04\x1A\npop pop\n";
    const struct {
        const char* what;
        std::string content;
        bool warns;
    } cases[] = {
        {"binary data in the body", picture(binary_data), true},
        {"a 0x1A deep in a later window", placed(sized(picture(""), 3000), 2000, "\x1A" "x"), true},
        {"a 0x04 at the very start of a later window", placed(sized(picture(""), 3000), 1014, "\x04" "y"), true},
        {"a 0x04 after %%EOF", picture("0 0 moveto\n%%EOF\n\x04"), false},
        {"0x1A and blanks at the end", picture("0 0 moveto\n%%EOF\r\n\x1A\r\n  "), false},
        {"a 0x04 closing a long file", sized(picture(""), 2500) + "\x04", false},
        {"0x04 only in the preview of a binary header file", binary_file("\x04\x1A", picture("%s\n"), "\x04"), false},
        {"0x04 inside the section of a binary header file", binary_file("", picture(binary_data), ""), true},
        {"no end bytes at all", picture("0 0 moveto\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.open_and_start_page();
        const std::string text = copied_text(include(f, c.content));
        // Needed before the next check, since the marker text holds no end bytes and would pass
        // it.
        ASSERT_NE(text, "<no file framing>") << "the picture is placed either way";
        EXPECT_EQ(text.find_first_of(std::string("\x04\x1A", 2)), std::string::npos) << "and blanked";
        EXPECT_EQ(told(f).count, c.warns ? 1 : 0);
        if (!c.warns) continue;
        EXPECT_EQ(told(f).last, PictureProblem::end_bytes_changed);
        EXPECT_EQ(told(f).name, kName);
        EXPECT_EQ(told(f).message.rfind(std::string("the picture ") + kName + " will not print as drawn: ", 0), 0u)
            << told(f).message;
        EXPECT_NE(told(f).message.find("epsdata(BINARY)"), std::string::npos) << "it says what helps";
    }
}

// The job's last byte is 0x04 with nothing behind it, so it falls under the rule for closing end
// bytes and is blanked without a warning.
TEST(IncludeProblems, AJobOfThisDriverIsNotWarnedAboutForItsOwnEndOfJobByte) {
    DriverFixture g;
    g.open_to_file();
    g.call(Op::polyline, {}, {100, 100, 200, 200});
    g.close();
    const std::string job = g.sim.file_text("OUT.PS");
    ASSERT_EQ(job.back(), '\x04');
    DriverFixture f;
    f.open_and_start_page();
    include(f, job);
    EXPECT_EQ(told(f).count, 0);
}

// ---- A box found unambiguously elsewhere --------------------------------------

TEST(IncludeBoxElsewhere, AnAtEndBoxJustBeforeTheTrailerPlacesThePicture) {
    // As one producer writes it: the box at the end of the last page, then
    // the page comment and a remark, then the trailer.
    const std::string pstoedit_end = "showpage\n%%BoundingBox: 0 0 100 50 \n%%Page: 1 1\n% normal end\n%%Trailer\n%%Pages: 1\n%%EOF\n";
    // The opening showpage line matters: at_end_file puts blanks directly before this text, and
    // the line end after showpage is what lets the box start a line.
    const struct {
        const char* what;
        std::string ending;
        bool placed;
    } cases[] = {
        {"box before the trailer", pstoedit_end, true},
        {"a box after the trailer wins", "%%BoundingBox: 0 0 7 7\n%%Trailer\n%%BoundingBox: 0 0 100 50\n", true},
        {"an inner document ends between them",
         "%%BoundingBox: 0 0 100 50\n%%EndDocument\n%%Trailer\n%%EOF\n", false},
        {"an inner document begins between them",
         "%%BoundingBox: 0 0 100 50\n%%BeginDocument: x.eps\n%%Trailer\n%%EOF\n", false},
        {"the box is not at the start of a line", "% see %%BoundingBox: 0 0 100 50\n%%Trailer\n", false},
        {"the box before the trailer is (atend) too", "%%BoundingBox: (atend)\n%%Trailer\n%%EOF\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.open_and_start_page();
        const std::string file = at_end_file(1800, c.ending);
        const std::string sent = include(f, file);
        if (!c.placed) {
            EXPECT_EQ(sent, "");
            EXPECT_EQ(told(f).last, PictureProblem::trailer_box_missing);
            continue;
        }
        // The box 0 0 100 50 counts as 101 by 51. The box 0 0 7 7 in the second case would give 8
        // by 8.
        const Framing expected = {100, 200, 399, 499, 100, 499, 300, 101, 300, 51, 0, 0};
        EXPECT_EQ(sent.substr(0, framing(expected).size()), framing(expected));
        std::string text = file;
        // Only the first ending holds a showpage. It stands between a blank and a line end, so the
        // driver blanks it as a whole word.
        if (const size_t at = text.find("showpage"); at != std::string::npos) text.replace(at, 8, blanks(8));
        EXPECT_EQ(copied_text(sent), text);
        EXPECT_EQ(told(f).count, 0);
    }
}

TEST(IncludeBoxElsewhere, AFractionalBoxAloneIsRoundedOutward) {
    const struct {
        const char* what;
        std::string header;
        bool placed;
        // Expected corner and inclusive extents. They are zero in the refused cases, where the
        // loop goes on before using them.
        Word llx, lly, bw, bh;
    } cases[] = {
        {"fractions", "%%HiResBoundingBox: 0.5 -0.25 99.1 49.000\n", true, 0, -1, 101, 51},
        {"whole numbers", "%%HiResBoundingBox: 3 4 13 24\n", true, 3, 4, 11, 21},
        {"negative corners", "%%HiResBoundingBox: -10.5 -3.0 -0.5 7.2\n", true, -11, -3, 12, 12},
        {"after the end of the comments", "%%EndComments\n%%HiResBoundingBox: 0 0 9 9\n", false, 0, 0, 0, 0},
        {"inside an inner document", "%%BeginDocument: x\n%%HiResBoundingBox: 0 0 9 9\n", false, 0, 0, 0, 0},
        {"no numbers", "%%HiResBoundingBox: (atend)\n", false, 0, 0, 0, 0},
        {"too few numbers", "%%HiResBoundingBox: 1 2 3\n", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.open_and_start_page();
        const std::string file = "%!PS-Adobe-3.0 EPSF-3.0\n" + c.header + "0 0 moveto\n";
        const std::string sent = include(f, file);
        if (!c.placed) {
            EXPECT_EQ(sent, "");
            EXPECT_EQ(told(f).last, PictureProblem::no_bounding_box);
            continue;
        }
        const Framing expected = {100, 200, 399, 499, 100, 499, 300, c.bw, 300, c.bh, c.llx, c.lly};
        EXPECT_EQ(sent.substr(0, framing(expected).size()), framing(expected));
        EXPECT_EQ(copied_text(sent), file);
    }
}

// The whole-number box wins although it comes second in the file. The fractional one, rounded
// outward, would give 101 by 51 instead of 11 by 11.
TEST(IncludeBoxElsewhere, AWholeBoxBesideAFractionalOneIsTheOneUsed) {
    DriverFixture f;
    f.open_and_start_page();
    const std::string file = "%!PS-Adobe-3.0 EPSF-3.0\n%%HiResBoundingBox: 0.5 0.5 99.5 49.5\n%%BoundingBox: 0 0 10 10\n";
    const Framing expected = {100, 200, 399, 499, 100, 499, 300, 11, 300, 11, 0, 0};
    EXPECT_EQ(include(f, file).substr(0, framing(expected).size()), framing(expected));
}

// ---- Pictures copied byte for byte ------------------------------------------------

const std::string kGuardBegin = crlf(
    "countdictstack 8 dict begin /showpage{}def /copypage{}def /erasepage{}def\n"
    "(\\032)cvn{}def (\\004)cvn{}def mark\n");
// Undoes whatever the picture leaves behind. The opening lines put the depth of the dictionary
// stack below the mark; here the difference to the present depth tells how many to end. With a
// depth of 3 before, the guard's dictionary and one left open by the picture make 5, so 5 - 3 = 2
// are ended. A difference of zero or less is only popped.
const std::string kGuardEnd = crlf("cleartomark countdictstack exch sub dup 0 gt{{end}repeat}{pop}ifelse\n");

// Instead of blanking bytes, the job defines the page operators as empty procedures, and also the
// names made of the single bytes 0x1A (octal 032) and 0x04. The text can then go through
// unchanged, and such a byte does nothing when it is executed as a name.
TEST(IncludeBinaryCopy, NoByteOfThePictureChangesAndPostScriptAroundItStandsIn) {
    // Holds everything the other mode would change: the three words, both end bytes and the token.
    // The 1500 letters push the last showpage and end bytes into the second window, so later
    // windows are checked as well.
    const std::string body = "showpage copypage erasepage\n\x04\x1A ZOK_INIDOC zokinit\n" + std::string(1500, 'q') +
                             " showpage\n\x1A\x04";
    const struct {
        const char* what;
        std::string file;
        std::string text;   // what arrives between the file comments
    } cases[] = {
        {"plain file", picture(body), picture(body)},
        {"binary header file", binary_file("\x04 preview", picture(body), "\x1A tail"), picture(body)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        // Set before the job is opened, because the choice also affects comments in the job's
        // header.
        f.area().host_binary_pictures = 1;
        f.open_and_start_page();
        const std::string sent = include(f, c.file);
        EXPECT_EQ(copied_text(sent), c.text);
        const size_t begin_file = sent.find(crlf("%%BeginFile: "));
        ASSERT_NE(begin_file, std::string::npos);
        // The guard has to stand directly before the begin comment, so its definitions are in
        // force before the first byte of the picture.
        EXPECT_EQ(sent.substr(begin_file - kGuardBegin.size(), kGuardBegin.size()), kGuardBegin);
        // The guard is taken down after the end comment and before the restore, so the stacks are
        // back in order when the save level is changed.
        EXPECT_EQ(sent.substr(sent.size() - kEndFile.size() - kGuardEnd.size() - kSaveLevelBreak.size()),
                  kEndFile + kGuardEnd + kSaveLevelBreak);
        EXPECT_EQ(told(f).count, 0) << "nothing was changed";
    }
}

// A job of this driver is rewritten even when byte-for-byte copying is on, and goes without the
// guard: its initialisation token must be renamed, which only the rewriting copy does.
TEST(IncludeBinaryCopy, AJobOfThisDriverIsStillNeutralised) {
    DriverFixture g;
    g.open_to_file();
    g.call(Op::polyline, {}, {100, 100, 200, 200});
    g.close();
    const std::string job = g.sim.file_text("OUT.PS");
    DriverFixture f;
    f.area().host_binary_pictures = 1;
    f.open_and_start_page();
    const std::string sent = include(f, job);
    const std::string text = copied_text(sent);
    EXPECT_NE(text.find("ZOK_INSUBC zokinit"), std::string::npos);
    EXPECT_EQ(text.find('\x04'), std::string::npos);
    EXPECT_EQ(sent.find(kGuardBegin), std::string::npos);
}

TEST(IncludeBinaryCopy, TheDefaultJobIsTheSameAndOnlyThePageCommentFormSaysBinary) {
    // The same picture and job with the form off and on.
    const auto job_with = [](Word binary, Word dsc) {
        DriverFixture f;
        f.area().host_binary_pictures = binary;
        f.area().host_dsc_form = dsc;
        f.open_and_start_page();
        include(f, picture("0 0 moveto\n"));
        f.close();
        return f.output();
    };
    const std::string plain = job_with(0, 0);
    const std::string plain_binary = job_with(1, 0);
    EXPECT_EQ(plain.find("%%DocumentData"), std::string::npos);
    EXPECT_EQ(plain_binary.find("%%DocumentData"), std::string::npos) << "the plain job has no such comment";
    // The two still differ, because the picture stands inside the guard lines in one of them.
    EXPECT_NE(plain_binary, plain);
    EXPECT_EQ(job_with(0, kDscForm).find("%%DocumentData"), std::string::npos);
    const std::string structured = job_with(1, kDscForm);
    const size_t data = structured.find(crlf("%%DocumentData: Binary\n"));
    ASSERT_NE(data, std::string::npos);
    // The comment describes the whole document, so it belongs to the header and has to come before
    // the line that ends the header comments.
    EXPECT_LT(data, structured.find("%%EndComments"));
}

}  // namespace
}  // namespace zok
