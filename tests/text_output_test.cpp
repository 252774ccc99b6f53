// The text opcode and the text state: what the first text of a save level
// sends, what a later one leaves out, how the family member is chosen, and
// when everything is sent again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fonts/text_output.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;

// No margins, so the page height is 3299 and (100, 200) is sent as 100 3099.
constexpr const char* kNoMargins = "margins(0 0 0 0) ";
constexpr const char* kExtraFonts = "resfont(LW+) ";


// The lines of a whole text state; the first text of a save level in the
// default attributes sends exactly these.
struct State {
    // The entry number sent as tface, not the font number given to set text font: font 14 in plain
    // style is face 8.
    int face = 0;
    bool encode = true;
    // Counted in halves of gray: 0 gives 0 (black), 1 gives 0.5 for lightened text and 2 gives 1
    // (white).
    int colour = 0;
    int size = 12;
    // Whole degrees, where the opcode takes tenths: 900 is sent as 90.
    int rotation = 0;
    int halign = 0;
    int valign = 0;
    bool underline = false;
};

// The lines stand in the order the driver sends them, since the tests compare byte for byte. Tests
// that expect only part of the state write its lines out themselves or cut one from this result.
std::string state_lines(const State& s) {
    std::string out = "/tface " + std::to_string(s.face) + " def\n";
    if (s.encode) out += std::to_string(s.face) + " encfont\n";
    out += "/tcolor " + std::to_string(s.colour) + " 2 div def\n";
    // A size in points becomes dots at 300 to the inch: 12 * 300 / 72 = 50. The division is left
    // to the printer, so the text compared holds the size itself.
    out += "/txscale " + std::to_string(s.size) + " 300 mul 72 div def /tyscale " + std::to_string(s.size) +
           " 300 mul 72 div def\n";
    out += "/trotate " + std::to_string(s.rotation) + " def\n";
    out += "/halign " + std::to_string(s.halign) + " def\n";
    out += "/valign " + std::to_string(s.valign) + " def\n";
    out += s.underline ? "/tunder true def\n" : "/tunder false def\n";
    out += "sf\n";
    return crlf(out);
}

class TextTest : public ::testing::Test {
protected:
    void start(const std::string& configuration = kNoMargins) {
        f.configure(configuration);
        f.open_and_start_page();
    }
    std::string text(const std::string& s, Word x = 100, Word y = 200) {
        const size_t m = f.mark();
        f.call(Op::text, words_of(s), {x, y});
        return f.since(m);
    }
    std::string gdp(Primitive primitive, const std::vector<Word>& ints, const std::vector<Word>& pts) {
        const size_t m = f.mark();
        f.primitive(primitive, ints, pts);
        return f.since(m);
    }
    void set(Op op, const std::vector<Word>& ints) { f.call(op, ints); }
    DriverFixture f;
};

TEST_F(TextTest, FirstTextSendsTheWholeStateAndTheSecondOnlyItsLine) {
    start();
    set(Op::set_text_font, {14});
    EXPECT_EQ(text("Hi"), crlf("/tface 8 def\n"
                               "8 encfont\n"
                               "/tcolor 0 2 div def\n"
                               "/txscale 12 300 mul 72 div def /tyscale 12 300 mul 72 div def\n"
                               "/trotate 0 def\n"
                               "/halign 0 def\n"
                               "/valign 0 def\n"
                               "/tunder false def\n"
                               "sf\n"
                               "100 3099 (Hi) gtext\n"));
    EXPECT_EQ(text("Hi"), crlf("100 3099 (Hi) gtext\n"));
    EXPECT_EQ(text("", 5, 7), crlf("5 3292 () gtext\n"));
}

TEST_F(TextTest, CharactersAreEscapedIntoTheString) {
    start();
    text("x");
    EXPECT_EQ(text("a(b)c\\"), crlf("100 3099 (a\\(b\\)c\\\\) gtext\n"));
    const size_t m = f.mark();
    f.call(Op::text, {'A', 10, 200, 0}, {100, 200});
    EXPECT_EQ(f.since(m), crlf("100 3099 (A\\012\\310\\000) gtext\n"));
}

TEST_F(TextTest, OneHundredTwentyEightOctalEscapesFillTheScratch) {
    start();
    text("x");
    const size_t m = f.mark();
    f.call(Op::text, std::vector<Word>(128, 0x80), {100, 200});
    std::string escaped;
    for (int i = 0; i < 128; ++i) escaped += "\\200";
    ASSERT_EQ(escaped.size(), 512u);
    EXPECT_EQ(f.since(m), "100 3099 (" + escaped + ") gtext\r\n");
    EXPECT_EQ(f.area().text_scratch[512], '\0');
}

TEST_F(TextTest, EffectsChooseTheFamilyMember) {
    const struct {
        Word font;
        Word effects;
        Word colour;
        State expected;
    } cases[] = {
        {14, 0, 1, {.face = 8}},                                   // Times-Roman
        {14, 1, 1, {.face = 9}},                                   // thickened: Times-Bold
        {14, 4, 1, {.face = 10}},                                  // skewed: Times-Italic
        {14, 5, 1, {.face = 11}},                                  // Times-BoldItalic
        {14, 8, 1, {.face = 8, .underline = true}},                // underlining chooses no member
        {14, 13, 1, {.face = 11, .underline = true}},
        {14, 2, 1, {.face = 8, .colour = 1}},                      // no lightened member: the first of the face
        {14, 3, 1, {.face = 8, .colour = 1}},
        {2, 1, 1, {.face = 5}},                                    // Helvetica-Bold
        {1, 4, 1, {.face = 2}},                                    // Courier-Oblique
        {14, 0, 0, {.face = 8, .colour = 2}},                      // colour 0 is white
        {14, 2, 0, {.face = 8, .colour = 2}},                      // whatever the effects
        {128, 0, 1, {.face = 12, .encode = false}},                // Symbol keeps its encoding
        {128, 1, 1, {.face = 12, .encode = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "font " << c.font << " effects " << c.effects << " colour " << c.colour);
        DriverFixture g;
        g.configure(kNoMargins);
        g.open_and_start_page();
        g.call(Op::set_text_font, {c.font});
        g.call(Op::set_text_special_effects, {c.effects});
        g.call(Op::set_text_colour_index, {c.colour});
        const size_t m = g.mark();
        g.call(Op::text, words_of("Hi"), {100, 200});
        EXPECT_EQ(g.since(m), state_lines(c.expected) + crlf("100 3099 (Hi) gtext\n"));
    }
}

TEST_F(TextTest, ExtraResidentFontsAreChosenByFace) {
    start(std::string(kNoMargins) + kExtraFonts);
    // Face 29 has only its italic member, which plain text therefore takes.
    set(Op::set_text_font, {29});
    EXPECT_EQ(text("Z"), state_lines({.face = 33}) + crlf("100 3099 (Z) gtext\n"));
    set(Op::set_text_font, {129});   // ZapfDingbats keeps its own encoding
    EXPECT_EQ(text("Z"), crlf("/tface 34 def\nsf\n100 3099 (Z) gtext\n"));
    set(Op::set_text_font, {21});
    set(Op::set_text_special_effects, {5});
    EXPECT_EQ(text("Z"), crlf("/tface 20 def\n20 encfont\nsf\n100 3099 (Z) gtext\n"));
}

TEST_F(TextTest, AFaceNoEntryHasChoosesEntryZero) {
    start();
    // Set text font never records an unknown face, so the lookup's last
    // resort is reached by recording one directly.
    f.area().attributes.text_font = 77;
    EXPECT_EQ(text("Hi"), state_lines({.face = 0}) + crlf("100 3099 (Hi) gtext\n"));
}

TEST_F(TextTest, SymbolIsNeverReencoded) {
    start();
    set(Op::set_text_font, {128});
    text("a");
    set(Op::set_text_font, {1});
    text("a");
    set(Op::set_text_font, {128});
    EXPECT_EQ(text("a"), crlf("/tface 12 def\nsf\n100 3099 (a) gtext\n"));
    f.escape(Escape::page_end);
    const std::string next_page = text("a");
    EXPECT_EQ(next_page, state_lines({.face = 12, .encode = false}) + crlf("100 3099 (a) gtext\n"));
}

TEST_F(TextTest, EncodingIsSentOncePerSaveLevelAndFont) {
    start();
    set(Op::set_text_font, {14});
    text("a");
    set(Op::set_text_font, {2});
    EXPECT_EQ(text("a"), crlf("/tface 4 def\n4 encfont\nsf\n100 3099 (a) gtext\n"));
    set(Op::set_text_font, {14});
    EXPECT_EQ(text("a"), crlf("/tface 8 def\nsf\n100 3099 (a) gtext\n"));
}

TEST_F(TextTest, VerticalAlignmentsFourAndFiveAreSentMirrored) {
    const struct {
        Word valign;
        int sent;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valign);
        DriverFixture g;
        g.configure(kNoMargins);
        g.open_and_start_page();
        g.call(Op::set_text_alignment, {2, c.valign});
        const size_t m = g.mark();
        g.call(Op::text, words_of("v"), {100, 200});
        EXPECT_EQ(g.since(m), state_lines({.halign = 2, .valign = c.sent}) + crlf("100 3099 (v) gtext\n"));
    }
}

TEST_F(TextTest, OnlyTheChangedValuesAreSentAndSfOnlyForFaceOrSize) {
    start();
    text("a");
    set(Op::set_character_baseline_rotation, {900});
    EXPECT_EQ(text("a"), crlf("/trotate 90 def\n100 3099 (a) gtext\n"));
    set(Op::set_character_height_in_points, {14});
    EXPECT_EQ(text("a"), crlf("/txscale 14 300 mul 72 div def /tyscale 14 300 mul 72 div def\nsf\n"
                              "100 3099 (a) gtext\n"));
    set(Op::set_text_alignment, {1, 5});
    EXPECT_EQ(text("a"), crlf("/halign 1 def\n/valign 2 def\n100 3099 (a) gtext\n"));
    set(Op::set_text_alignment, {1, 2});   // 5 and 2 are sent alike: nothing to send
    EXPECT_EQ(text("a"), crlf("100 3099 (a) gtext\n"));
    set(Op::set_text_special_effects, {8});
    EXPECT_EQ(text("a"), crlf("/tunder true def\n100 3099 (a) gtext\n"));
    set(Op::set_text_special_effects, {10});   // underlined and lightened: the colour changes, not the font
    EXPECT_EQ(text("a"), crlf("/tcolor 1 2 div def\n100 3099 (a) gtext\n"));
    set(Op::set_text_special_effects, {0});
    EXPECT_EQ(text("a"), crlf("/tcolor 0 2 div def\n/tunder false def\n100 3099 (a) gtext\n"));
    set(Op::set_text_special_effects, {1});
    EXPECT_EQ(text("a"), crlf("/tface 1 def\n1 encfont\nsf\n100 3099 (a) gtext\n"));
}

TEST_F(TextTest, APageEndSendsEverythingAgain) {
    start();
    set(Op::set_text_font, {14});
    const std::string first = text("Hi");
    f.escape(Escape::page_end);
    EXPECT_EQ(text("Hi"), first);
    EXPECT_EQ(first, state_lines({.face = 8}) + crlf("100 3099 (Hi) gtext\n"));
}

TEST_F(TextTest, AClipSendsTheVariablesAgainButNotTheEncoding) {
    start();
    set(Op::set_text_font, {14});
    text("Hi");
    f.call(Op::set_clipping_rectangle, {1}, {100, 200, 2000, 3000});
    std::string expected = state_lines({.face = 8});
    const std::string encoding = crlf("8 encfont\n");
    expected.erase(expected.find(encoding), encoding.size());
    EXPECT_EQ(text("Hi"), expected + crlf("100 3099 (Hi) gtext\n"));
}

// The words of escape 26 for a resident font without a file.
std::vector<Word> added_font(Word face, Word attributes, const std::string& name) {
    std::vector<Word> words = {0, face, 0, attributes, 0};
    const std::vector<Word> chars = words_of(name);
    words.insert(words.end(), chars.begin(), chars.end());
    words.push_back(0);
    return words;
}

// What a text sends after one in Times-Roman and something between them:
// another face or member sends the face; load fonts changes neither the table
// nor the state, so nothing is sent; a page end and a new job send it all.
TEST(TextStateAgain, AfterAFontChangeALoadFontsANewJobAndAPageEnd) {
    const std::string times = state_lines({.face = 8});
    const struct {
        const char* between;
        std::function<void(DriverFixture&)> act;
        std::string expected;
    } cases[] = {
        {"font change", [](DriverFixture& g) { g.call(Op::set_text_font, {2}); },
         crlf("/tface 4 def\n4 encfont\nsf\n")},
        {"effects choosing another member", [](DriverFixture& g) { g.call(Op::set_text_special_effects, {1}); },
         crlf("/tface 9 def\n9 encfont\nsf\n")},
        {"load fonts", [](DriverFixture& g) { g.call(Op::load_fonts); }, ""},
        {"page end", [](DriverFixture& g) { g.escape(Escape::page_end); }, times},
        {"new job",
         [](DriverFixture& g) {
             g.close();
             g.open_and_start_page();
             g.call(Op::set_text_font, {14});
         },
         times},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.between);
        DriverFixture g;
        g.configure(kNoMargins);
        g.open_and_start_page();
        g.call(Op::set_text_font, {14});
        size_t m = g.mark();
        g.call(Op::text, words_of("a"), {100, 200});
        ASSERT_EQ(g.since(m), times + crlf("100 3099 (a) gtext\n"));
        c.act(g);
        m = g.mark();
        g.call(Op::text, words_of("a"), {100, 200});
        const std::string after = g.since(m);
        EXPECT_EQ(after, c.expected + crlf("100 3099 (a) gtext\n"));
    }
}

// A face without the member asked for takes its first entry; a font added
// for that member later in the job is then the one chosen.
TEST_F(TextTest, AFontAddedDuringTheJobIsChosenByTheNextText) {
    start();
    set(Op::set_text_font, {14});
    set(Op::set_text_special_effects, {2});   // lightened: Times has no such member
    EXPECT_EQ(text("a"), state_lines({.face = 8, .colour = 1}) + crlf("100 3099 (a) gtext\n"));
    const Word added = f.area().fonts.font_count;
    f.escape(Escape::add_font, added_font(14, 2, "Times-Light"));
    ASSERT_EQ(f.area().fonts.font_count, added + 1);
    const std::string n = std::to_string(added);
    EXPECT_EQ(text("a"), crlf("/tface " + n + " def\n" + n + " encfont\nsf\n100 3099 (a) gtext\n"));
}

// A face that only an added font had is gone from the next job's table: its
// text takes entry 0 there, not the entry the face had in the job before.
TEST_F(TextTest, TheNextJobChoosesFromItsOwnTable) {
    start();
    const Word added = f.area().fonts.font_count;
    f.escape(Escape::add_font, added_font(77, 0, "Added"));
    set(Op::set_text_font, {77});
    ASSERT_EQ(f.area().attributes.text_font, 77);
    const std::string n = std::to_string(added);
    EXPECT_EQ(text("a").rfind(crlf("/tface " + n + " def\n"), 0), 0u);
    f.close();
    f.open_and_start_page();
    ASSERT_EQ(f.area().fonts.font_count, added);
    f.area().attributes.text_font = 77;   // set text font would refuse the face now
    EXPECT_EQ(text("a"), state_lines({.face = 0}) + crlf("100 3099 (a) gtext\n"));
}

// The plain-text flag chooses the simple forms of the text primitives: it
// needs rotation, text colour and the line gray at 0, and for justified text
// (mode 10) both alignments at 0 as well.
TEST_F(TextTest, PlainFlagChoosesTheSimpleTextPrimitives) {
    const struct {
        const char* label;
        bool gray_sent;
        Word line_colour;
        Word halign;
        Word valign;
        Word rotation;
        Word text_colour;
        bool justified_plain;
        bool positioned_plain;
    } cases[] = {
        {"all zero", true, 1, 0, 0, 0, 1, true, true},
        {"no gray known after the page start", false, 1, 0, 0, 0, 1, false, false},
        {"white line gray", true, 0, 0, 0, 0, 1, false, false},
        {"centred", true, 1, 1, 0, 0, 1, false, true},
        {"valign 1", true, 1, 0, 1, 0, 1, false, true},
        {"valign 5", true, 1, 0, 5, 0, 1, false, true},
        {"rotated", true, 1, 0, 0, 900, 1, false, false},
        {"white text", true, 1, 0, 0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DriverFixture g;
        g.configure(kNoMargins);
        g.open_and_start_page();
        g.call(Op::set_polyline_colour_index, {c.line_colour});
        if (c.gray_sent) g.call(Op::polyline, {}, {0, 0, 10, 10});
        g.call(Op::set_text_alignment, {c.halign, c.valign});
        g.call(Op::set_character_baseline_rotation, {c.rotation});
        g.call(Op::set_text_colour_index, {c.text_colour});
        size_t m = g.mark();
        g.primitive(Primitive::justified_text, {0, 0, 'a'}, {100, 200, 500, 0});
        const std::string justified = g.since(m);
        m = g.mark();
        g.primitive(Primitive::positioned_text, {'a'}, {100, 200});
        const std::string positioned = g.since(m);
        EXPECT_EQ(justified.substr(justified.rfind("100 3099 ")),
                  c.justified_plain ? crlf("100 3099 500 0 0 (a)fjt\n") : crlf("100 3099 500 0 0 (a)jtext\n"));
        EXPECT_EQ(positioned, c.positioned_plain ? crlf("(a)0 1 100 3099 fet\n") : crlf("(a)0 1 100 3099 etext\n"));
    }
}

// Mode 0 (the text opcode) and -1 (alpha text) ignore the flag, so their
// result is looked at directly.
TEST_F(TextTest, OnlyModeTenLooksAtTheAlignments) {
    start();
    f.call(Op::polyline, {}, {0, 0, 10, 10});
    set(Op::set_text_alignment, {1, 0});
    EXPECT_EQ(emit_text_state(f.area(), 0), 1);
    EXPECT_EQ(emit_text_state(f.area(), -1), 1);
    EXPECT_EQ(emit_text_state(f.area(), 11), 1);
    EXPECT_EQ(emit_text_state(f.area(), 10), 0);
    f.escape(Escape::page_end);   // the gray is unknown again
    EXPECT_EQ(emit_text_state(f.area(), 0), 0);
}

}  // namespace
}  // namespace zok
