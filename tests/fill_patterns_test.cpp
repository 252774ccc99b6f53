// Fill selection: every interior, style and colour, the pattern tables
// byte for byte, and each pattern defined once per save level.
#include "graphics/fill_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;

// The 28 built-in patterns and the first user pattern, rows 0 to 15.
const char* const kPatternHex[29] = {
    "0080008000800080008000800080ffff8000800080008000800080008000ffff",
    "0200010000800040002000500088010402020401880050002000100008000400",
    "1010200840048002000100000000000010100820044002800100000000000000",
    "0c301818300c6186300c18180c3006600c301818300c6186300c18180c300660",
    "18000c00040000000004000c00180030006000c0008000008000c00060003000",
    "c071c00101e001e001e0e001e001e3c103c003c0000f1c0f1c0f1c000070c071",
    "1000001000000200000040000008010000000000100200000000004000000001",
    "002100210021ffe1e1e1e1e1e1ffe1ff210021002100e1ffe1e1e1e1ffe1ffe1",
    "0000000080c0c0c160033006180c0c1806300360c1c0c08000000000cccccccc",
    "00000000c0c0c0c00000000000c000c000000000cccccccc0000000000c000c0",
    "fffffebffb0fea07ec03d803d801b801b801f803ec07f407f80ffc3fffffffff",
    "0c000c000c000c000c001e003f00ffc0000c000c000c000c000c001e003fc0ff",
    "3f003f003f003f003f383f3840808040003f003f003f003f383f383f80404080",
    "00ff00ff00ff00ff00ff00ff00ff00ffff00ff00ff00ff00ff00ff00ff00ff00",
    "008001c003e007f00ff81ffc3ffe7fffffff7fff3ffe1ffc0ff807f003e001c0",
    "ffff0202040408081010202040408080ffff4040202010100808040402020101",
    "4040202010100808040402020101808040402020101008080404020201018080",
    "c0c06060303018180c0c060603038181c0c06060303018180c0c060603038181",
    "0180024004200810100820044002800180014002200410080810042002400180",
    "8080808080808080808080808080808080808080808080808080808080808080",
    "0000000000000000000000000000ffff0000000000000000000000000000ffff",
    "8080808080808080808080808080ffff8080808080808080808080808080ffff",
    "4000200010000800040002000100008000400020001000080004000200018000",
    "c001e000700038001c000e000700038001c000e000700038001c000e00078003",
    "4001200210040808041002200140008001400220041008081004200240018000",
    "8000800080008000800080008000800080008000800080008000800080008000",
    "000000000000000000000000000000000000000000000000000000000000ffff",
    "800080008000800080008000800080008000800080008000800080008000ffff",
    "000000003ffc200420042e742e542e542e542e542e74200420043ffc00000000",
};

// The text is in storage order, high half of each byte first and in lower case, which is how
// kPatternHex is written; the byte 0x0C becomes "0c". Exactly kPatternBytes bytes are read, so the
// pointer must lead to a whole pattern.
std::string hex_of(const uint8_t* bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < kPatternBytes; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// The expected line that gives a pattern its name, such as "/p19 <...> def" for number 19. It ends
// in a bare line feed because filled puts the whole text through crlf at once.
std::string definition(int number, const std::string& hex) {
    return "/p" + std::to_string(number) + " <" + hex + "> def\n";
}

// The name is the only part that varies from pattern to pattern, and it must match the one written
// by definition.
std::string selection(int number) { return "p" + std::to_string(number) + " 16 2 10 setpattern\n"; }

// A job open on its first page, areas drawn without an outline so that only
// the path, the selection and the paint surround each fill.
struct OpenPage {
    // Each OpenPage owns a driver of its own, so a test that makes one per case starts with no
    // pattern defined by the case before.
    DriverFixture f;
    OpenPage() {
        f.open_and_start_page();
        // EXPECT rather than ASSERT, because an ASSERT returns from its function and cannot be
        // used in a constructor. A failed open is reported, but the test runs on.
        EXPECT_NE(f.area().channel.file_handle, 0);
        // Fixed here because the expected y values depend on it: 3299 - 200 = 3099 and 3299 - 500
        // = 2799, as in kTrianglePath.
        f.area().page_height = 3299;
        f.call(Op::set_fill_perimeter_visibility, {0});
    }
    void set_fill(Word interior, Word style, Word colour) {
        // The style first, under the pattern interior, so that every style
        // 1..24 is recorded whatever interior follows.
        f.call(Op::set_fill_interior_style, {2});
        f.call(Op::set_fill_style_index, {style});
        // Changing the interior leaves the recorded style alone, so interior 3 can end up with a
        // style from 13 to 24. The hatch fallback test depends on this.
        f.call(Op::set_fill_interior_style, {interior});
        f.call(Op::set_fill_colour_index, {colour});
    }
    // A triangle filled with the current fill; returns what is sent for the
    // fill between the path and the paint.
    std::string fill_triangle() {
        // The mark leaves out whatever opening the page and earlier fills have sent. Path and
        // paint are part of the result, in the form that filled builds.
        const size_t mark = f.mark();
        f.call(Op::fill_area, {}, {100, 200, 400, 200, 400, 500});
        return f.since(mark);
    }
};

// The points of fill_triangle from last to first, with y counted from the other edge of the page:
// (400,500) gives 400 2799, (400,200) gives 400 3099, and the starting point (100,200) comes after
// the 2 as 100 3099.
const std::string kTrianglePath = "400 2799 400 3099 2 100 3099 path\n";

// Builds the complete text of one fill, to be compared for equality, so a stray or missing line
// anywhere fails the test. The fill text starts on the same line as the first gs and must bring
// its own line end; the closing space belongs to the expected text.
std::string filled(const std::string& fill) { return crlf(kTrianglePath + "gs " + fill + "gs eofill gr gr "); }

TEST(PatternTables, HoldTheListedBytes) {
    // The number streamed after each comparison tells which pattern differs. The user pattern is
    // checked apart from the loop because it has an array of its own.
    for (int n = 0; n < kBuiltInPatterns; ++n) EXPECT_EQ(hex_of(fill_patterns[n]), kPatternHex[n]) << n;
    EXPECT_EQ(hex_of(initial_user_pattern), kPatternHex[28]);
}

TEST(PatternTables, UserPatternStartsAsTheInitialOne) {
    OpenPage page;
    EXPECT_EQ(hex_of(page.f.area().fill.user_pattern), kPatternHex[28]);
}

struct GrayCase {
    Word interior;
    Word style;
    Word colour;
    const char* fill;
};

// Interior 0 gives 1 and interior 1 gives 0 or 1 by colour, even with styles such as 17 or 20 that
// would be patterns under interior 2. Under interior 2, styles 1 to 8 in colour 1 have the
// numerator 8 - style, so style 3 gives 5 8 div; in colour 0 the numerator is 8.
const GrayCase kGrayCases[] = {
    {0, 1, 1, "1 setgray\n"},          {0, 17, 0, "1 setgray\n"},         {1, 1, 0, "1 setgray\n"},
    {1, 1, 1, "0 setgray\n"},          {1, 20, 1, "0 setgray\n"},         {2, 1, 1, "7 8 div setgray\n"},
    {2, 2, 1, "6 8 div setgray\n"},    {2, 3, 1, "5 8 div setgray\n"},    {2, 4, 1, "4 8 div setgray\n"},
    {2, 5, 1, "3 8 div setgray\n"},    {2, 6, 1, "2 8 div setgray\n"},    {2, 7, 1, "1 8 div setgray\n"},
    {2, 8, 1, "0 8 div setgray\n"},    {2, 1, 0, "8 8 div setgray\n"},    {2, 5, 0, "8 8 div setgray\n"},
    {2, 8, 0, "8 8 div setgray\n"},
};

TEST(SelectFill, GraysFollowInteriorStyleAndColour) {
    for (const GrayCase& c : kGrayCases) {
        SCOPED_TRACE(testing::Message() << "interior " << c.interior << " style " << c.style << " colour " << c.colour);
        OpenPage page;
        page.set_fill(c.interior, c.style, c.colour);
        EXPECT_EQ(page.fill_triangle(), filled(c.fill));
    }
}

// Pattern styles 9..24 are patterns 0..15, hatch styles 1..12 patterns
// 16..27, the user-defined interior pattern 28; colour plays no part.
TEST(SelectFill, EveryPatternAndHatchIsDefinedThenSelected) {
    struct Case {
        Word interior;
        Word style;
        int number;
    };
    std::vector<Case> cases;
    for (Word style = 9; style <= 24; ++style) cases.push_back({2, style, style - 9});
    for (Word style = 1; style <= 12; ++style) cases.push_back({3, style, style + 15});
    cases.push_back({4, 1, 28});
    // The same pattern as with style 1, which shows that the style is ignored under interior 4.
    cases.push_back({4, 24, 28});
    for (const Case& c : cases) {
        for (Word colour = 0; colour <= 1; ++colour) {
            SCOPED_TRACE(testing::Message() << "interior " << c.interior << " style " << c.style << " colour " << colour);
            OpenPage page;
            page.set_fill(c.interior, c.style, colour);
            // The page is new, so the definition has to come before the selection that uses its
            // name.
            EXPECT_EQ(page.fill_triangle(), filled(definition(c.number, kPatternHex[c.number]) + selection(c.number)));
            // The flags are checked as well as the text: one set for a pattern that was not sent
            // would suppress its definition later on the page.
            for (int n = 0; n < kPatternCount; ++n) EXPECT_EQ(page.f.area().fill.pattern_defined[n], n == c.number ? 1 : 0) << n;
        }
    }
}

// A style above 12 can meet the hatch interior when it was set under another
// interior; it is filled with hatch 1, never with the user pattern or a
// table entry past the hatches.
TEST(SelectFill, HatchInteriorWithStyleAboveTwelveUsesHatchOne) {
    for (Word style = 13; style <= 24; ++style) {
        SCOPED_TRACE(style);
        OpenPage page;
        page.set_fill(3, style, 1);
        // The style is still recorded as it was set, so the fallback happens when the fill is
        // selected. Plain style + 15 would give 28, the user pattern, for style 13 and 39 for
        // style 24.
        EXPECT_EQ(page.f.area().attributes.fill_style, style);
        EXPECT_EQ(page.fill_triangle(), filled(definition(16, kPatternHex[16]) + selection(16)));
    }
}

TEST(SelectFill, OutOfRangeStylesReadNoTableOutOfBounds) {
    // Styles the opcodes never record, placed directly: the pattern interior
    // falls back to style 1, the hatch interior to hatch 1.
    const Word styles[] = {0, -1, 25, 32767, -32768};
    // Style 25 is the closest miss: 25 - 9 = 16 would be the first hatch, and 25 + 15 = 40 lies
    // past the last pattern, 28.
    for (Word style : styles) {
        SCOPED_TRACE(style);
        OpenPage page;
        page.f.area().attributes.fill_interior = 2;
        page.f.area().attributes.fill_style = style;
        EXPECT_EQ(page.fill_triangle(), filled("7 8 div setgray\n"));
        page.f.area().attributes.fill_interior = 3;
        // The definition is expected although this is the second fill on the page, since the gray
        // fill before it defined no pattern.
        EXPECT_EQ(page.fill_triangle(), filled(definition(16, kPatternHex[16]) + selection(16)));
    }
}

// The gray of a fill is set between gs and gr, so the value remembered for text must stay what it
// was before the fill.
TEST(SelectFill, DoesNotChangeLastGray) {
    OpenPage page;
    page.set_fill(1, 1, 1);
    EXPECT_EQ(page.f.area().text_cache.last_gray, -1);
    page.fill_triangle();
    EXPECT_EQ(page.f.area().text_cache.last_gray, -1);
    // A remembered 1 differs from the 0 that this fill sends, so a write to the cache would show.
    page.f.area().text_cache.last_gray = 1;
    const size_t mark = page.f.mark();
    // Called directly, it sends the selection alone, without path or paint, hence crlf instead of
    // filled.
    select_fill(page.f.area());
    EXPECT_EQ(page.f.since(mark), crlf("0 setgray\n"));
    EXPECT_EQ(page.f.area().text_cache.last_gray, 1);
}

// ---- Defined once per save level ------------------------------------------------

TEST(PatternDefinitions, SameHatchTwiceOnAPageIsDefinedOnce) {
    OpenPage page;
    page.set_fill(3, 4, 1);
    // Hatch style 4 is pattern 4 + 15 = 19.
    EXPECT_EQ(page.fill_triangle(), filled(definition(19, kPatternHex[19]) + selection(19)));
    EXPECT_EQ(page.fill_triangle(), filled(selection(19)));
}

TEST(PatternDefinitions, AreSentAgainAfterAPageEnd) {
    struct PageEnd {
        const char* what;
        // Holds either an escape or an opcode, so both ways of ending a page go through the same
        // call.
        test::Request request;
    };
    const PageEnd ends[] = {{"escape 20", Escape::page_end}, {"clear workstation", Op::clear_workstation}};
    for (const PageEnd& end : ends) {
        SCOPED_TRACE(end.what);
        OpenPage page;
        page.set_fill(2, 22, 1);
        page.fill_triangle();   // draws, so the page is marked and really ends
        const size_t mark = page.f.mark();
        page.f.call(end.request);
        // Without a page really ended the checks below would prove nothing, so the test stops here
        // if showpage was not sent.
        ASSERT_NE(page.f.since(mark).find("showpage"), std::string::npos);
        // The fill is not set again: interior and style outlive the page end, and only the
        // definition has to be repeated. Style 22 is pattern 22 - 9 = 13.
        EXPECT_EQ(page.fill_triangle(), filled(definition(13, kPatternHex[13]) + selection(13)));
        EXPECT_EQ(page.fill_triangle(), filled(selection(13)));
    }
}

TEST(PatternDefinitions, PageEndOnAnEmptyPageStillForgetsThem) {
    OpenPage page;
    page.set_fill(3, 1, 1);
    page.fill_triangle();
    // Ends the page that holds the fill, so that the next page end meets an empty one.
    page.f.escape(Escape::page_end);
    const size_t mark = page.f.mark();
    page.f.escape(Escape::page_end);   // nothing drawn since: no page, but the state is forgotten
    ASSERT_EQ(page.f.since(mark), "");
    EXPECT_EQ(page.fill_triangle(), filled(definition(16, kPatternHex[16]) + selection(16)));
}

TEST(PatternDefinitions, NewUserPatternIsDefinedAgainUnderTheSameName) {
    OpenPage page;
    page.set_fill(4, 1, 1);
    EXPECT_EQ(page.fill_triangle(), filled(definition(28, kPatternHex[28]) + selection(28)));
    EXPECT_EQ(page.fill_triangle(), filled(selection(28)));

    std::vector<Word> rows;
    // The low byte of each word comes first in the pattern: row 10 is 0x0F0A and is sent as 0a0f.
    // Every row differs, so swapped rows or bytes would show.
    for (int r = 0; r < 16; ++r) rows.push_back(static_cast<Word>(0x0F00 + r));   // bytes r, 0x0f
    page.f.call(Op::set_user_defined_fill_pattern, rows);
    std::string hex;
    for (int r = 0; r < 16; ++r) {
        // The closing NUL is needed because the array is appended as a C string.
        const char row[] = {"0123456789abcdef"[r >> 4], "0123456789abcdef"[r & 15], '0', 'f', '\0'};
        hex += row;
    }
    // The fill is still pattern 28 under the name p28, so a selection alone would paint with the
    // old rows; the new ones must be defined first, and then only once.
    EXPECT_EQ(page.fill_triangle(), filled(definition(28, hex) + selection(28)));
    EXPECT_EQ(page.fill_triangle(), filled(selection(28)));
}

TEST(PatternDefinitions, NewUserPatternLeavesTheOthersDefined) {
    OpenPage page;
    page.set_fill(3, 2, 1);
    page.fill_triangle();
    page.f.call(Op::set_user_defined_fill_pattern, std::vector<Word>(16, 0));
    // Hatch style 2 is pattern 17. Its definition still holds, because a new user pattern makes
    // only pattern 28 out of date.
    EXPECT_EQ(page.fill_triangle(), filled(selection(17)));
}

}  // namespace
}  // namespace zok
