// Alpha text (escape 25), the flow moved past a region (escape 21) and the
// alpha-text geometry (escape 24), all through the driver entry.
#include "job/alpha_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;

constexpr Word kDc2 = 18;

// US letter with the default margins of 75: the largest y is 3149, so a
// page holds (3149 + 1) / 50 = 63 lines and its first line is at 3100.
constexpr Word kLetterY = 3149;
constexpr const char* kPageTop = "/ah 0 def /av 3100 def\n";
constexpr const char* kPageEnd = "%End page\nshowpage cleartomark restore gr\ngs save mark\n%Begin page\nUserSoP\n";

// The whole text state of the alpha text as loaded (Courier, entry 0, size
// 12, black), as the first text of a save level sends it.
constexpr const char* kCourierState =
    "/tface 0 def\n0 encfont\n/tcolor 0 2 div def\n"
    "/txscale 12 300 mul 72 div def /tyscale 12 300 mul 72 div def\n"
    "/trotate 0 def\n/halign 0 def\n/valign 0 def\n/tunder false def\nsf\n";
// After it, bold selects Courier-Bold, entry 1.
constexpr const char* kCourierBoldChange = "/tface 1 def\n1 encfont\nsf\n";

std::vector<Word> operator+(std::vector<Word> a, const std::vector<Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Word> command(char c) { return {kDc2, static_cast<Word>(c)}; }

std::string chunk(const std::string& inside) { return "(" + inside + ") atext\n"; }

// A job on US letter with its document setup released and nothing on the
// page yet.
struct AlphaPage {
    DriverFixture f;
    AlphaPage() {
        f.open_and_start_page();
        EXPECT_EQ(f.area().device_description[1], kLetterY);
    }
    // Escape 25 with the codes; the bytes it sent.
    std::string type(const std::vector<Word>& text) {
        const size_t mark = f.mark();
        f.escape(Escape::alpha_text, text);
        return f.since(mark);
    }
    std::string advance(Word y0, Word y1) {
        const size_t mark = f.mark();
        f.escape(Escape::alpha_advance, {}, {0, y0, 0, y1});
        return f.since(mark);
    }
    const AlphaState& alpha() { return f.area().alpha; }
    // The lines left on the page, found the way the printer finds them: line
    // feeds, one a call, until one ends the page (which it then does).
    int lines_left_by_feeding() {
        for (int n = 1; n <= 200; ++n) {
            if (type({10}).find("showpage") != std::string::npos) return n;
        }
        return -1;
    }
};

// The text state line of the alpha text's size.
std::string size_line(int x, int y) {
    return "/txscale " + std::to_string(x) + " 300 mul 72 div def /tyscale " + std::to_string(y) + " 300 mul 72 div def\n";
}

TEST(AlphaText, WorkedExampleIsSentByteForByte) {
    AlphaPage page;
    const std::string sent = page.type(words_of("AB\nC") + command('0') + words_of("D"));
    EXPECT_EQ(sent, crlf(std::string(kPageTop) + kCourierState + chunk("AB") + "LF\n" + chunk("C") +
                         kCourierBoldChange + chunk("D")));
    // The line fed leaves 62 of the page's 63, and the flow goes on where it is.
    EXPECT_EQ(page.type(words_of("E")), crlf(chunk("E")));
    EXPECT_EQ(page.lines_left_by_feeding(), 62);
}

TEST(AlphaText, NoCodesSendsNothingButMarksThePage) {
    AlphaPage page;
    EXPECT_EQ(page.type({}), "");
    // Still pending: the next character starts the page's first line.
    EXPECT_EQ(page.type(words_of("a")), crlf(std::string(kPageTop) + kCourierState + chunk("a")));
    DriverFixture g;
    g.open_and_start_page();
    g.escape(Escape::alpha_text, {});
    const size_t before_close = g.mark();
    g.close();
    const std::string end = g.sim.file_text("OUT.PS").substr(before_close);
    EXPECT_EQ(end.rfind("showpage ", 0), 0u) << end;   // the marked page is printed
    EXPECT_NE(end.find(crlf("%%Pages: 1 \n")), std::string::npos) << end;
}

TEST(AlphaText, ChunksAreSentAt128BytesAndMayReach131) {
    struct Case {
        const char* what;
        std::vector<Word> text;
        std::string chunks;   // the atext lines after the text state
    };
    // The entry passes at most 128 codes, so chunks beyond 128 bytes come
    // from escaped and octal codes.
    const std::string a126(126, 'a');
    const std::string a127(127, 'a');
    const Case cases[] = {
        {"128 plain codes: one chunk", words_of(std::string(128, 'a')), chunk(std::string(128, 'a'))},
        {"127 plain codes: one chunk at the end", words_of(a127), chunk(a127)},
        {"128 bytes, then the next code in a chunk of its own", words_of(a126 + "(b"), chunk(a126 + "\\(") + chunk("b")},
        {"127 bytes and an escaped parenthesis: 129", words_of(a127 + "("), chunk(a127 + "\\(")},
        {"127 plain and one octal: 131 bytes", words_of(a127) + std::vector<Word>{200}, chunk(a127 + "\\310")},
        {"126 plain, one octal, one plain", words_of(a126) + std::vector<Word>{200, 'b'},
         chunk(a126 + "\\310") + chunk("b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        EXPECT_EQ(page.type(c.text), crlf(std::string(kPageTop) + kCourierState + c.chunks));
    }
}

TEST(AlphaText, CodesAreEscapedInTheChunk) {
    struct Case {
        const char* what;
        std::vector<Word> text;
        const char* inside;
    };
    const Case cases[] = {
        {"parentheses and backslash", words_of("(a)\\"), "\\(a\\)\\\\"},
        {"code 233 in octal", {233}, "\\351"},
        {"code 127 in octal", {127}, "\\177"},
        {"code 321 by its low 8 bits", {321}, "\\101"},
        {"code 255", {255}, "\\377"},
        {"a tab is a blank", {'a', 9, 'b'}, "a b"},
        {"blank and tilde stay plain", words_of(" ~"), " ~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        EXPECT_EQ(page.type(c.text), crlf(std::string(kPageTop) + kCourierState + chunk(c.inside)));
    }
}

TEST(AlphaText, ControlCodesEndTheChunk) {
    struct Case {
        const char* what;
        std::vector<Word> text;
        std::string sent;   // after the page's first line
    };
    const std::string state = kCourierState;
    const Case cases[] = {
        {"carriage return", words_of("a\rb"), state + chunk("a") + "CR " + chunk("b")},
        {"line feed", words_of("a\nb"), state + chunk("a") + "LF\n" + chunk("b")},
        {"bell ends the chunk and does nothing", words_of("a\ab"), state + chunk("a") + chunk("b")},
        {"a negative code is a control code", {'a', -5, 'b'}, state + chunk("a") + chunk("b")},
        {"a control code first sends no empty chunk", words_of("\rb"), "CR " + state + chunk("b")},
        {"CR LF", words_of("a\r\nb"), state + chunk("a") + "CR LF\n" + chunk("b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        EXPECT_EQ(page.type(c.text), crlf(kPageTop + c.sent));
    }
}

// The commands change the state the next character is set in: the face
// entry (Courier 0..3 plain, bold, oblique, bold oblique; Helvetica from 4),
// the gray (light: half), the underline and the sizes.
TEST(AlphaText, CommandsChangeTheAlphaAttributes) {
    struct Case {
        const char* what;
        std::vector<Word> text;   // commands, without characters
        int face, colour;
        bool underlined;
        int size_x, size_y;
    };
    const Case cases[] = {
        {"0 bold", command('0'), 1, 0, false, 12, 12},
        {"0 then 1", command('0') + command('1'), 0, 0, false, 12, 12},
        {"2 italic", command('2'), 2, 0, false, 12, 12},
        {"2 then 3", command('2') + command('3'), 0, 0, false, 12, 12},
        {"4 underline", command('4'), 0, 0, true, 12, 12},
        {"4 then 5", command('4') + command('5'), 0, 0, false, 12, 12},
        {"E light", command('E'), 0, 1, false, 12, 12},
        {"E then F", command('E') + command('F'), 0, 0, false, 12, 12},
        // Light is one of the bits that choose the face's member: no Courier
        // is bold, oblique and light, so the face's first entry is used.
        {"bold, italic, underline, light", command('0') + command('2') + command('4') + command('E'), 0, 1, true, 12,
         12},
        {"C double width", command('C'), 0, 0, false, 24, 12},
        {"C then X", command('C') + command('X'), 0, 0, false, 20, 12},
        {"C, X, then D", command('C') + command('X') + command('D'), 0, 0, false, 10, 12},
        {"Y", command('Y'), 0, 0, false, 7, 12},
        {"Y doubled", command('Y') + command('C'), 0, 0, false, 13, 12},
        {"Z selects the Helvetica family", command('Z'), 4, 0, false, 12, 12},
        {"Z doubled", command('Z') + command('C'), 4, 0, false, 24, 12},
        {"Z then W", command('Z') + command('W'), 0, 0, false, 12, 12},
        {"6 superscript", command('6'), 0, 0, false, 12, 8},
        {"8 subscript", command('8'), 0, 0, false, 12, 8},
        {"lower case letter is no command", command('c'), 0, 0, false, 12, 12},
        {"a command consumes a printable code", command('A'), 0, 0, false, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        const std::string sent = page.type(c.text + words_of("x"));
        const std::string face = std::to_string(c.face);
        EXPECT_NE(sent.find(crlf("/tface " + face + " def\n" + face + " encfont\n/tcolor " + std::to_string(c.colour) +
                                 " 2 div def\n" + size_line(c.size_x, c.size_y))),
                  std::string::npos)
            << sent;
        EXPECT_NE(sent.find(crlf(c.underlined ? "/tunder true def\n" : "/tunder false def\n")), std::string::npos);
        EXPECT_EQ(sent.substr(sent.size() - chunk("x").size() - 1), crlf(chunk("x")));
    }
}

TEST(AlphaText, CommandsActOnTheTextThatFollowsAndLastIntoLaterCalls) {
    AlphaPage page;
    const std::string first = page.type(command('4') + command('C') + words_of("u"));
    EXPECT_NE(first.find(crlf("/tunder true def\n")), std::string::npos);
    EXPECT_NE(first.find(crlf("/txscale 24 300 mul 72 div def /tyscale 12 300 mul 72 div def\n")), std::string::npos);
    // The next call sets its text in the same state: nothing to send again.
    EXPECT_EQ(page.type(words_of("v")), crlf(chunk("v")));
    // A command code that is printable is not printed.
    EXPECT_EQ(page.type(command('A') + words_of("w")), crlf(chunk("w")));
}

// Graphic text set in Times bold italic, white, 30 points, turned and
// aligned: after alpha text (bold Courier, black, 12 points, upright) the
// next graphic text sends its own values again, every one the alpha text
// changed in the printer.
TEST(AlphaText, GraphicTextAttributesAreBackAfterTheCall) {
    AlphaPage page;
    page.f.call(Op::set_text_font, {14});
    page.f.call(Op::set_text_special_effects, {5});
    page.f.call(Op::set_text_colour_index, {0});
    page.f.call(Op::set_character_height_in_points, {30});
    page.f.call(Op::set_character_baseline_rotation, {900});
    page.f.call(Op::set_text_alignment, {2, 3});
    const auto graphic_text = [&page] {
        const size_t mark = page.f.mark();
        page.f.call(Op::text, words_of("g"), {100, 200});
        return page.f.since(mark);
    };
    std::string first = graphic_text();
    // Sent the first time only: the underline and the face's encoding, made
    // once in the save level.
    for (const std::string& once : {crlf("/tunder false def\n"), crlf("11 encfont\n")}) {
        const size_t at = first.find(once);
        ASSERT_NE(at, std::string::npos) << once;
        first.erase(at, once.size());
    }
    page.type(command('0') + words_of("x"));
    EXPECT_EQ(graphic_text(), first);
}

TEST(AlphaText, SuperscriptAndSubscriptTranslateOncePerSwitch) {
    struct Case {
        const char* what;
        std::vector<Word> text;
        const char* sent;   // after the page's first line
        Word superscript, subscript, size_y;
    };
    const Case cases[] = {
        {"6", command('6'), "0 20 translate\n", 1, 0, 8},
        {"6 twice: one translation", command('6') + command('6'), "0 20 translate\n", 1, 0, 8},
        {"6 then 7", command('6') + command('7'), "0 20 translate\n0 -20 translate\n", 0, 0, 12},
        {"7 without superscript: nothing", command('7'), "", 0, 0, 12},
        {"8", command('8'), "0 -10 translate\n", 0, 1, 8},
        {"8 twice", command('8') + command('8'), "0 -10 translate\n", 0, 1, 8},
        {"8 then 9", command('8') + command('9'), "0 -10 translate\n0 10 translate\n", 0, 0, 12},
        {"9 without subscript: nothing", command('9'), "", 0, 0, 12},
        {"6, 8, 7: normal height with subscript on", command('6') + command('8') + command('7'),
         "0 20 translate\n0 -10 translate\n0 -20 translate\n", 0, 1, 12},
        {"8, 6, 9: normal height with superscript on", command('8') + command('6') + command('9'),
         "0 -10 translate\n0 20 translate\n0 10 translate\n", 1, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        EXPECT_EQ(page.type(c.text), crlf(std::string(kPageTop) + c.sent));
        // Text after it is set at the height the shifts leave.
        EXPECT_NE(page.type(words_of("x")).find(crlf(size_line(12, c.size_y))), std::string::npos);
        // Switching both off moves back only from the shifts still on.
        std::string back;
        if (c.superscript != 0) back += "0 -20 translate\n";
        if (c.subscript != 0) back += "0 10 translate\n";
        EXPECT_EQ(page.type(command('7') + command('9')), crlf(back));
    }
}

TEST(AlphaText, SuperscriptTextIsSetSmaller) {
    AlphaPage page;
    const std::string sent = page.type(command('6') + words_of("2"));
    EXPECT_NE(sent.find(crlf("0 20 translate\n")), std::string::npos);
    EXPECT_NE(sent.find(crlf("/txscale 12 300 mul 72 div def /tyscale 8 300 mul 72 div def\n")), std::string::npos);
    EXPECT_LT(sent.find(crlf("0 20 translate\n")), sent.find(crlf(chunk("2"))));
}

TEST(AlphaText, ADc2AsTheLastCodeIsIgnoredAndReadsNoStaleWord) {
    AlphaPage page;
    // Leaves '0' (the bold command) in int_in[2] of the driver's arrays.
    page.type(words_of("ab0"));
    ASSERT_EQ(page.f.area().arrays.int_in[2], '0');
    const std::string sent = page.type({'x', kDc2});
    EXPECT_EQ(sent, crlf(chunk("x")));
    EXPECT_EQ(page.alpha().alpha_effects, 0);
    // The next call starts afresh: its first code is a character.
    EXPECT_EQ(page.type(words_of("0")), crlf(chunk("0")));
}

TEST(AlphaText, TheLastLineFeedOfAPageEndsIt) {
    AlphaPage page;
    // 62 line feeds leave one line.
    std::string sent = page.type(std::vector<Word>(62, 10));
    std::string expected = kPageTop;
    for (int i = 0; i < 62; ++i) expected += "LF\n";
    EXPECT_EQ(sent, crlf(expected));
    // The 63rd ends the page; the next character begins the next page at its top,
    // with the whole text state sent again.
    EXPECT_EQ(page.type(words_of("\nA")), crlf(std::string("LF\n") + kPageEnd + kPageTop + kCourierState + chunk("A")));
    EXPECT_EQ(page.lines_left_by_feeding(), 63);
}

TEST(AlphaText, AFormFeedEndsThePage) {
    AlphaPage page;
    // The escape marked the page, so a form feed alone ends it.
    EXPECT_EQ(page.type({12}), crlf(std::string(kPageTop) + kPageEnd));
    EXPECT_EQ(page.type(words_of("a\fb")),
              crlf(std::string(kPageTop) + kCourierState + chunk("a") + kPageEnd + kPageTop + kCourierState + chunk("b")));
}

TEST(AlphaText, APageEndEndsSuperscriptAndSubscript) {
    AlphaPage page;
    ASSERT_NE(page.type(command('6') + command('8') + words_of("x")).find(crlf(size_line(12, 8))), std::string::npos);
    page.f.escape(Escape::page_end);
    // Switching them off on the new page sends no opposite translation, and
    // its text is set at the normal height.
    EXPECT_EQ(page.type(command('7') + command('9')), crlf(kPageTop));
    EXPECT_NE(page.type(words_of("y")).find(crlf(size_line(12, 12))), std::string::npos);
}

// A page that ends inside the call ends the shift there too: the text that
// follows on the new page is set at the normal height, without the shift's
// translation.
TEST(AlphaText, APageEndInsideTheCallEndsTheShiftForTheTextAfterIt) {
    struct Case {
        const char* what;
        int line_feeds_before;   // sent by an earlier call
        std::vector<Word> text;
        std::string sent;
    };
    const std::string state = kCourierState;
    const Case cases[] = {
        {"superscript, then a form feed", 0, command('6') + words_of("\fA"),
         std::string(kPageTop) + "0 20 translate\n" + kPageEnd + kPageTop + state + chunk("A")},
        {"subscript, then a form feed", 0, command('8') + words_of("\fA"),
         std::string(kPageTop) + "0 -10 translate\n" + kPageEnd + kPageTop + state + chunk("A")},
        {"superscript, then the page's last line feed", 62, command('6') + words_of("\nA"),
         std::string("0 20 translate\nLF\n") + kPageEnd + kPageTop + state + chunk("A")},
        {"both, text between, then a form feed", 0, command('6') + command('8') + words_of("x\fA"),
         std::string(kPageTop) + "0 20 translate\n0 -10 translate\n" +
             "/tface 0 def\n0 encfont\n/tcolor 0 2 div def\n"
             "/txscale 12 300 mul 72 div def /tyscale 8 300 mul 72 div def\n"
             "/trotate 0 def\n/halign 0 def\n/valign 0 def\n/tunder false def\nsf\n" +
             chunk("x") + kPageEnd + kPageTop + state + chunk("A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        if (c.line_feeds_before > 0) page.type(std::vector<Word>(static_cast<size_t>(c.line_feeds_before), 10));
        EXPECT_EQ(page.type(c.text), crlf(c.sent));
        // The next call goes on at the normal height: no size to send.
        EXPECT_EQ(page.type(words_of("B")), crlf(chunk("B")));
    }
}

TEST(AlphaText, EveryJobStartsItsAlphaTextAtTheTopOfItsPage) {
    AlphaPage page;
    page.type(words_of("a\n\n"));
    page.f.close();
    // Close ends the page with its own showpage; the next job still starts at the top.
    page.f.open_and_start_page();
    EXPECT_EQ(page.type(words_of("b")), crlf(std::string(kPageTop) + kCourierState + chunk("b")));
}

TEST(AlphaAdvance, MovesTheFlowDownByWholeLines) {
    struct Case {
        const char* what;
        Word y0, y1;
        const char* sent;
        Word lines_taken;
    };
    const Case cases[] = {
        {"equal y: one line", 500, 500, "0 -50 translate /ah 0 def initclip\n", 1},
        {"49 apart: one line", 500, 549, "0 -50 translate /ah 0 def initclip\n", 1},
        {"50 apart: two lines", 500, 550, "0 -100 translate /ah 0 def initclip\n", 2},
        {"120 apart: three lines", 100, 220, "0 -150 translate /ah 0 def initclip\n", 3},
        {"points in either order", 220, 100, "0 -150 translate /ah 0 def initclip\n", 3},
        {"61 lines high region leaves one", 0, 3050, "0 -3100 translate /ah 0 def initclip\n", 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        page.type(words_of("a"));
        EXPECT_EQ(page.advance(c.y0, c.y1), crlf(c.sent));
        EXPECT_EQ(page.lines_left_by_feeding(), 63 - c.lines_taken);
    }
}

TEST(AlphaAdvance, ARegionTakingTheLinesLeftEndsThePage) {
    struct Case {
        const char* what;
        Word y0, y1;
    };
    const Case cases[] = {
        {"exactly the lines left", 0, 3100},
        {"more than the lines left", 0, 3299},
        {"the widest distance two words can have", 32767, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaPage page;
        page.type(words_of("a"));
        EXPECT_EQ(page.advance(c.y0, c.y1), crlf(kPageEnd));
        // The next alpha text begins the new page at its top.
        EXPECT_EQ(page.type(words_of("b")), crlf(std::string(kPageTop) + kCourierState + chunk("b")));
    }
}

TEST(AlphaAdvance, WithNoLinesLeftOnAnUnmarkedPageNothingIsSent) {
    AlphaPage page;
    page.type(words_of("a"));
    page.advance(0, 3100);   // ends the page; the new one is unmarked
    for (int i = 0; i < 40; ++i) {
        // Each call still finds no line left and sends nothing; the count
        // never wraps round to lines that are not there.
        EXPECT_EQ(page.advance(32767, -32768), "");
        EXPECT_LE(page.alpha().alpha_lines_left, 0);
    }
    EXPECT_EQ(page.f.area().page.page_count, 1);
}

TEST(AlphaAdvance, APendingPageStartIsNotAppliedByTheAdvance) {
    AlphaPage page;
    // Nothing typed yet: the loaded count of 63 lines is counted down, and
    // the page's first line still follows with the next character.
    EXPECT_EQ(page.advance(0, 99), crlf("0 -100 translate /ah 0 def initclip\n"));
    EXPECT_EQ(page.type(words_of("c")), crlf(std::string(kPageTop) + kCourierState + chunk("c")));
    EXPECT_EQ(page.lines_left_by_feeding(), 63);
}

TEST(AlphaGeometry, ReportsHeightPitchAndLines) {
    AlphaPage page;
    const size_t mark = page.f.mark();
    const test::CallResult r = page.f.escape(Escape::alpha_geometry);
    EXPECT_EQ(r.int_out, (std::vector<Word>{1, 3150, 50, 63, 1, 30, 80}));
    EXPECT_EQ(page.f.since(mark), "");
}

TEST(AlphaGeometry, LandscapeUsesTheExchangedHeight) {
    DriverFixture f;
    f.open_to_file();
    f.escape(Escape::set_landscape, {1});
    // Escape 24 releases the document setup, which exchanges the sizes:
    // 2549 less the margins of 75 on either side is the largest y.
    const test::CallResult r = f.escape(Escape::alpha_geometry);
    EXPECT_EQ(r.int_out, (std::vector<Word>{1, 2400, 50, 48, 1, 30, 80}));
    const size_t mark = f.mark();
    f.escape(Escape::alpha_text, words_of("L"));
    EXPECT_EQ(f.since(mark).substr(0, 24), crlf("/ah 0 def /av 2350 def\n"));
    for (int line = 1; line < 48; ++line) {
        const size_t fed = f.mark();
        f.escape(Escape::alpha_text, {10});
        ASSERT_EQ(f.since(fed), crlf("LF\n")) << line;
    }
    const size_t last = f.mark();
    f.escape(Escape::alpha_text, {10});
    EXPECT_NE(f.since(last).find("showpage"), std::string::npos);   // the 48th line ends the page
}

}  // namespace
}  // namespace zok

namespace zok {
namespace {

TEST(AlphaTextAcrossJobs, ASuperscriptDoesNotOutliveItsJob) {
    test::DriverFixture f;
    f.open_and_start_page();
    f.escape(Escape::alpha_text, {18, '6', 'a'});   // superscript on
    f.close();
    f.open_and_start_page();
    const size_t start = f.mark();
    f.escape(Escape::alpha_text, {18, '7'});   // superscript off: nothing in force in this job
    EXPECT_EQ(f.since(start).find("translate"), std::string::npos);
    const size_t text = f.mark();
    f.escape(Escape::alpha_text, {'b'});
    EXPECT_NE(f.since(text).find(crlf(size_line(12, 12))), std::string::npos);
}

}  // namespace
}  // namespace zok
