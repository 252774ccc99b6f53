// The font table: the resident fonts, the font information files, add_font's
// refusals, locating font files and escape 26, seen through open
// workstation, inquire face name and the font list of the document setup,
// and by direct calls for the details.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "fonts/font_table.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::CallResult;
using test::DriverFixture;
using test::words_of;

constexpr const char* kFontDirectory = "C:\\FONTS\\";   // c:\DRIVERS\..\FONTS\ resolved

// The rows stand in table order, since tests compare row i with font list line i and with table
// entry i. The first 13 rows are the set present without configuration, and all 35 are present
// after resfont(LW+).
struct Row {
    const char* name;
    // Face and the low four flag bits together make up a font's place in the table. Members of one
    // family share the face and differ in the bits: 1 in the bold and demi rows, 4 in the oblique
    // and italic rows, 5 in both.
    Word face;
    UWord flags;
};

// Symbol and ZapfDingbats are the two rows with kKeepEncoding, and this flag decides whether the
// list line starts with "/" or "/G". A row that is added or moved shifts the expected counts, pool
// sizes and indexes below.
const Row kResidentRows[] = {
    {"Courier", 1, 0},
    {"Courier-Bold", 1, 1},
    {"Courier-Oblique", 1, 4},
    {"Courier-BoldOblique", 1, 5},
    {"Helvetica", 2, 0},
    {"Helvetica-Bold", 2, 1},
    {"Helvetica-Oblique", 2, 4},
    {"Helvetica-BoldOblique", 2, 5},
    {"Times-Roman", 14, 0},
    {"Times-Bold", 14, 1},
    {"Times-Italic", 14, 4},
    {"Times-BoldItalic", 14, 5},
    {"Symbol", 128, kKeepEncoding},
    {"NewCenturySchlbk-Roman", 20, 0},
    {"NewCenturySchlbk-Bold", 20, 1},
    {"NewCenturySchlbk-Italic", 20, 4},
    {"NewCenturySchlbk-BoldItalic", 20, 5},
    {"Palatino-Roman", 21, 0},
    {"Palatino-Bold", 21, 1},
    {"Palatino-Italic", 21, 4},
    {"Palatino-BoldItalic", 21, 5},
    {"Bookman-Light", 23, 0},
    {"Bookman-Demi", 23, 1},
    {"Bookman-LightItalic", 23, 4},
    {"Bookman-DemiItalic", 23, 5},
    {"Helvetica-Narrow", 50, 0},
    {"Helvetica-Narrow-Bold", 50, 1},
    {"Helvetica-Narrow-Oblique", 50, 4},
    {"Helvetica-Narrow-BoldOblique", 50, 5},
    {"AvantGarde-Book", 51, 0},
    {"AvantGarde-Demi", 51, 1},
    {"AvantGarde-BookOblique", 51, 4},
    {"AvantGarde-DemiOblique", 51, 5},
    {"ZapfChancery-MediumItalic", 29, 4},
    {"ZapfDingbats", 129, kKeepEncoding},
};

// The words of escape 26: flags, face, an unused word, attributes, the
// encoding choice, then the text, ended by a 0 word.
std::vector<Word> add_font_words(Word flags, Word face, Word attributes, Word keep, const std::string& text) {
    // The text starts at word 5, so "Ab" gives 5 + 2 + 1 = 8 words. Tests that cut a call short
    // count from this layout.
    std::vector<Word> words = {flags, face, 0, attributes, keep};
    const std::vector<Word> chars = words_of(text);
    words.insert(words.end(), chars.begin(), chars.end());
    words.push_back(0);
    return words;
}

std::string pfi_path(const std::string& name) { return std::string(kFontDirectory) + name; }

// The "addfont" lines of the font list, one entry each, after the document
// setup has been released by a call that needs the page.
std::vector<std::string> font_list_of(const std::string& job) {
    std::vector<std::string> lines;
    size_t at = 0;
    const std::string suffix = " addfont\r\n";
    // Each hit is the end of a list line, and the entry is what stands between the newline before
    // it and the suffix: "/GCourier addfont" gives "/GCourier".
    while ((at = job.find(suffix, at)) != std::string::npos) {
        // Without an earlier newline rfind returns npos, and begin + 1 wraps to 0, so a line at
        // the very start of the job is still taken whole.
        const size_t begin = job.rfind('\n', at);
        lines.push_back(job.substr(begin + 1, at - begin - 1));
        // Stepping over the whole suffix keeps the same line from being found twice.
        at += suffix.size();
    }
    return lines;
}

// Opens the workstation, releases the document setup, and returns the font list.
std::vector<std::string> job_font_list(DriverFixture& f) {
    f.open_to_file();
    f.call(Op::update_workstation);
    return font_list_of(f.output());
}

// Face id and name that inquire face name reports for the 1-based index k.
std::pair<Word, std::string> inquire_face(DriverFixture& f, Word k) {
    const CallResult r = f.call(Op::inquire_face_name, {k});
    // The face -1 marks a call that returned no words, which keeps it apart from the face 0 that
    // the driver reports for an index outside the table.
    if (r.int_out.empty()) return {-1, ""};
    std::string name;
    // Word 0 is the face and the name follows, one character a word. The loop ends at a 0 word or
    // at the last word returned, so a reply without the 0 word is not read past its end.
    for (size_t i = 1; i < r.int_out.size() && r.int_out[i] != 0; ++i) name += static_cast<char>(r.int_out[i]);
    return {r.int_out[0], name};
}

// The index here starts at 0, while inquire_face counts from 1. With the 13 base fonts, entry 13
// is the first font added, and inquiry knows it as 14.
const FontEntry& entry(DriverFixture& f, int index) { return f.area().fonts.font_table[index]; }

std::string file_of(DriverFixture& f, int index) {
    const char* file = font_file(f.area(), entry(f, index));
    return file == nullptr ? "<none>" : file;
}

// ---- Resident fonts ------------------------------------------------------------

TEST(ResidentFonts, ThirteenBaseFontsInTheFontList) {
    DriverFixture f;
    const std::vector<std::string> list = job_font_list(f);
    ASSERT_EQ(list.size(), 13u);
    for (size_t i = 0; i < list.size(); ++i) {
        // A font that keeps its own encoding is listed under its plain name, the others with a G
        // in front: row 0 gives "/GCourier", row 12 gives "/Symbol".
        const std::string prefix = (kResidentRows[i].flags & kKeepEncoding) != 0 ? "/" : "/G";
        EXPECT_EQ(list[i], prefix + kResidentRows[i].name) << i;
    }
    EXPECT_NE(f.output().find("/fonts 13 array def"), std::string::npos);
    // The pool holds each name with its NUL and nothing for a missing file: 8 bytes for Courier,
    // 13 for Courier-Bold, and so on to 7 for Symbol, 182 in all. Later tests use this number as
    // the start of free space.
    EXPECT_EQ(f.area().fonts.font_pool_fill, 182);
}

TEST(ResidentFonts, ThirtyFiveWithTheExtraResidentFonts) {
    DriverFixture f;
    // The setting has to be in place before the workstation opens, because opening builds the
    // table.
    f.configure("resfont(LW+)");
    const std::vector<std::string> list = job_font_list(f);
    ASSERT_EQ(list.size(), 35u);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string prefix = (kResidentRows[i].flags & kKeepEncoding) != 0 ? "/" : "/G";
        EXPECT_EQ(list[i], prefix + kResidentRows[i].name) << i;
    }
    EXPECT_NE(f.output().find("/fonts 35 array def"), std::string::npos);
    // The 22 extra names take 438 bytes with their NULs, on top of the 182 of the base fonts.
    EXPECT_EQ(f.area().fonts.font_pool_fill, 620);
}

TEST(ResidentFonts, EntriesHoldFaceAttributesAndNoFile) {
    DriverFixture f;
    f.configure("resfont(LW+)");
    f.open_to_file();
    ASSERT_EQ(f.area().fonts.font_count, 35);
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(entry(f, i).face_id, kResidentRows[i].face) << i;
        EXPECT_EQ(entry(f, i).flags, kResidentRows[i].flags) << i;
        EXPECT_STREQ(font_name(f.area(), entry(f, i)), kResidentRows[i].name) << i;
        EXPECT_EQ(font_file(f.area(), entry(f, i)), nullptr) << i;
    }
}

TEST(ResidentFonts, InquireFaceNameReportsEntriesByIndexFromOne) {
    DriverFixture f;
    f.open_to_file();
    EXPECT_EQ(inquire_face(f, 1), std::make_pair(Word{1}, std::string("Courier")));
    EXPECT_EQ(inquire_face(f, 9), std::make_pair(Word{14}, std::string("Times-Roman")));
    EXPECT_EQ(inquire_face(f, 13), std::make_pair(Word{128}, std::string("Symbol")));
    EXPECT_EQ(inquire_face(f, 14).first, 0);   // beyond the table
    // Index 0 lies before the first entry and is answered like an index past the end, with face 0.
    EXPECT_EQ(inquire_face(f, 0).first, 0);
}

// ---- Font information files -----------------------------------------------------

TEST(FontInformationFiles, KeywordValues) {
    // Keywords may come in either order, with other text between them, and each is searched for in
    // the whole content. That is why "name(Foo face(60)" yields both the name "Foo face(60" and
    // the face 60. Case matters, and the first "name(" wins over a later one.
    const struct {
        const char* content;
        // A file needs a name and a face above 0 after rounding; 7.5 becomes 8. A missing or empty
        // file() is no obstacle and only leaves the entry without a file.
        bool added;
        Word face;
        // Only bits 0..3 of the attributes are kept: 21 gives 5, and -1 gives 15. kKeepEncoding is
        // set unless encode has a value other than 0, so leaving encode out means the same as
        // encode(0).
        UWord flags;
        const char* name;
        const char* file;
    } cases[] = {
        {"name(Foo) file(FOO) face(60)", true, 60, kFontHasFile | kKeepEncoding, "Foo", "FOO"},
        {"name(Foo) file(FOO) face(60) encode(1)", true, 60, kFontHasFile, "Foo", "FOO"},
        {"name(Foo) file(FOO) face(60) encode(0)", true, 60, kFontHasFile | kKeepEncoding, "Foo", "FOO"},
        {"encode(2) face(60) file(FOO) name(Foo)", true, 60, kFontHasFile, "Foo", "FOO"},
        {"name(Foo) face(60)", true, 60, kKeepEncoding, "Foo", "<none>"},
        {"name(Foo) file() face(60)", true, 60, kKeepEncoding, "Foo", "<none>"},
        {"name(Foo) face( 7.5)", true, 8, kKeepEncoding, "Foo", "<none>"},
        {"name(Foo) face(61) attributes(21)", true, 61, 5 | kKeepEncoding, "Foo", "<none>"},
        {"name(Foo) face(61) attributes(-1)", true, 61, 15 | kKeepEncoding, "Foo", "<none>"},
        {"name( Foo Bar ) face(62)", true, 62, kKeepEncoding, " Foo Bar ", "<none>"},
        {"%name(Foo)x face(63) of name(Bar)", true, 63, kKeepEncoding, "Foo", "<none>"},
        {"name(Foo) file(FOO) face(0)", false, 0, 0, "", ""},
        {"name(Foo) file(FOO)", false, 0, 0, "", ""},
        {"name(Foo) face(-5)", false, 0, 0, "", ""},
        {"file(FOO) face(60)", false, 0, 0, "", ""},
        {"Name(Foo) face(60)", false, 0, 0, "", ""},
        {"name(Foo) face(14)", false, 0, 0, "", ""},                     // Times-Roman's place
        {"name(Foo) face(14) attributes(16)", false, 0, 0, "", ""},      // bits 0..3 are 0 again
        {"face(60) name(Foo", false, 0, 0, "", ""},                      // name without ")"
        {"name(Foo face(60)", true, 60, kKeepEncoding, "Foo face(60", "<none>"},   // up to the first ")"
        {"name(Foo) face(60) file(FOO", false, 0, 0, "", ""},            // file without ")"
    };
    for (const auto& c : cases) {
        DriverFixture f;
        // The information file must exist before the open, which is when the font directory is
        // scanned.
        f.sim.add_file(pfi_path("FOO.PFI"), c.content);
        f.open_to_file();
        ASSERT_EQ(f.area().fonts.font_count, c.added ? 14 : 13) << c.content;
        EXPECT_EQ(f.sim.open_handle_count(), 1) << c.content;   // only the job's file
        // A refused case has no entry 13, so its remaining columns are only fillers.
        if (!c.added) continue;
        EXPECT_EQ(entry(f, 13).face_id, c.face) << c.content;
        EXPECT_EQ(entry(f, 13).flags, c.flags) << c.content;
        EXPECT_STREQ(font_name(f.area(), entry(f, 13)), c.name) << c.content;
        EXPECT_EQ(file_of(f, 13), c.file) << c.content;
    }
}

TEST(FontInformationFiles, FollowTheResidentFontsInTheListAndInquiry) {
    for (const bool extra : {false, true}) {
        DriverFixture f;
        if (extra) f.configure("resfont(LW+)");
        f.sim.add_file(pfi_path("FOO.PFI"), "name(Foo) file(FOO) face(60)");
        // encode(1) clears kKeepEncoding, hence "/GBar" below, while Foo has no encode and is
        // listed as "/Foo".
        f.sim.add_file(pfi_path("BAR.PFI"), "name(Bar) face(61) encode(1)");
        const std::vector<std::string> list = job_font_list(f);
        const size_t base = extra ? 35 : 13;
        ASSERT_EQ(list.size(), base + 2);
        // The search returns BAR.PFI before FOO.PFI.
        EXPECT_EQ(list[base], "/GBar");
        EXPECT_EQ(list[base + 1], "/Foo");
        // Foo is entry base + 1 counted from 0, so inquiry finds it at base + 2: 15 with the base
        // fonts, 37 with the extra ones.
        EXPECT_EQ(inquire_face(f, static_cast<Word>(base + 2)), std::make_pair(Word{60}, std::string("Foo")));
    }
}

TEST(FontInformationFiles, TheFirstFileFoundWinsASharedPlace) {
    DriverFixture f;
    f.sim.add_file(pfi_path("A.PFI"), "name(First) face(60) attributes(1)");
    // 17 keeps only its bit 0 and becomes 1, the same place as First, so this file is refused.
    // Third has attributes 0 and gets a place of its own on the same face.
    f.sim.add_file(pfi_path("B.PFI"), "name(Second) face(60) attributes(17)");
    f.sim.add_file(pfi_path("C.PFI"), "name(Third) face(60) attributes(0)");
    f.open_to_file();
    ASSERT_EQ(f.area().fonts.font_count, 15);
    EXPECT_STREQ(font_name(f.area(), entry(f, 13)), "First");
    EXPECT_STREQ(font_name(f.area(), entry(f, 14)), "Third");
}

TEST(FontInformationFiles, UnreadableEmptyAndOtherFilesAreSkippedAndTheScanGoesOn) {
    DriverFixture f;
    f.sim.add_file(pfi_path("A.PFI"), "name(Unreadable) face(60)");
    // The content of A.PFI would be accepted if it could be read, so its absence from the table
    // shows that the failed read alone skips it. The map is keyed by the normalised path.
    f.sim.fail_read_at[SimPlatform::normalise(pfi_path("A.PFI"))] = 0;
    f.sim.add_file(pfi_path("B.PFI"), "");
    f.sim.add_file(pfi_path("C.PFX"), "name(OtherExtension) face(62)");
    f.sim.add_file("C:\\DRIVERS\\D.PFI", "name(OtherDirectory) face(63)");
    f.sim.add_file(pfi_path("E.PFI"), "name(Last) face(64)");
    f.open_to_file();
    ASSERT_EQ(f.area().fonts.font_count, 14);
    EXPECT_STREQ(font_name(f.area(), entry(f, 13)), "Last");
    // The one handle left is the job's file, so the files that were skipped have been closed as
    // well.
    EXPECT_EQ(f.sim.open_handle_count(), 1);
}

TEST(FontInformationFiles, OnlyTheFirst1024BytesAreRead) {
    // The name's ")" at byte 1023 of a 1024-byte read is cut in place.
    {
        DriverFixture f;
        // 9 bytes of face, 1006 spaces and 9 bytes of name make 1024, which puts the ")" at offset
        // 1023, the last byte read.
        f.sim.add_file(pfi_path("FOO.PFI"), "face(60) " + std::string(1024 - 9 - 9, ' ') + "name(Foo)");
        f.open_to_file();
        ASSERT_EQ(f.area().fonts.font_count, 14);
        EXPECT_STREQ(font_name(f.area(), entry(f, 13)), "Foo");
    }
    // A ")" at byte 1024 is beyond the bytes read: the file is skipped,
    // although file_buffer holds a ")" behind the data from an earlier use.
    {
        DriverFixture f;
        std::fill(std::begin(f.area().file_buffer), std::end(f.area().file_buffer), ')');
        // One more space moves the ")" to offset 1024. Had the search run on into the old buffer
        // content, the ")" found there would have ended the name and the font would have been
        // added.
        f.sim.add_file(pfi_path("FOO.PFI"), "face(60) " + std::string(1024 - 9 - 8, ' ') + "name(Foo)");
        f.open_to_file();
        EXPECT_EQ(f.area().fonts.font_count, 13);
    }
    // A keyword beyond byte 1024 is not seen.
    {
        DriverFixture f;
        // The face keyword starts at offset 1030. The name alone is within the bytes read, and a
        // file without a face adds nothing.
        f.sim.add_file(pfi_path("FOO.PFI"), "name(Foo) " + std::string(1020, ' ') + "face(60)");
        f.open_to_file();
        EXPECT_EQ(f.area().fonts.font_count, 13);
    }
}

TEST(FontInformationFiles, ValuesEndWithTheBytesRead) {
    // file_buffer holds, behind the bytes read, what an earlier use left:
    // digits that would lengthen the face and a ")" that would end a name.
    const struct {
        const char* content;
        // This byte fills the whole buffer before the open, so it stands directly after the
        // content once the file has been read over it.
        char behind;
        // A number may end with the data, so "face(6" counts as 6 and not as 60. A name must have
        // its own ")", and "face(" without a digit gives no face.
        bool added;
        Word face;
    } cases[] = {
        {"name(Foo) face(6", '0', true, 6},
        {"name(Foo) face(", '7', false, 0},
        {"face(60) name(Foo", ')', false, 0},
        {"face(60) file(FOO) name(Foo", ')', false, 0},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        std::fill(std::begin(f.area().file_buffer), std::end(f.area().file_buffer), c.behind);
        f.sim.add_file(pfi_path("FOO.PFI"), c.content);
        f.open_to_file();
        ASSERT_EQ(f.area().fonts.font_count, c.added ? 14 : 13) << c.content;
        if (c.added) {
            EXPECT_EQ(entry(f, 13).face_id, c.face) << c.content;
        }
    }
}

TEST(FontInformationFiles, APathTooLongForThePathAreaSkipsThatFile) {
    // A 58-byte font directory: "*.pfi" fits, and so does "A.PFI" (64 bytes
    // with the NUL), but "ABCDEFGH.PFI" would need 71.
    const std::string directory = "C:\\" + std::string(54, 'D') + "\\";
    ASSERT_EQ(directory.size(), 58u);
    DriverFixture f;
    f.configure("psfonts(" + directory + ")");
    f.sim.add_file(directory + "A.PFI", "name(Short) face(60)");
    f.sim.add_file(directory + "ABCDEFGH.PFI", "name(Long) face(61)");
    f.open_to_file();
    // The file that does not fit is passed over without ending the open; the short one is still
    // added.
    ASSERT_EQ(f.area().fonts.font_count, 14);
    EXPECT_STREQ(font_name(f.area(), entry(f, 13)), "Short");
}

TEST(FontInformationFiles, ADirectoryTooLongForThePatternScansNothing) {
    const std::string directory = "C:\\" + std::string(58, 'D') + "\\";   // 62 + "*.pfi" + NUL = 68
    DriverFixture f;
    f.configure("psfonts(" + directory + ")");
    f.sim.add_file(directory + "A.PFI", "name(Short) face(60)");
    f.sim.add_file("A.PFI", "name(CurrentDirectory) face(61)");   // "*.pfi" alone would find it
    f.open_to_file();
    EXPECT_EQ(f.area().fonts.font_count, 13);
}

TEST(FontInformationFiles, TheTableIsRebuiltAtEveryOpen) {
    DriverFixture f;
    f.sim.add_file(pfi_path("FOO.PFI"), "name(Foo) face(60)");
    f.open_to_file();
    // This font comes from the escape and not from a file, so the second open shows that both
    // kinds of added font are dropped.
    f.escape(Escape::add_font, add_font_words(0, 40, 0, 0, "Added"));
    EXPECT_EQ(f.area().fonts.font_count, 15);
    f.close();
    f.sim.remove_file(pfi_path("FOO.PFI"));
    f.open_to_file();
    EXPECT_EQ(f.area().fonts.font_count, 13);
    // The pool starts over together with the table. If only the count were reset, the names of
    // earlier opens would go on using up its space.
    EXPECT_EQ(f.area().fonts.font_pool_fill, 182);
}

// ---- add_font and the pool -------------------------------------------------------

class FontTableDirect : public ::testing::Test {
protected:
    void SetUp() override {
        f.open_to_file();
        ASSERT_EQ(f.area().fonts.font_count, 13);
    }
    DriverFixture f;
    DataArea& d() { return f.area(); }
};

TEST_F(FontTableDirect, PoolStringsLieBackToBackWithTheirNul) {
    // "Abc" takes 4 bytes from 182, the empty string 1 byte from 186, and "De" 3 bytes from 187,
    // which leaves the fill at 190. The value returned is the offset of the string in the pool.
    const UWord first = pool_add_string(d(), "Abc");
    const UWord second = pool_add_string(d(), "");
    const UWord third = pool_add_string(d(), "De");
    EXPECT_EQ(first, 182);
    EXPECT_EQ(second, 186);
    EXPECT_EQ(third, 187);
    EXPECT_EQ(d().fonts.font_pool_fill, 190);
    // The length 7 is given on both sides because the bytes contain NULs, where a plain C string
    // comparison would stop after "Abc".
    EXPECT_EQ(std::string(d().fonts.font_pool + first, 7), std::string("Abc\0\0De", 7));
}

TEST_F(FontTableDirect, DuplicatePlacesAreRefused) {
    // The cases run in turn on one table, so their order matters: {1, 2} takes a place that {1,
    // 0x12} then finds occupied.
    const struct {
        Word face;
        Word attributes;
        bool added;
    } cases[] = {
        {1, 0, false},    // Courier
        {1, 0x10, false}, // only bits 0..3 count
        {1, 0x35, false}, // Courier-BoldOblique
        {1, 2, true},
        {1, 0x12, false}, // the one just added
        {128, 0, false},
        {128, 1, true},
        {-1, 0, true},
    };
    Word count = 13;
    for (const auto& c : cases) {
        // The name is "X" each time, so only face and attribute bits decide about a duplicate.
        // Face -1 is accepted here, although an information file with a negative face is refused:
        // that check lies outside add_font_entry.
        add_font_entry(d(), "X", nullptr, c.face, c.attributes, true);
        if (c.added) ++count;
        EXPECT_EQ(d().fonts.font_count, count) << c.face << " " << c.attributes;
    }
}

TEST_F(FontTableDirect, FlagsOfANewEntry) {
    // 0x7D is cut to its low four bits, 0x0D. The last argument true leaves kKeepEncoding clear,
    // and false in the next call sets it.
    add_font_entry(d(), "WithFile", "WFILE", 70, 0x7D, true);
    add_font_entry(d(), "Own", nullptr, 71, 4, false);
    EXPECT_EQ(entry(f, 13).flags, kFontHasFile | 0x0D);
    EXPECT_EQ(file_of(f, 13), "WFILE");
    EXPECT_EQ(entry(f, 14).flags, kKeepEncoding | 4);
    EXPECT_EQ(file_of(f, 14), "<none>");
}

TEST_F(FontTableDirect, APoolWithoutRoomForBothTextsTakesNeither) {
    // Moving the fill mark leaves exactly 10 free bytes without having to add real fonts.
    d().fonts.font_pool_fill = kFontPoolBytes - 10;
    add_font_entry(d(), "ABCD", "EFGHI", 70, 0, true);   // 5 + 6 bytes
    EXPECT_EQ(d().fonts.font_count, 13);
    // "ABCD" alone would have fitted in 5 bytes. The fill mark is unchanged, so a refused font
    // leaves no half of itself behind.
    EXPECT_EQ(d().fonts.font_pool_fill, kFontPoolBytes - 10);
    add_font_entry(d(), "ABCD", "EFGH", 70, 0, true);    // 5 + 5: exactly full
    EXPECT_EQ(d().fonts.font_count, 14);
    EXPECT_EQ(d().fonts.font_pool_fill, kFontPoolBytes);
    EXPECT_STREQ(font_name(d(), entry(f, 13)), "ABCD");
    EXPECT_EQ(file_of(f, 13), "EFGH");
    add_font_entry(d(), "", nullptr, 71, 0, true);       // even an empty name needs its NUL
    EXPECT_EQ(d().fonts.font_count, 14);
    EXPECT_EQ(pool_add_string(d(), ""), kNoPoolString);
}

TEST_F(FontTableDirect, TheTableHoldsAtMost256Entries) {
    // 243 new faces on top of the 13 fonts make 256. Each face differs, as a repeated one would be
    // refused as a duplicate, and the names need only 2 bytes each, so the table fills up long
    // before the pool.
    for (Word face = 1000; face < 1000 + 243; ++face) add_font_entry(d(), "F", nullptr, face, 0, true);
    ASSERT_EQ(d().fonts.font_count, 256);
    add_font_entry(d(), "F", nullptr, 2000, 0, true);
    EXPECT_EQ(d().fonts.font_count, 256);
    // The escape meets the same limit as the direct call, and the refused font leaves the count as
    // it was.
    f.escape(Escape::add_font, add_font_words(0, 2001, 0, 0, "Escaped"));
    EXPECT_EQ(d().fonts.font_count, 256);
}

TEST(FontInformationFiles, APoolFilledByInformationFilesRefusesTheRest) {
    // Fonts of 1000-byte names: eight fit beside the resident names.
    DriverFixture g;
    for (int i = 0; i < 9; ++i) {
        const std::string name(1000, static_cast<char>('A' + i));
        // Name, keywords and face come to 1015 bytes, so the whole text lies within the 1024 bytes
        // that are read of an information file. A name much longer would lose its face and be
        // skipped for that reason instead.
        g.sim.add_file(pfi_path(std::string(1, static_cast<char>('A' + i)) + ".PFI"),
                       "name(" + name + ") face(" + std::to_string(60 + i) + ")");
    }
    g.open_to_file();
    EXPECT_EQ(g.area().fonts.font_count, 13 + 8);   // 182 + 8 * 1001 = 8190
    // The ninth name would need 1001 bytes more, up to 9191, which the pool does not hold.
    EXPECT_EQ(g.area().fonts.font_pool_fill, 8190);
}

// ---- locate_font_file --------------------------------------------------------------

TEST_F(FontTableDirect, LocateFontFilePrefersPfb) {
    const struct {
        bool pfb;
        bool pfa;
        bool found;
        // The kind is 1 for a .PFB and 2 for a .PFA. It is 2 as well when neither exists, so it
        // tells something about a file only when the call has returned true.
        Word kind;
        const char* name;
    } cases[] = {
        {true, false, true, 1, "FILE.PFB"},
        {false, true, true, 2, "FILE.PFA"},
        {true, true, true, 1, "FILE.PFB"},
        {false, false, false, 2, nullptr},
    };
    for (const auto& c : cases) {
        // All cases share one fixture, so the files of the case before have to go first.
        f.sim.remove_file(pfi_path("FILE.PFB"));
        f.sim.remove_file(pfi_path("FILE.PFA"));
        if (c.pfb) f.sim.add_file(pfi_path("FILE.PFB"), "b");
        if (c.pfa) f.sim.add_file(pfi_path("FILE.PFA"), "a");
        // Set to a value that no case expects, so the kind checked below must come from this call.
        d().fonts.font_file_kind = 0;
        EXPECT_EQ(locate_font_file(d(), "FILE"), c.found) << c.pfb << c.pfa;
        EXPECT_EQ(d().fonts.font_file_kind, c.kind) << c.pfb << c.pfa;
        if (c.name != nullptr) {
            EXPECT_STREQ(found_name(d()), c.name);
        }
    }
}

TEST_F(FontTableDirect, LocateFontFileRefusesAPathTooLongForThePathArea) {
    // A 57-byte directory + "FILE.PFA" + NUL = 66 bytes; one more is too long.
    for (const size_t length : {57u, 58u}) {
        const std::string directory = "C:\\" + std::string(length - 4, 'D') + "\\";
        ASSERT_EQ(directory.size(), length);
        // The directory is written straight into the configuration because the workstation is
        // already open.
        std::snprintf(d().config.font_directory, kFontDirectoryBytes, "%s", directory.c_str());
        // The file exists for both lengths, so only the length of the path can make the second
        // lookup fail.
        f.sim.add_file(directory + "FILE.PFA", "a");
        EXPECT_EQ(locate_font_file(d(), "FILE"), length == 57u) << length;
    }
}

// ---- Escape 26 ---------------------------------------------------------------------

TEST(AddFontEscape, NameAndFileWithAndWithoutTheFontFile) {
    const struct {
        bool pfb;
        bool pfa;
        // Bit 0x80 declares the font resident and suppresses the search. 0x7F has the other seven
        // bits set and behaves like 0.
        Word flags_word;
        bool has_file;
    } cases[] = {
        {true, false, 0, true},
        {false, true, 0, true},
        {false, false, 0, false},
        {true, true, 0x80, false},    // resident: no file is looked for
        {true, false, 0x7F, true},    // other flag bits are not read
        {false, false, 0x80, false},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        if (c.pfb) f.sim.add_file(pfi_path("FILE.PFB"), "b");
        if (c.pfa) f.sim.add_file(pfi_path("FILE.PFA"), "a");
        f.open_to_file();
        // The text is split at the "/" into font name and file name. A file that is not found does
        // not refuse the font; it is added without a file.
        const CallResult r = f.escape(Escape::add_font, add_font_words(c.flags_word, 40, 1, 0, "Name/FILE"));
        EXPECT_TRUE(r.int_out.empty());
        EXPECT_TRUE(r.pts_out.empty());
        ASSERT_EQ(f.area().fonts.font_count, 14) << c.pfb << c.pfa << c.flags_word;
        EXPECT_EQ(entry(f, 13).face_id, 40);
        EXPECT_EQ(entry(f, 13).flags, c.has_file ? (kFontHasFile | 1) : 1) << c.pfb << c.pfa << c.flags_word;
        EXPECT_STREQ(font_name(f.area(), entry(f, 13)), "Name");
        EXPECT_EQ(file_of(f, 13), c.has_file ? "FILE" : "<none>");
        // Escape 26 leaves the document setup pending, so the font is in the list.
        f.call(Op::update_workstation);
        const std::vector<std::string> list = font_list_of(f.output());
        ASSERT_EQ(list.size(), 14u);
        EXPECT_EQ(list[13], "/GName");
        EXPECT_NE(f.output().find("/fonts 14 array def"), std::string::npos);
    }
}

TEST(AddFontEscape, WordsOfTheCall) {
    const struct {
        const char* what;
        // Characters use only the low byte of their word, so 0x141 and 0x242 read as "AB". Without
        // a 0 word the text ends with the last word counted, and a call of five words has no text
        // and adds nothing.
        std::vector<Word> words;
        // Name and file may have 65 characters each, 66 bytes with the NUL. One character more in
        // either part refuses the whole font and is not cut off.
        bool added;
        const char* name;
        Word face;
        // No font file exists in these cases, so kFontHasFile does not appear, not even where the
        // text names a file.
        UWord flags;
    } cases[] = {
        {"keeps its encoding", add_font_words(0, 41, 4, 3, "Own"), true, "Own", 41, kKeepEncoding | 4},
        {"attribute bits 0..3", add_font_words(0, 42, 0x35, 0, "Bits"), true, "Bits", 42, 5},
        {"low bytes of the words", {0, 43, 0, 0, 0, 0x141, 0x242, 0}, true, "AB", 43, 0},
        {"empty file name", add_font_words(0, 44, 0, 0, "Name/"), true, "Name", 44, 0},
        {"only five words", {0, 45, 0, 0, 0}, false, "", 0, 0},
        {"six words, no 0 word", {0, 46, 0, 0, 0, 'N'}, true, "N", 46, 0},
        {"Courier's place", add_font_words(0, 1, 0x10, 0, "Other"), false, "", 0, 0},
        {"65-character name", add_font_words(0, 47, 0, 0, std::string(65, 'n')), true, "", 47, 0},
        {"66-character name", add_font_words(0, 48, 0, 0, std::string(66, 'n')), false, "", 0, 0},
        {"65-character file", add_font_words(0, 49, 0, 0, "N/" + std::string(65, 'f')), true, "N", 49, 0},
        {"66-character file", add_font_words(0, 50, 0, 0, "N/" + std::string(66, 'f')), false, "", 0, 0},
    };
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_to_file();
        f.escape(Escape::add_font, c.words);
        ASSERT_EQ(f.area().fonts.font_count, c.added ? 14 : 13) << c.what;
        if (!c.added) continue;
        EXPECT_EQ(entry(f, 13).face_id, c.face) << c.what;
        EXPECT_EQ(entry(f, 13).flags, c.flags) << c.what;
        // An empty name marks the 65-character case, whose text is compared in
        // LongNamesAreTakenWhole.
        if (c.name[0] != '\0') {
            EXPECT_STREQ(font_name(f.area(), entry(f, 13)), c.name) << c.what;
        }
    }
}

TEST(AddFontEscape, LongNamesAreTakenWhole) {
    DriverFixture f;
    f.open_to_file();
    f.escape(Escape::add_font, add_font_words(0, 47, 0, 0, std::string(65, 'n')));
    // All 128 words are filled, and the five leading ones are then overwritten. The text therefore
    // runs from word 5 to the last word without a 0 word to end it.
    std::vector<Word> all(128, 'z');
    all[1] = 48;
    all[3] = 0;
    all[4] = 0;
    all[0] = 0;
    all[2] = 0;
    f.escape(Escape::add_font, all);   // 123 characters: too long for the 66-byte area
    // Only the first call added a font; the text that is too long is refused whole.
    ASSERT_EQ(f.area().fonts.font_count, 14);
    EXPECT_EQ(std::string(font_name(f.area(), entry(f, 13))), std::string(65, 'n'));
}

TEST(AddFontEscape, OnlyTheCountedWordsAreRead) {
    DriverFixture f;
    f.open_to_file();
    // A longer call first leaves its words in int_in: a "/" and a file
    // name that exists, just behind where the next name ends.
    f.sim.add_file(pfi_path("FILE.PFB"), "b");
    // "Xy" fills words 5 and 6 and the "/" is word 7, the first word beyond the 7 that the next
    // call counts. Reading on from there would give "Ab/FILE" and attach a file that does exist.
    f.escape(Escape::add_font, add_font_words(0, 60, 0, 0, "Xy/FILE"));
    const std::vector<Word> words = add_font_words(0, 61, 0, 0, "Ab");
    f.call_with_counts(Escape::add_font, words, 7, {}, 0);   // "Ab" without its 0 word
    ASSERT_EQ(f.area().fonts.font_count, 15);
    EXPECT_STREQ(font_name(f.area(), entry(f, 14)), "Ab");
    EXPECT_EQ(file_of(f, 14), "<none>");
}

TEST(AddFontEscape, AfterTheFirstDrawingCallTheTableGrowsButNotTheList) {
    DriverFixture f;
    f.open_to_file();
    // Releases the document setup with its 13 fonts, so the list is already written when the
    // escape arrives.
    f.call(Op::update_workstation);
    f.escape(Escape::add_font, add_font_words(0, 40, 0, 0, "Late"));
    // The table and inquiry still take the font: it is entry 13, index 14 for the caller.
    EXPECT_EQ(inquire_face(f, 14), std::make_pair(Word{40}, std::string("Late")));
    EXPECT_EQ(font_list_of(f.output()).size(), 13u);
}

TEST(AddFontEscape, APoolWithoutRoomAddsNothing) {
    DriverFixture f;
    f.open_to_file();
    // Four bytes stay free: "Four" needs 5 with its NUL, and "Two" needs exactly 4.
    f.area().fonts.font_pool_fill = kFontPoolBytes - 4;
    f.escape(Escape::add_font, add_font_words(0, 40, 0, 0, "Four"));
    EXPECT_EQ(f.area().fonts.font_count, 13);
    // Same face and attributes as the refused call, so its success also shows that a refusal does
    // not occupy the place.
    f.escape(Escape::add_font, add_font_words(0, 40, 0, 0, "Two"));
    EXPECT_EQ(f.area().fonts.font_count, 14);
}

}  // namespace
}  // namespace zok
