// The job's lexical form and the shared integer arithmetic.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/arithmetic.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::DriverFixture;

// A driver whose channel is open to a file, so writers can be watched.
class WriterTest : public ::testing::Test {
protected:
    // The mark is taken after the channel is opened, so whatever opening sends stays out of
    // sent(). With the two steps swapped, those bytes would come first in every comparison.
    void SetUp() override {
        f.open_to_file();
        start = f.mark();
    }
    // Covers everything since SetUp, so a test with several writer calls compares their joined
    // output.
    std::string sent() const { return f.since(start); }
    DriverFixture f;
    size_t start = 0;
};

TEST_F(WriterTest, IntegersAreDecimalWithOneSpace) {
    const struct {
        Word value;
        const char* text;
    } cases[] = {{0, "0 "},       {1, "1 "},       {-1, "-1 "},   {9, "9 "},     {10, "10 "},
                 {99, "99 "},     {100, "100 "},   {-999, "-999 "}, {1000, "1000 "}, {9999, "9999 "},
                 {10000, "10000 "}, {32767, "32767 "}, {-32768, "-32768 "}};
    for (const auto& c : cases) {
        EXPECT_STREQ(int_to_text(c.value).text, c.text);
        // A fresh mark for each case, because sent() would also return the numbers of the cases
        // before it.
        const size_t before = f.mark();
        ps_write_int(f.area(), c.value);
        EXPECT_EQ(f.since(before), c.text);
    }
}

// Every 16-bit value, against the C++ library's own conversion: the text,
// its length, the NUL behind it, and the bytes ps_write_int sends.
TEST_F(WriterTest, EveryValueIsWrittenAsTheLibraryWritesIt) {
    std::string expected_job;
    // The counter is wider than a Word on purpose: a 16-bit one could not pass 32767, and the loop
    // would have no end.
    for (int32_t v = -32768; v <= 32767; ++v) {
        char reference[kNumberTextBytes];
        const std::to_chars_result r = std::to_chars(reference, reference + sizeof reference, v);
        ASSERT_EQ(r.ec, std::errc{});
        *r.ptr = ' ';
        // to_chars writes no NUL and leaves r.ptr just behind the last digit. The blank goes
        // there, and r.ptr + 1 takes it into the text: -32768 gives six characters and the blank,
        // seven in all.
        const std::string want(reference, r.ptr + 1);
        const NumberText t = int_to_text(static_cast<Word>(v));
        // Reading t.text as a C string stops at its NUL, so a missing or misplaced one fails here.
        // The length field is compared on its own below.
        ASSERT_EQ(std::string(t.text), want) << v;
        ASSERT_EQ(t.length, static_cast<int>(want.size())) << v;
        ps_write_int(f.area(), static_cast<Word>(v));
        expected_job += want;
    }
    // One comparison of the whole stream, 403768 bytes, also shows a byte lost, doubled or moved
    // where the channel's buffer was written out between two numbers.
    EXPECT_EQ(sent(), expected_job);
}

// The writer does not look at what stands before a line feed: "c\r\n" already has its carriage
// return and still gets another. The empty text adds nothing, so b and c end up side by side.
TEST_F(WriterTest, TextGetsCarriageReturnBeforeEveryLineFeed) {
    ps_write_text(f.area(), "a\nb");
    ps_write_text(f.area(), "");
    ps_write_text(f.area(), "c\r\n");
    EXPECT_EQ(sent(), "a\r\nbc\r\r\n");
}

// x goes out unchanged and y as page_height - y: 3299 - 200 = 3099. In the second call -32768 - 1
// = -32769 does not fit 16 bits and becomes 32767.
TEST_F(WriterTest, PointsAreTurnedOverAgainstThePageHeight) {
    f.area().page_height = 3299;
    ps_write_point(f.area(), 100, 200);
    f.area().page_height = -32768;
    ps_write_point(f.area(), 0, 1);   // wraps, as the 16-bit driver does
    EXPECT_EQ(sent(), "100 3099 0 32767 ");
}

// 511 is 0x1ff and -1 is 0xffff, so both leave ff. 10 keeps its leading zero, and the digits are
// lower case.
TEST_F(WriterTest, HexBytesUseTheLowEightBits) {
    for (Word b : {0, 10, 171, 511, -1}) ps_write_hex_byte(f.area(), b);
    EXPECT_EQ(sent(), "000aabffff");
}

// The digits of each byte XORed with flip, as ps_write_hex_byte sends them.
std::string hex_of(const std::vector<uint8_t>& bytes, uint8_t flip) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        // The XOR of two bytes stays below 256, so both halves index within the sixteen digits.
        // For example 0x0b with flip 0xff is 0xf4, sent as "f4".
        const unsigned v = static_cast<uint8_t>(b ^ flip);
        out += kDigits[v >> 4];
        out += kDigits[v & 15u];
    }
    return out;
}

std::vector<uint8_t> sample_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    // 37 is odd, so any 256 consecutive indexes give each byte value once; the sequence begins 11,
    // 48, 85.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

TEST(HexByteRuns, MatchByteByByteWhereverTheFileBufferStands) {
    // 700 bytes make 1400 digits, more than the 1024 the buffer holds, so each run crosses at
    // least one flush. From an odd fill such as 1023 the two digits of one byte fall on either
    // side of it.
    const std::vector<uint8_t> bytes = sample_bytes(700);
    for (int fill : {0, 1, 2, 511, 1021, 1022, 1023}) {
        for (uint8_t flip : {uint8_t{0x00}, uint8_t{0xFF}}) {
            DriverFixture g;
            g.open_to_file();
            const size_t start = g.mark();
            // Adding 1024 keeps the distance from going negative: from a fill of 5 to a wanted 2
            // it is 1021 bytes, round through a flush.
            const int lead = (fill - g.area().channel.buffer_fill + 1024) % 1024;
            for (int k = 0; k < lead; ++k) put_char(g.area(), 'x');
            ASSERT_EQ(g.area().channel.buffer_fill % 1024, fill);   // a full buffer is written at the next byte
            ps_write_hex_bytes(g.area(), bytes.data(), static_cast<int32_t>(bytes.size()), flip);
            EXPECT_EQ(g.since(start), std::string(static_cast<size_t>(lead), 'x') + hex_of(bytes, flip))
                << "buffer fill " << fill << ", flip " << int{flip};
        }
    }
}

constexpr auto kComposedLines = composed("0 setgray\n\nstroke\n");

// Every writer, started wherever the file buffer stands near its end, leaves
// the file and the buffer exactly as put_char of the same bytes would: the
// same bytes written at each flush, the same bytes still held.
TEST(WritersAtTheEndOfTheBuffer, FlushWhereTheirBytesSentOneByOneWould) {
    // Static, so that the lambda can use it without a capture; a lambda with a capture would not
    // convert to the plain function pointer in the table. The arrays inside the lambdas need no
    // such care from outside.
    static constexpr uint8_t hex_input[5] = {0x00, 0x7f, 0x80, 0xfe, 0xff};
    const struct {
        const char* label;
        void (*write)(DataArea&);
        std::string bytes;
    } cases[] = {
        {"a text", [](DataArea& d) { ps_write_text(d, "0 setgray\n"); }, "0 setgray\r\n"},
        {"a text of line feeds", [](DataArea& d) { ps_write_text(d, "\n\n\n\n\n"); }, "\r\n\r\n\r\n\r\n\r\n"},
        {"a text with its own CR", [](DataArea& d) { ps_write_text(d, "a\r\nb"); }, "a\r\r\nb"},
        {"a composed text", [](DataArea& d) { ps_write_text(d, kComposedLines); }, "0 setgray\r\n\r\nstroke\r\n"},
        {"the longest number", [](DataArea& d) { ps_write_int(d, -32768); }, "-32768 "},
        {"a short number", [](DataArea& d) { ps_write_int(d, 7); }, "7 "},
        {"the longest point",
         [](DataArea& d) {
             // With a height of 0, y = 32767 becomes -32767, so both numbers take seven bytes with
             // their blanks: 14 for the point.
             d.page_height = 0;
             ps_write_point(d, -32768, 32767);
         },
         "-32768 -32767 "},
        {"a hex byte", [](DataArea& d) { ps_write_hex_byte(d, 0xab); }, "ab"},
        {"hex bytes", [](DataArea& d) { ps_write_hex_bytes(d, hex_input, 5, 0x0f); }, "0f708ff1f0"},
        {"a run of points across the table's end",
         [](DataArea& d) {
             // 0 and 3 are point indexes, both included, over eight words. Against a height of
             // 8191 the y values become 8191 - 8192 = -1, 8191 - 0 = 8191, 8191 + 32768 = 40959,
             // which wraps to -24577, and 8191 - 8191 = 0.
             static constexpr Word points[] = {8191, 8192, -1, 0, 32767, -32768, 7, 8191};
             d.page_height = 8191;
             ps_write_points(d, points, 0, 3);
         },
         "8191 -1 -1 8191 32767 -24577 7 0 "},
        {"an escaped text",
         [](DataArea& d) {
             static constexpr Word codes[] = {'a', '(', 200, '\\', 'z'};
             ps_write_escaped(d, 5, codes, d.text_scratch);
         },
         "a\\(\\310\\\\z"},
    };
    for (const auto& c : cases) {
        // From 19 free bytes down to none, so the flush falls in turn before each of a text's
        // first twenty bytes. At 1024 the buffer is already full when the writer starts.
        for (int fill = 1005; fill <= 1024; ++fill) {
            SCOPED_TRACE(std::string(c.label) + ", buffer fill " + std::to_string(fill));
            DriverFixture writer;
            DriverFixture bytewise;
            for (DriverFixture* g : {&writer, &bytewise}) {
                g->open_to_file();
                while (g->area().channel.buffer_fill != fill) put_char(g->area(), 'x');
            }
            c.write(writer.area());
            for (char b : c.bytes) put_char(bytewise.area(), static_cast<uint8_t>(b));
            ASSERT_EQ(writer.sim.file_text("OUT.PS"), bytewise.sim.file_text("OUT.PS"));
            ASSERT_EQ(writer.area().channel.buffer_fill, bytewise.area().channel.buffer_fill);
            ASSERT_EQ(writer.output(), bytewise.output());
        }
    }
}

// The ready texts of the table are the digit writer's texts, slot by slot,
// and the writers take them only where they match: the values on both sides
// of the table's end and of zero go out as their digits say.
TEST(ReadyNumbers, EveryEntryIsTheDigitWritersText) {
    for (int v = 0; v < kReadyNumbers; ++v) {
        const ReadyNumber& e = ready_number(static_cast<UWord>(v));
        const NumberText digits = int_to_text(static_cast<Word>(v));
        // The entry is read by its length, not up to a NUL, so a wrong length or a missing blank
        // fails as well.
        ASSERT_EQ(std::string(e.text, e.length), std::string(digits.text)) << v;
    }
}

TEST_F(WriterTest, NumbersAroundTheTablesEndsAreTheirDigits) {
    std::string want;
    // The negatives matter because ready_number takes an unsigned word: -1 seen that way is 65535
    // and must not be taken for a slot.
    for (int v : {-8193, -8192, -1, 0, 1, 8190, 8191, 8192, 8193, 32767, -32768}) {
        ps_write_int(f.area(), static_cast<Word>(v));
        want += std::to_string(v) + " ";
    }
    EXPECT_EQ(sent(), want);
}

// A run of points longer than the buffer, forward and backward, started at
// every buffer fill near a flush: the same file, the same writes and the
// same bytes held as the points sent one by one with put_char.
TEST(PointRuns, MatchPointsSentByteByByteWhereverTheBufferStands) {
    std::vector<Word> points;
    for (int i = 0; i < 100; ++i) {
        // x runs within -1500 to 10499 and y is 9000 - x. Point 1 is (1231, 7769), which goes out
        // as "1231 -4470 " against the height of 3299.
        const int x = (i * 2731) % 12000 - 1500;   // negatives, table values and beyond
        points.push_back(static_cast<Word>(x));
        points.push_back(static_cast<Word>(9000 - x));
    }
    const int last = static_cast<int>(points.size() / 2) - 1;
    for (const auto& [from, to] : {std::pair{0, last}, std::pair{last, 0}, std::pair{5, 5}}) {
        std::string text;
        // The end point is included in both directions, so the loop tests for it after adding the
        // point. That also lets the pair 5, 5 send its one point.
        for (int i = from;; i += from <= to ? 1 : -1) {
            text += std::to_string(points[2 * i]) + " " +
                    std::to_string(static_cast<Word>(3299 - points[2 * i + 1])) + " ";
            if (i == to) break;
        }
        // 1010 leaves 14 bytes, the length of the longest possible point, and 1017 leaves 7, that
        // of the longest number; their neighbours are one byte off. 0 is not listed because a full
        // buffer goes from 1024 to 1, and the filling loop below could wait for it forever.
        for (int fill : {1, 2, 512, 900, 1000, 1009, 1010, 1011, 1017, 1023, 1024}) {
            SCOPED_TRACE("points " + std::to_string(from) + ".." + std::to_string(to) + ", buffer fill " +
                         std::to_string(fill));
            DriverFixture run;
            DriverFixture bytewise;
            for (DriverFixture* g : {&run, &bytewise}) {
                g->open_to_file();
                g->area().page_height = 3299;
                while (g->area().channel.buffer_fill != fill) put_char(g->area(), 'x');
            }
            ps_write_points(run.area(), points.data(), from, to);
            for (char b : text) put_char(bytewise.area(), static_cast<uint8_t>(b));
            ASSERT_EQ(run.sim.file_text("OUT.PS"), bytewise.sim.file_text("OUT.PS"));
            ASSERT_EQ(run.area().channel.buffer_fill, bytewise.area().channel.buffer_fill);
            ASSERT_EQ(run.output(), bytewise.output());
        }
    }
}

TEST(PointRuns, GoThroughAPortByteByByte) {
    DriverFixture g;
    g.call(Op::open_workstation, DriverFixture::open_arguments(0x0001, std::string(1, '\0')));
    // Makes sure the run really takes the port's way; on a file channel the comparison below would
    // say nothing about it.
    ASSERT_EQ(g.area().channel.kind, DeviceKind::serial);
    g.area().page_height = 100;
    const size_t start = g.sim.serial_sent.size();
    static constexpr Word points[] = {1, 2, 9000, -5};
    ps_write_points(g.area(), points, 0, 1);
    EXPECT_EQ(std::string(g.sim.serial_sent.begin() + static_cast<std::ptrdiff_t>(start), g.sim.serial_sent.end()),
              "1 98 9000 105 ");
}

TEST(HexByteRuns, AFullBufferIsWrittenBeforeTheRunGoesOn) {
    DriverFixture g;
    g.open_to_file();
    const size_t start = g.mark();
    while (g.area().channel.buffer_fill != 1024) put_char(g.area(), 'x');
    const std::string before = g.since(start);
    const std::vector<uint8_t> bytes = sample_bytes(3);
    ps_write_hex_bytes(g.area(), bytes.data(), 3, 0xFF);
    EXPECT_EQ(g.since(start), before + hex_of(bytes, 0xFF));
    // The first digit pushes out the full 1024 bytes, and the six digits "f4cfaa" are what the
    // buffer then holds.
    EXPECT_EQ(g.area().channel.buffer_fill, 6);
}

TEST(HexByteRuns, NoBytesSendNothing) {
    DriverFixture g;
    g.open_to_file();
    const size_t start = g.mark();
    // A real byte behind the pointer: if the count of 0 were ignored, "a5" would show up in the
    // output.
    const uint8_t byte = 0x5A;
    ps_write_hex_bytes(g.area(), &byte, 0, 0xFF);
    EXPECT_EQ(g.since(start), "");
}

TEST(HexByteRuns, GoThroughAPortByteByByte) {
    DriverFixture g;
    g.call(Op::open_workstation, DriverFixture::open_arguments(0x0001, std::string(1, '\0')));
    ASSERT_EQ(g.area().channel.kind, DeviceKind::serial);
    const size_t start = g.sim.serial_sent.size();
    const std::vector<uint8_t> bytes = sample_bytes(5);
    ps_write_hex_bytes(g.area(), bytes.data(), 5, 0xFF);
    EXPECT_EQ(std::string(g.sim.serial_sent.begin() + static_cast<std::ptrdiff_t>(start), g.sim.serial_sent.end()),
              hex_of(bytes, 0xFF));
}

// 321 has the low byte 65, the letter A, yet goes out as \101: the code is judged printable by its
// full value, while the octal digits come from the low eight bits. 32 and 126 are the outermost
// codes sent as they are.
TEST(EscapeString, EscapesParenthesesBackslashAndNonPrintingCodes) {
    const struct {
        std::vector<Word> codes;
        const char* escaped;
    } cases[] = {
        {{'a', '(', 'b', ')'}, "a\\(b\\)"}, {{92, 40, 65}, "\\\\\\(A"}, {{0}, "\\000"},
        {{10}, "\\012"},  {{233}, "\\351"}, {{127}, "\\177"}, {{321}, "\\101"},
        {{-1}, "\\377"},  {{31, 32, 126}, "\\037 ~"}, {{}, ""},
    };
    for (const auto& c : cases) {
        // A code takes at most four characters, a backslash and three octal digits, so this holds
        // eight codes and the NUL. A longer case needs a larger array.
        char out[4 * 8 + 1];
        ps_escape_string(static_cast<int>(c.codes.size()), c.codes.data(), out);
        EXPECT_STREQ(out, c.escaped);
    }
}

TEST(EscapeString, AHundredAndTwentyEightOctalCodesFillTheScratchExactly) {
    std::vector<Word> codes(128, 200);
    // Filled with x beforehand, so the NUL found at index 512 must have been written by the call,
    // right behind 128 * 4 characters.
    std::string out(4 * 128 + 1, 'x');
    ps_escape_string(128, codes.data(), out.data());
    EXPECT_EQ(out.size(), 513u);
    EXPECT_EQ(out[512], '\0');
    EXPECT_EQ(out.substr(0, 8), "\\310\\310");
}

// Both bounds belong to the range. A value outside gets the default and not the nearer bound: 0 in
// 1 to 7 gives 4, not 1.
TEST(Arithmetic, ClampOrDefault) {
    EXPECT_EQ(clamp_or_default(8, 1, 7, 1), 1);
    EXPECT_EQ(clamp_or_default(7, 1, 7, 1), 7);
    EXPECT_EQ(clamp_or_default(-3, -5, 5, 0), -3);
    EXPECT_EQ(clamp_or_default(0, 1, 7, 4), 4);
}

// 10 * 3 / 4 is 7.5 and gives 8, its negative -8. 16383 * 16000 is 262128000, so the product has
// to be formed in more than 16 bits.
TEST(Arithmetic, MulDivRoundsHalvesAwayFromZero) {
    const struct {
        Word a, b, c, result;
    } cases[] = {{1, 1, 2, 1},   {-1, 1, 2, -1},    {10, 3, 4, 8},    {-10, 3, 4, -8}, {5, 1, 4, 1},
                 {2, 1, 3, 1},   {0, 100, 7, 0},    {100, 50, 100, 50}, {7, 1, 2, 4},  {-7, 1, 2, -4},
                 {16383, 16000, 16000, 16383}, {-16383, 16000, 16000, -16383}};
    for (const auto& c : cases) EXPECT_EQ(mul_div_round(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Arithmetic, SineTableMatchesTheRoundedSine) {
    for (int i = 0; i <= 90; ++i) {
        EXPECT_EQ(sine_table[i], std::lround(16000.0 * std::sin(i * std::numbers::pi / 180.0))) << i;
    }
    EXPECT_EQ(sine_table[45], 11314);
    EXPECT_EQ(sine_table[89], 15998);
}

// 305 and 1 show that tenths between whole degrees count: 30.5 degrees gives 508 where 30 gives
// 500. For the cosine, 32767 is 36.7 degrees after nine turns; adding 900 to it in 16 bits would
// wrap to -31869, which is 53.1 degrees, and give 800 instead of 802.
TEST(Arithmetic, SineAndCosineInTenthsOfADegree) {
    const struct {
        Word a, t, sine;
    } sines[] = {{1000, 900, 1000}, {1000, 300, 500},  {1000, 305, 508},  {1000, 1, 2},
                 {1000, -900, -1000}, {1000, 3600, 0}, {1000, 1800, 0},   {1000, 2700, -1000},
                 {16000, 450, 11314}, {1000, 7200, 0}, {1000, -3300, 500}, {-1000, 900, -1000}};
    for (const auto& c : sines) EXPECT_EQ(sin_scaled(c.a, c.t), c.sine) << c.t;
    const struct {
        Word a, t, cosine;
    } cosines[] = {{1000, 0, 1000}, {1000, 600, 500}, {1000, 1800, -1000}, {1000, -300, 866},
                   {1000, 32767, 802}};
    for (const auto& c : cosines) EXPECT_EQ(cos_scaled(c.a, c.t), c.cosine) << c.t;
}

TEST(Arithmetic, AbsoluteValue) {
    EXPECT_EQ(abs_value(-5), 5);
    EXPECT_EQ(abs_value(5), 5);
    EXPECT_EQ(abs_value(0), 0);
    // 32768 does not fit a Word, so the result stops at 32767 and stays positive.
    EXPECT_EQ(abs_value(-32768), 32767);
}

// 90000 - 65536 leaves 24464. -32768 / -1 would be 32768 and wraps back to -32768, and -7 / 2
// drops its fraction toward zero.
TEST(Arithmetic, SixteenBitHelpersWrapOnPurpose) {
    EXPECT_EQ(add16(32767, 1), -32768);
    EXPECT_EQ(sub16(-32768, 1), 32767);
    EXPECT_EQ(mul16(300, 300), static_cast<Word>(90000 - 65536 * 1));
    EXPECT_EQ(div16(-32768, -1), -32768);
    EXPECT_EQ(div16(-7, 2), -3);
}

}  // namespace
}  // namespace zok
