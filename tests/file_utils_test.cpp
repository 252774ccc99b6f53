// Home-directory paths, keyword search, the decimal reader, byte swapping
// and the whole-file copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file_utils.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::DriverFixture;

// Checks the file helpers at their edges: paths that just fit or just do not, matches cut off by
// the length, numbers that round, wrap or are absent, and files that do not exist. The path, file
// and search helpers take the driver's area from a DriverFixture, whose simulated disk is filled
// by the test first. The fixture is built anew in each test, so no handle or search carries over.
// The remaining helpers work on plain buffers and need no driver.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HomePath, DriveLetterDirectoryAndName) {
    DriverFixture f;
    // The first byte is a drive number counted from zero, so 2 gives c: and 0 gives a:. The
    // directory follows up to its NUL.
    const uint8_t drivers[] = {2, '\\', 'D', 'R', 'I', 'V', 'E', 'R', 'S', 0};
    const uint8_t root[] = {0, 0};
    char out[kPathBytes];
    f.area().home_directory = drivers;
    ASSERT_TRUE(build_home_path(f.area(), out, "PST*.CNF"));
    EXPECT_STREQ(out, "c:\\DRIVERS\\PST*.CNF");
    // An empty directory still gets a single backslash between the colon and the name.
    f.area().home_directory = root;
    ASSERT_TRUE(build_home_path(f.area(), out, "X.PRE"));
    EXPECT_STREQ(out, "a:\\X.PRE");
}

TEST(HomePath, TooLongForThePathAreaIsRefused) {
    DriverFixture f;
    std::vector<uint8_t> home{2};
    const std::string directory = "\\" + std::string(49, 'D');   // 50 characters
    home.insert(home.end(), directory.begin(), directory.end());
    home.push_back(0);
    f.area().home_directory = home.data();
    char out[kPathBytes];
    EXPECT_TRUE(build_home_path(f.area(), out, "ABCDEFGH.XYZ"));   // 2 + 50 + 1 + 12 + NUL = 66
    EXPECT_EQ(std::strlen(out), 65u);
    // One character more would need 67 bytes. The refusal also empties the result, so the path
    // built just before does not survive in it.
    EXPECT_FALSE(build_home_path(f.area(), out, "ABCDEFGHI.XYZ"));
    EXPECT_STREQ(out, "");
    f.area().home_directory = nullptr;
    EXPECT_FALSE(build_home_path(f.area(), out, "X"));
}

TEST(FindInBuffer, FindsOnlyOccurrencesInsideTheLength) {
    const auto text = bytes_of("xxabcab");
    // The result is the offset just past the match, not its start: "abc" begins at 2 and ends
    // before 5.
    EXPECT_EQ(find_in_buffer(text.data(), 5, "abc", 3), 5);
    EXPECT_EQ(find_in_buffer(text.data(), 4, "abc", 3), -1);
    EXPECT_EQ(find_in_buffer(text.data(), 7, "b", 1), 4);
    EXPECT_EQ(find_in_buffer(text.data(), 7, "ab", 2), 4);
    EXPECT_EQ(find_in_buffer(text.data(), 7, "", 0), -1);
    EXPECT_EQ(find_in_buffer(text.data(), 0, "x", 1), -1);
    const auto overlapping = bytes_of("aaab");
    // After "aa" the third 'a' fails against 'b', so the search has to resume at offset 1 rather
    // than behind the mismatch. The match covers offsets 1 to 3.
    EXPECT_EQ(find_in_buffer(overlapping.data(), 4, "aab", 3), 4);
    EXPECT_EQ(find_in_buffer(text.data() + 2, 3, "abc", 3), 3) << "the pattern filling the whole length";
    const uint8_t with_nuls[] = {0, 'a', 0, 0, 'a', 'b', 0};
    EXPECT_EQ(find_in_buffer(with_nuls, 7, "ab", 2), 6) << "NUL bytes are bytes like any other";
}

TEST(ParseDecimal, RoundsByTheFirstFractionDigit) {
    const struct {
        const char* text;
        Word value;
        int stop;   // position where reading stopped
    } cases[] = {
        {" 12.5)", 13, 5}, {"-0.49", 0, 5}, {"-2.5", -3, 4}, {"7 ", 7, 1},   {".6", 1, 2},
        {",5", 0, 0},      {"  3.49", 3, 6}, {"3.5", 4, 3},  {"3.45", 3, 4}, {"-", 0, 1},
        {"+5", 0, 0},      {"", 0, 0},       {"\t\n9x", 9, 3}, {"1.2.7", 2, 5}, {"65536", 0, 5},
    };
    // Only the first fraction digit counts, and it rounds away from zero: 3.49 stays 3 while -2.5
    // becomes -3. The remaining digits and dots are still read over, so "1.2.7" stops at 5. 65536
    // wraps to 0 in a 16-bit Word.
    for (const auto& c : cases) {
        const auto text = bytes_of(c.text);
        // Starting from 99 shows that the value is set to 0 even when no number is found.
        Word value = 99;
        const int stop = parse_decimal(text.data(), 0, static_cast<int>(text.size()), value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(stop, c.stop) << c.text;
    }
}

TEST(ParseDecimal, StopsAtANulAndAtTheEndOfTheData) {
    const uint8_t text[] = {' ', '4', 0, '5'};
    Word value = 0;
    EXPECT_EQ(parse_decimal(text, 0, 4, value), 2);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(parse_decimal(text, 0, 1, value), 1);   // only blanks before the end
    EXPECT_EQ(value, 0);
}

TEST(SwapWordBytes, ExchangesBothBytesOfEachWord) {
    UWord words[] = {0x1234, 0xABCD};
    swap_word_bytes(2, words);
    EXPECT_EQ(words[0], 0x3412);
    EXPECT_EQ(words[1], 0xCDAB);
    swap_word_bytes(0, words);
    EXPECT_EQ(words[0], 0x3412);
}

TEST(FileOperations, SeekFromTheEndGivesTheSize) {
    DriverFixture f;
    // 70000 does not fit in 16 bits, so a size cut to a Word would show.
    f.sim.add_file("BIG.DAT", std::string(70000, 'x'));
    const Word handle = file_open(f.area(), "BIG.DAT");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(file_seek(f.area(), handle, 0, 2), 70000);
    EXPECT_EQ(file_seek(f.area(), handle, 10, 0), 10);
    file_close(f.area(), handle);
    EXPECT_EQ(file_open(f.area(), "MISSING.DAT"), 0);
    EXPECT_EQ(f.sim.open_handle_count(), 0);
}

TEST(FileOperations, FindFirstAndNextInAscendingOrder) {
    DriverFixture f;
    f.sim.add_file("C:\\FONTS\\b.pfi", "x");
    f.sim.add_file("C:\\FONTS\\A.PFI", "x");
    f.sim.add_file("C:\\FONTS\\c.txt", "x");
    ASSERT_EQ(find_first(f.area(), "c:\\FONTS\\*.pfi"), 1);
    EXPECT_STREQ(found_name(f.area()), "A.PFI");
    ASSERT_EQ(find_next(f.area()), 1);
    EXPECT_STREQ(found_name(f.area()), "B.PFI");
    EXPECT_EQ(find_next(f.area()), 0);
    EXPECT_EQ(find_first(f.area(), "c:\\FONTS\\*.xyz"), 0);
}

TEST(CopyFileToOutput, SendsTheFileByteForByteInThreeReads) {
    DriverFixture f;
    f.open_to_file();
    const size_t start = f.mark();
    std::string content;
    // The period of 251 does not divide a power-of-two block size, so a block repeated or
    // misplaced would show.
    for (int i = 0; i < 2500; ++i) content += static_cast<char>(i % 251);
    content[7] = '\n';
    f.sim.add_file("C:\\DRIVERS\\PIECE.TXT", content);
    EXPECT_EQ(copy_file_to_output(f.area(), "PIECE.TXT"), 1);
    EXPECT_EQ(f.since(start), content);   // no CR added before the LF
    EXPECT_EQ(copy_file_to_output(f.area(), "NONE.TXT"), 0);
    EXPECT_EQ(f.since(start), content);
    EXPECT_EQ(f.sim.open_handle_count(), 1);   // only the job's own output file
}

TEST(AppendText, RefusesWhatDoesNotFit) {
    char area[8] = "abc";
    EXPECT_TRUE(append_text(area, 8, "defg"));
    EXPECT_STREQ(area, "abcdefg");
    // Seven characters and the NUL already fill the area. Unlike build_home_path, a refusal here
    // leaves the text as it was.
    EXPECT_FALSE(append_text(area, 8, "h"));
    EXPECT_STREQ(area, "abcdefg");
}

}  // namespace
}  // namespace zok
