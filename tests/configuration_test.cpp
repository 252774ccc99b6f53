// The configuration file: defaults, the 8-byte rule, the 1024 bytes read,
// each keyword's value, and what open workstation and close workstation
// make of the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "job/configuration.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;

constexpr const char* kDefaultFontDirectory = "c:\\DRIVERS\\..\\FONTS\\";
// Drive C:, directory \DRIVERS: the home directory the fixture's calls hand over.
const uint8_t kHome[] = {2, '\\', 'D', 'R', 'I', 'V', 'E', 'R', 'S', 0};

// Reads the configuration directly, with `content` as the file when given.
const DriverConfiguration& read_with(DriverFixture& f, const std::string* content) {
    if (content != nullptr) f.configure(*content);
    f.area().home_directory = kHome;
    read_configuration(f.area());
    EXPECT_EQ(f.sim.open_handle_count(), 0);
    return f.area().config;
}

const DriverConfiguration& read_text(DriverFixture& f, const std::string& content) { return read_with(f, &content); }

// The margin 75 is the default of 18 points in device units: (18 * 50 + 6) / 12 = 75 in whole
// numbers.
void expect_defaults(const DriverConfiguration& c) {
    EXPECT_STREQ(c.font_directory, kDefaultFontDirectory);
    EXPECT_EQ(c.send_eof_byte, 1);
    EXPECT_EQ(c.expand_images, 1);
    EXPECT_EQ(c.extra_resident_fonts, 0);
    for (Word m : c.margins) EXPECT_EQ(m, 75);
}

// ---- Finding and reading the file -------------------------------------------

TEST(ConfigurationFile, NoFileLeavesEveryDefault) {
    DriverFixture f;
    expect_defaults(read_with(f, nullptr));
}

TEST(ConfigurationFile, DefaultFontDirectoryIsFontsBesideTheDriver) {
    DriverFixture f;
    read_with(f, nullptr);
    // The platform resolves "..": the directory is C:\FONTS.
    f.sim.add_file("C:\\FONTS\\X.PFI", "");
    EXPECT_TRUE(f.sim.has_file(std::string(f.area().config.font_directory) + "X.PFI"));
}

TEST(ConfigurationFile, EightBytesAreIgnoredNineAreRead) {
    // "margins(" with nothing behind it makes every margin 0 once it is read.
    const struct {
        // The numbers are taken in order, so the first and last margin are enough to tell an
        // ignored file (75, 75) from one that was read with numbers missing (0 for each missing
        // one).
        const char* content;
        Word first_margin;
        Word last_margin;
    } cases[] = {
        {"margins(", 75, 75},     // 8 bytes: ignored
        {"margins( ", 0, 0},      // 9 bytes: read, every number missing
        {"margins(1", 4, 0},      // 9 bytes: (50 + 6) / 12
        {"xmargins(", 0, 0},      // 9 bytes, the keyword inside another word
    };
    for (const auto& c : cases) {
        DriverFixture f;
        const DriverConfiguration& config = read_text(f, c.content);
        EXPECT_EQ(config.margins[0], c.first_margin) << c.content;
        EXPECT_EQ(config.margins[3], c.last_margin) << c.content;
    }
}

TEST(ConfigurationFile, AFailedReadLeavesTheDefaults) {
    DriverFixture f;
    f.sim.fail_read_at[SimPlatform::normalise(DriverFixture::kConfigurationFile)] = 0;
    expect_defaults(read_text(f, "eoftype(MAC) margins(0 0 0 0) resfont(LW+)"));
}

// Counting bytes from 0, the "C" of MAC stands at filler + 10. With 1013 it is at 1023, the last
// byte read, and the value counts; with 1014 it is at 1024 and the default 1 stays.
TEST(ConfigurationFile, OnlyTheFirst1024BytesCount) {
    const std::string keyword = "eoftype(MAC)";
    const struct {
        size_t filler;
        Word send_eof_byte;
    } cases[] = {
        {1012, 0},   // value ends at byte 1023
        {1013, 0},   // ")" at 1024 is not needed: three bytes are compared
        {1014, 1},   // "C" at byte 1024, beyond the bytes read: too short
        {1016, 1},   // keyword ends at 1024, value wholly beyond
        {1020, 1},   // keyword itself crosses the end
        {2000, 1},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        EXPECT_EQ(read_text(f, std::string(c.filler, 'x') + keyword).send_eof_byte, c.send_eof_byte) << c.filler;
    }
}

TEST(ConfigurationFile, AnyNameOfThePatternServesAndOnlyTheFirstIsRead) {
    DriverFixture f;
    // Each file would change a different flag, so the three checks tell which files were read:
    // only the end-of-job flag moves, hence only PSTA.CNF was taken. OTHER.CNF does not fit the
    // pattern at all.
    f.sim.add_file("C:\\DRIVERS\\PSTA.CNF", "eoftype(MAC)");
    f.sim.add_file("C:\\DRIVERS\\PSTB.CNF", "imgtype(COMPACT)");
    f.sim.add_file("C:\\DRIVERS\\OTHER.CNF", "resfont(LW+)");
    const DriverConfiguration& c = read_with(f, nullptr);
    EXPECT_EQ(c.send_eof_byte, 0);
    EXPECT_EQ(c.expand_images, 1);
    EXPECT_EQ(c.extra_resident_fonts, 0);
}

TEST(ConfigurationFile, EveryReadingStartsFromTheDefaults) {
    DriverFixture f;
    read_text(f, "psfonts(D:\\F) eoftype(MAC) imgtype(COMPACT) margins(0 0 0 0) resfont(LW+)");
    f.sim.remove_file(DriverFixture::kConfigurationFile);
    expect_defaults(read_with(f, nullptr));
}

// ---- Keyword values ----------------------------------------------------------

TEST(ConfigurationKeywords, FlagValues) {
    // The value is compared right behind the "(", without regard to case and only for as many
    // letters as the value has: three for MAC, seven for COMPACT, three for LW+. So "Macintosh"
    // passes and " MAC" with a leading blank does not. The keyword itself must be in lower case.
    // All three flags are checked in each row, so a keyword that touched another's flag would be
    // noticed.
    const struct {
        const char* content;
        Word send_eof_byte;
        Word expand_images;
        Word extra_resident_fonts;
    } cases[] = {
        {"eoftype(MAC)      ", 0, 1, 0},
        {"eoftype(mac)      ", 0, 1, 0},
        {"eoftype(Macintosh)", 0, 1, 0},
        {"eoftype(mAc)      ", 0, 1, 0},
        {"eoftype(MA)C      ", 1, 1, 0},
        {"eoftype( MAC)     ", 1, 1, 0},
        {"eoftype(PC)       ", 1, 1, 0},
        {"EOFTYPE(MAC)      ", 1, 1, 0},   // upper-case keyword not recognised
        {"imgtype(COMPACT)  ", 1, 0, 0},
        {"imgtype(compact)  ", 1, 0, 0},
        {"imgtype(Compacted)", 1, 0, 0},
        {"imgtype(COMPAC)   ", 1, 1, 0},
        {"imgtype(FULL)     ", 1, 1, 0},
        {"resfont(lw+)      ", 1, 1, 1},
        {"resfont(LW+)      ", 1, 1, 1},
        {"resfont(lW+ plus) ", 1, 1, 1},
        {"resfont(LW)       ", 1, 1, 0},
        {"resfont(LW +)     ", 1, 1, 0},
        {"resfont(LX+)      ", 1, 1, 0},
        {"resfont(L+W)      ", 1, 1, 0},
        {"RESFONT(LW+)      ", 1, 1, 0},
        // The keyword counts anywhere, even where a person sees a comment.
        {"; no eoftype(MAC) ", 0, 1, 0},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        const DriverConfiguration& config = read_text(f, c.content);
        EXPECT_EQ(config.send_eof_byte, c.send_eof_byte) << c.content;
        EXPECT_EQ(config.expand_images, c.expand_images) << c.content;
        EXPECT_EQ(config.extra_resident_fonts, c.extra_resident_fonts) << c.content;
    }
}

// "epsdata(BINARY)" copies pictures byte for byte; the host's choice is the
// starting point, which no other value takes back.
TEST(ConfigurationKeywords, PictureDataBinaryOrAsTheHostChose) {
    const struct {
        const char* content;
        Word host_choice;
        Word binary_pictures;
    } cases[] = {
        {"epsdata(BINARY)", 0, 1}, {"epsdata(binary)", 0, 1}, {"epsdata(Binary data)", 0, 1},
        {"epsdata(ASCII)", 0, 0},  {"epsdata( BINARY)", 0, 0}, {"epsdata(BINAR)", 0, 0},
        {"EPSDATA(BINARY)", 0, 0}, {"epsdata(ASCII)", 1, 1},  {"no keyword at all", 1, 1},
        {"no keyword at all", 0, 0},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.area().host_binary_pictures = c.host_choice;
        EXPECT_EQ(read_text(f, c.content).binary_pictures, c.binary_pictures) << c.content << " host " << c.host_choice;
    }
}

TEST(ConfigurationKeywords, ValuesCutByTheEndOfTheDataAreNotRecognised) {
    // The file ends inside the compared bytes; file_buffer holds, behind the
    // bytes read, the byte that would complete the value.
    const struct {
        // The leading blanks bring each content above the 8 bytes that are ignored. The first
        // three rows lack the last letter of the value, and the last three end exactly on it,
        // which is enough.
        const char* content;
        char behind;
        Word send_eof_byte;
        Word expand_images;
        Word extra_resident_fonts;
    } cases[] = {
        {"         eoftype(MA", 'C', 1, 1, 0},
        {"         imgtype(COMPAC", 'T', 1, 1, 0},
        {"         resfont(LW", '+', 1, 1, 0},
        {"         eoftype(MAC", 'x', 0, 1, 0},
        {"         imgtype(COMPACT", 'x', 1, 0, 0},
        {"         resfont(LW+", 'x', 1, 1, 1},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        // Has to come before the reading, which overwrites only the front of the buffer. For
        // "eoftype(MA" the next byte is then "C", and a comparison running past the data would
        // wrongly find MAC.
        std::fill(std::begin(f.area().file_buffer), std::end(f.area().file_buffer), c.behind);
        const DriverConfiguration& config = read_text(f, c.content);
        EXPECT_EQ(config.send_eof_byte, c.send_eof_byte) << c.content;
        EXPECT_EQ(config.expand_images, c.expand_images) << c.content;
        EXPECT_EQ(config.extra_resident_fonts, c.extra_resident_fonts) << c.content;
    }
}

TEST(ConfigurationKeywords, FontDirectory) {
    // The two lengths on either side of the limit: the directory with its closing "\" and the NUL
    // may take 98 bytes. A "\" is added only when the value lacks one, so 96 letters fit with or
    // without their own. A value that is too long is dropped whole, not cut, and the default
    // stays.
    const std::string long96(96, 'A');
    const std::string long97(97, 'A');
    const struct {
        std::string content;
        std::string directory;
    } cases[] = {
        {"psfonts(D:\\MYFONTS\\)", "D:\\MYFONTS\\"},
        {"psfonts(D:\\MYFONTS)", "D:\\MYFONTS\\"},
        {"psfonts( D:\\MY FONTS )", " D:\\MY FONTS \\"},
        {"psfonts()        ", "\\"},
        {"psfonts(D:\\A) psfonts(D:\\B)", "D:\\A\\"},
        {"PSFONTS(D:\\MYFONTS)", kDefaultFontDirectory},
        {"psfonts(D:\\MYFONTS", kDefaultFontDirectory},             // no ")" in the bytes read
        {"psfonts(" + long96 + ")", long96 + "\\"},                 // 96 + "\" + NUL = 98
        {"psfonts(" + long97 + ")", kDefaultFontDirectory},         // 97 + "\" + NUL: too long
        {"psfonts(" + long96 + "\\)", long96 + "\\"},               // 97 with its own "\"
        {"psfonts(" + long97 + "\\)", kDefaultFontDirectory},       // 98 + NUL: too long
        {"psfonts(" + std::string(1020, 'A') + ")", kDefaultFontDirectory},   // ")" beyond 1024
    };
    for (const auto& c : cases) {
        DriverFixture f;
        EXPECT_EQ(std::string(read_text(f, c.content).font_directory), c.directory) << c.content;
    }
}

TEST(ConfigurationKeywords, AFontDirectoryValueWithoutItsEndIsNeverCopied) {
    DriverFixture f;
    // A ")" lies in file_buffer behind the bytes read, from an earlier use.
    std::fill(std::begin(f.area().file_buffer), std::end(f.area().file_buffer), ')');
    // The search for ")" has to stop at the number of bytes read; otherwise it would find the
    // filler and copy the value.
    EXPECT_STREQ(read_text(f, "psfonts(D:\\FONTS").font_directory, kDefaultFontDirectory);
}

// Points become device units as (points * 50 + 6) / 12, cut toward zero: 19 gives 956 / 12 = 79,
// and -18 gives -894 / 12 = -74. Fractions are first rounded to whole points, so 18.5 counts as 19
// and 18.49 as 18. Blanks, tabs and line ends separate numbers; a comma or a "+" does not belong
// to one, and the margins from there on become 0.
TEST(ConfigurationKeywords, Margins) {
    const struct {
        const char* value;
        Word margins[4];
    } cases[] = {
        {"18 18 18 18)", {75, 75, 75, 75}},
        {"19 19 19 19)", {79, 79, 79, 79}},
        {"18.5 18.49 19 0)", {79, 75, 79, 0}},
        {"-18 -18 18 18)", {-74, -74, 75, 75}},
        {"\t18\r\n19\n18 19)", {75, 79, 75, 79}},
        {"18)", {75, 0, 0, 0}},
        {"18,18,18,18)", {75, 0, 0, 0}},
        {"36 72 0 1)", {150, 300, 0, 4}},
        {"+18 18 18 18)", {0, 0, 0, 0}},
        // Beyond ±655 points the product would leave 16 bits: held at ±655.
        {"655 -655 656 -656)", {2729, -2728, 2729, -2728}},
        {"1000 -1000 30000 -30000)", {2729, -2728, 2729, -2728}},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        const DriverConfiguration& config = read_text(f, std::string("margins(") + c.value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(config.margins[i], c.margins[i]) << c.value << " margin " << i;
    }
}

TEST(ConfigurationKeywords, MarginsRunningToTheEndOfTheData) {
    DriverFixture f;
    // Digits behind the bytes read must not be taken for the missing numbers.
    std::fill(std::begin(f.area().file_buffer), std::end(f.area().file_buffer), '7');
    // If the number ran on into the filler, 19 would be read as 19777... and held at 655 points,
    // giving 2729 instead of 79.
    const DriverConfiguration& config = read_text(f, "margins(18 19");
    EXPECT_EQ(config.margins[0], 75);
    EXPECT_EQ(config.margins[1], 79);
    EXPECT_EQ(config.margins[2], 0);
    EXPECT_EQ(config.margins[3], 0);
}

TEST(ConfigurationKeywords, OnlyTheFirstOccurrenceCountsInAnyOrder) {
    DriverFixture f;
    // The first eoftype(PC) settles the matter although PC changes nothing: the later eoftype(MAC)
    // is not looked at. Likewise the margins stay at 79 and are not set to 0 by the second list.
    const DriverConfiguration& c =
        read_text(f, "resfont(LW+) margins(19 19 19 19) eoftype(PC) eoftype(MAC) margins(0 0 0 0) imgtype(COMPACT)");
    EXPECT_EQ(c.send_eof_byte, 1);
    EXPECT_EQ(c.expand_images, 0);
    EXPECT_EQ(c.extra_resident_fonts, 1);
    for (Word m : c.margins) EXPECT_EQ(m, 79);
}

// ---- Through open and close workstation ------------------------------------

TEST(ConfigurationInJob, MarginsShrinkThePrintableArea) {
    const struct {
        const char* content;
        Word largest_x;
        Word largest_y;
    } cases[] = {
        {"no keyword here", 2549 - 150, 3299 - 150},
        {"margins(18 18 18 18)", 2549 - 150, 3299 - 150},
        {"margins(0 0 0 0)   ", 2549, 3299},
        {"margins(72 0 36 36)", 2549 - 300, 3299 - 300},
        {"margins(-18 -18 0 0)", 2549 + 148, 3299},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.configure(c.content);
        const auto opened = f.open_to_file();
        ASSERT_EQ(opened.int_out.size(), 45u) << c.content;
        EXPECT_EQ(opened.int_out[0], c.largest_x) << c.content;
        EXPECT_EQ(opened.int_out[1], c.largest_y) << c.content;
        // A point at the bottom of the caller's page lands at the largest y.
        f.call(Op::update_workstation);
        const size_t mark = f.mark();
        f.call(Op::polyline, {}, {100, 0, 400, 0});
        const std::string y = std::to_string(c.largest_y);
        EXPECT_NE(f.since(mark).find("400 " + y + " 1 100 " + y + " path"), std::string::npos) << c.content;
    }
}

TEST(ConfigurationInJob, EofTypeMacEndsTheJobWithoutTheEndOfJobByte) {
    const std::string trailer = crlf("%%Trailer\n%%Pages: 0 \n%%EOF\n");
    for (const bool mac : {false, true}) {
        DriverFixture f;
        f.configure(mac ? "eoftype(Mac)" : "eoftype(PC) ");
        f.open_to_file();
        f.close();
        const std::string job = f.sim.file_text("OUT.PS");
        const std::string expected_end = mac ? trailer : trailer + "\x04";
        ASSERT_GE(job.size(), expected_end.size());
        EXPECT_EQ(job.substr(job.size() - expected_end.size()), expected_end) << mac;
    }
}

TEST(ConfigurationInJob, EachOpenWorkstationReadsTheFileAgain) {
    DriverFixture f;
    f.configure("margins(0 0 0 0)   ");
    EXPECT_EQ(f.open_to_file().int_out[0], 2549);
    f.close();
    f.sim.remove_file(DriverFixture::kConfigurationFile);
    EXPECT_EQ(f.open_to_file().int_out[0], 2399);
    f.close();
    EXPECT_EQ(f.sim.open_handle_count(), 0);
}

}  // namespace
}  // namespace zok
