// The job whose pages tools can find (configuration "dscform(3)", or the
// host's choice) and fonts kept in global memory ("fontmem(GLOBAL)"): the
// comments that mark the job's sections, pages, fonts and included files;
// the state each page carries for itself; and downloads that survive the
// restores of page ends, inclusions and other downloads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/dsc_comments.h"
#include "job/configuration.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;

const std::string kFontDirectory = "C:\\DRIVERS\\..\\FONTS\\";
// Tests that call read_configuration without opening a workstation first put this in the work area
// themselves.
const uint8_t kHome[] = {2, '\\', 'D', 'R', 'I', 'V', 'E', 'R', 'S', 0};


// Two points as x, y pairs. The same four words also serve as the corners of a rectangle in the
// table of calls that open a page.
const std::vector<Word> kLine = {100, 100, 500, 500};

// The lines of the job, CR LF taken off.
std::vector<std::string> lines_of(const std::string& job) {
    std::vector<std::string> lines;
    std::istringstream in(job);
    for (std::string line; std::getline(in, line);) {
        // getline splits at LF only, so a CR is taken off where there is one; lines of an included
        // file that end in LF alone pass unchanged. The end byte after the last CR LF becomes a
        // line of its own.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The comment lines and the page openings and closings: the job's outline.
std::vector<std::string> outline(const std::string& job) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(job)) {
        // Comments are recognised by their first character only, so a percent sign further along a
        // line does not count. The end byte that follows %%EOF matches none of the three tests and
        // drops out of the outline.
        if (line.rfind("%", 0) == 0 || line.find("save mark") != std::string::npos ||
            line.find("restore") != std::string::npos)
            kept.push_back(line);
    }
    return kept;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character after a match, so overlapping matches count separately:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using test::words_of;

// Each test gets a fresh driver. The configuration must be in place before the workstation is
// opened, which is why open() configures first; tests that need their own opening arguments call
// configure() and open the workstation themselves.
class PageCommentsTest : public ::testing::Test {
protected:
    // Margins of 18 points on a Letter sheet give the box the tests expect: 612 - 18 = 594 and 792
    // - 18 = 774.
    void configure(const std::string& keywords) { f.configure("margins(18 18 18 18) " + keywords); }
    void open(const std::string& keywords = "dscform(3)") {
        configure(keywords);
        f.open_to_file();
    }
    void line() { f.call(Op::polyline, {}, kLine); }
    DriverFixture f;
};

// ---- The configuration keywords ------------------------------------------------

TEST(PageCommentsConfiguration, KeywordValuesAndTheHostsChoice) {
    // The form is compared as a number: 3.0 and a 3 after a blank are accepted, while 30 and 1.5
    // fall back to 0. GLOBAL is matched in either case and may have more text after it, but a
    // shortened GLOB is not enough. A host form of 3 wins over the file's keyword.
    const struct {
        const char* content;
        Word host_form;
        Word dsc_form;
        Word global_fonts;
    } cases[] = {
        {"dscform(3) fontmem(GLOBAL)", 0, 3, 1},
        {"dscform(3.0) fontmem(global)", 0, 3, 1},
        {"dscform( 3) fontmem(Global fonts)", 0, 3, 1},
        {"dscform(30) fontmem(GLOB)", 0, 0, 0},
        {"dscform(2) fontmem(LOCAL)", 0, 0, 0},
        {"dscform(1.5)", 0, 0, 0},
        {"DSCFORM(3) FONTMEM(GLOBAL)", 0, 0, 0},   // keywords are lower case
        {"eoftype(PC) margins(0 0 0 0)", 0, 0, 0},
        {"eoftype(PC) margins(0 0 0 0)", 3, 3, 0},   // the host asks for the form
        {"dscform(2) margins(0 0 0 0)", 3, 3, 0},    // and the file cannot take it back
        {"margins(0 0 0 0) dscform(3", 0, 3, 0},     // the value may end the bytes read
        {"margins(0 0 0 0) fontmem(GLOB", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        DriverFixture f;
        f.configure(c.content);
        f.area().home_directory = kHome;
        f.area().host_dsc_form = c.host_form;
        // Reading is called directly, with no workstation opened, so both the file and the host's
        // choice have to be set before this line.
        read_configuration(f.area());
        EXPECT_EQ(f.area().config.dsc_form, c.dsc_form);
        EXPECT_EQ(f.area().config.global_fonts, c.global_fonts);
    }
}

TEST(PageCommentsConfiguration, EveryReadingStartsFromTheDefaults) {
    DriverFixture f;
    f.configure("dscform(3) fontmem(GLOBAL)");
    f.area().home_directory = kHome;
    read_configuration(f.area());
    // The second file names neither keyword. Values left from the first reading would show up here
    // as 3 and 1, and a later job would inherit settings its configuration never asked for.
    f.configure("margins(0 0 0 0) eoftype(PC)");
    read_configuration(f.area());
    EXPECT_EQ(f.area().config.dsc_form, 0);
    EXPECT_EQ(f.area().config.global_fonts, 0);
}

// ---- Names in comments ---------------------------------------------------------

TEST_F(PageCommentsTest, NamesThatCouldBreakACommentLineAreWrittenAsStrings) {
    // A name of plain printable characters is written bare, backslashes included. A blank, control
    // character, parenthesis, byte above ASCII or empty name turns it into a PostScript string,
    // with other bytes in octal: LF is 10, written \012, and 0xE9 is 233, written \351. A raw LF
    // would otherwise let the rest of the name stand as a comment line, here a false %%EOF.
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"C:\\PICS\\STAR.EPS", "C:\\PICS\\STAR.EPS"},
        {"Times-Roman", "Times-Roman"},
        {"TWO WORDS.EPS", "(TWO WORDS.EPS)"},
        {"A\n%%EOF", "(A\\012%%EOF)"},
        {"(x)\\", "(\\(x\\)\\\\)"},
        {"caf\xe9", "(caf\\351)"},
        {"", "()"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is taken afresh for each name, so the comparison sees neither the job's opening
        // nor the names written before.
        const size_t m = f.mark();
        write_comment_text(f.area(), c.name);
        EXPECT_EQ(f.since(m), c.written);
    }
}

// ---- The job's sections and pages ----------------------------------------------

TEST_F(PageCommentsTest, TwoPagesAndAPageEndBeforeCloseMakeTwoNumberedPages) {
    open();
    line();
    f.escape(Escape::page_end);
    line();
    // Closing right after a page end must not open a third page: the outline below goes from the
    // second %%PageTrailer straight to %%Trailer.
    f.escape(Escape::page_end);   // the page end a program sends before it closes
    f.close();
    const std::string job = f.output();
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // job begins with these lines and that they end in CR LF.
    EXPECT_EQ(job.rfind("%!PS-Adobe-3.0\r\n%%Title: ZOK Document\r\n%%Creator: ZOK\r\n%%Pages: (atend)\r\n", 0), 0u);
    const std::vector<std::string> expected = {
        "%!PS-Adobe-3.0", "%%Title: ZOK Document", "%%Creator: ZOK", "%%Pages: (atend)",
        "%%BoundingBox: 18 18 594 774", "%%DocumentMedia: Letter 612 792 0 () ()",
        "%%Orientation: Portrait", "%%LanguageLevel: 1",
        "%%DocumentNeededResources: (atend)", "%%DocumentSuppliedResources: (atend)", "%%EndComments",
        "%%BeginProlog", "%%EndProlog", "%%BeginSetup",
        "%%BeginFeature: *PageSize Letter", "%%EndFeature", "%%EndSetup",
        "%%Page: 1 1", "%%PageBoundingBox: 18 18 594 774", "%%BeginPageSetup", "gs zokplace gs save mark",
        "%Begin page", "%%EndPageSetup",
        "%End page", "showpage cleartomark restore gr gr", "%%PageTrailer",
        "%%Page: 2 2", "%%PageBoundingBox: 18 18 594 774", "%%BeginPageSetup", "gs zokplace gs save mark",
        "%Begin page", "%%EndPageSetup",
        "%End page", "showpage cleartomark restore gr gr", "%%PageTrailer",
        "%%Trailer", "%%Pages: 2", "%%DocumentNeededResources:", "%%DocumentSuppliedResources:", "%%EOF",
    };
    // The whole outline is compared, so an extra, missing or misplaced comment fails as surely as
    // a wrong one. The values marked (atend) in the header have to reappear in the trailer, since
    // the page count and the fonts used are known only then.
    EXPECT_EQ(outline(job), expected);
    // The last eight bytes are five for %%EOF, two for CR LF and one for the end byte, which must
    // come after the last comment and not before it.
    EXPECT_EQ(job.substr(job.size() - 8), "%%EOF\r\n\x04");
    // Each page places the job's coordinates on the matrix it finds and
    // starts with the pen in force.
    EXPECT_EQ(count_of(job, "gs zokplace gs save mark\r\n%Begin page\r\nUserSoP\r\n1 setlinewidth\r\n[]0 setdash\r\n"
                            "%%EndPageSetup\r\n"),
              2u);
    // The setup leaves the sheet's matrix to the first page, and closes the
    // prologue's dictionary only at the very end.
    EXPECT_NE(job.find("false matinit\r\n/zokrel zokJ zokbase matrix invertmatrix matrix concatmatrix def\r\n"),
              std::string::npos);
    // The centre is worked out from the sheet in dots of 1/300 inch. One dot is 0.24 points, so
    // multiplying by 0.12 converts and halves at once: 2550 gives 306 and 3300 gives 396, the
    // middle of 612 by 792.
    EXPECT_NE(job.find("zoksub not { /zokbase matrix defaultmatrix def /zokcentre { 2550 3300 exch 0.12 mul exch 0.12 mul"),
              std::string::npos);
    EXPECT_NE(job.find("zoksheet setmatrix\r\n"), std::string::npos);
    EXPECT_NE(job.find("%%Trailer\r\nend\r\n%%Pages: 2\r\n%%DocumentNeededResources:\r\n"), std::string::npos);
}

TEST_F(PageCommentsTest, AJobWithoutDrawingHasItsSetupClosedAndNoPage) {
    open();
    f.close();
    const std::vector<std::string> tail = {"%%EndSetup", "%%Trailer", "%%Pages: 0", "%%DocumentNeededResources:",
                                           "%%DocumentSuppliedResources:", "%%EOF"};
    const std::vector<std::string> all = outline(f.output());
    // The tail is found by stepping back from the end, which would leave the vector if the outline
    // had fewer than six lines, so the test has to stop here in that case.
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);
    EXPECT_EQ(f.output().find("%%Page:"), std::string::npos);
}

TEST_F(PageCommentsTest, TheLastPageIsClosedWithinItsOwnSection) {
    open();
    line();
    f.close();
    const std::string job = f.output();
    // With no page end sent, closing the workstation does that work: the drawing is finished, the
    // page is shown and restored, and %%PageTrailer comes before %%Trailer. The dictionary's "end"
    // belongs after %%Trailer, outside the page's save level.
    EXPECT_NE(job.find("stroke\r\n%End page\r\nshowpage cleartomark restore gr gr\r\n%%PageTrailer\r\n%%Trailer\r\n"
                       "end\r\n%%Pages: 1\r\n%%DocumentNeededResources:\r\n%%DocumentSuppliedResources:\r\n"
                       "%%EOF\r\n\x04"),
              std::string::npos);
}

TEST_F(PageCommentsTest, PageCountIsOfPagesAndCopiesAreAskedForInTheSetup) {
    configure("dscform(3)");
    f.open_to_file();
    // This comes after the workstation is opened and still reaches the header's comments, so the
    // header must not be sent until the first drawing settles the job's settings.
    f.escape(Escape::set_copies, {3});
    for (int page = 0; page < 2; ++page) {
        line();
        f.escape(Escape::page_end);
    }
    f.escape(Escape::set_copies, {5});   // after the setup: the printer makes 3
    f.close();
    const std::string job = f.output();
    EXPECT_NE(job.find("%%Requirements: numcopies(3)\r\n%%EndComments"), std::string::npos);
    EXPECT_NE(job.find(" 3 ZOK_INIDOC zokinit"), std::string::npos);
    // Two pages in three copies count as 2, not 6.
    EXPECT_NE(job.find("%%Trailer\r\nend\r\n%%Pages: 2\r\n"), std::string::npos);
}

// The sheet each page size asks for, and where the printable area lands on
// it: centred whatever the margins, enlarged about its centre by the scale,
// kept on the sheet, its corners rounded outward to whole points.
TEST(PageCommentsSheet, BoxesAndPageSizeOfEveryKindOfSheet) {
    // Worked through for margins of 144 and scale 1.55: the area of 324 by 504 grows to 502.2 by
    // 781.2 about the centre 306, 396. It then runs from 54.9 to 557.1 and from 5.4 to 786.6,
    // which rounds outward to 54 5 558 787. The 18 point margins would give a width of 892.8, so
    // there the box is cut to the sheet.
    const struct {
        const char* what;
        Word page;            // the high byte of open workstation's word 11
        const char* margins;  // points: left right top bottom
        Word scale_request;   // escape 31: 50 is 1.55, 55 is 2.19
        const char* box;
        const char* media;
        const char* size;
    } cases[] = {
        {"letter", 0, "18 18 18 18", 0, "18 18 594 774", "Letter 612 792", "[612 792]"},
        {"A4", 21, "18 18 18 18", 0, "18 18 578 824", "A4 595 842", "[595 842]"},
        {"legal", 31, "18 18 18 18", 0, "18 18 594 990", "Legal 612 1008", "[612 1008]"},
        {"half letter", 1, "0 0 0 0", 0, "0 0 396 612", "Statement 396 612", "[396 612]"},
        {"margins on one side only", 0, "36 0 72 0", 0, "18 36 594 756", "Letter 612 792", "[612 792]"},
        {"enlarged past the sheet", 0, "18 18 18 18", 50, "0 0 612 792", "Letter 612 792", "[612 792]"},
        {"enlarged within the sheet", 0, "144 144 144 144", 50, "54 5 558 787", "Letter 612 792", "[612 792]"},
        {"enlarged the most", 0, "216 216 216 216", 55, "108 1 504 791", "Letter 612 792", "[612 792]"},
        {"a size of its own", 255, "0 0 0 0", 0, "0 0 360 504", "Custom.360x504 360 504", "[360 504]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.configure(std::string("dscform(3) margins(") + c.margins + ")");
        // The page code is shifted into the high byte and the low byte stays zero: for legal, 31
        // << 8 is 7936. Going through the unsigned type keeps 255 from being handled as a signed
        // value.
        std::vector<Word> args = DriverFixture::open_arguments(static_cast<Word>(static_cast<UWord>(c.page) << 8), "OUT.PS");
        if (c.page == 255) {
            // Only the size of its own needs the longer argument list. 500 and 700 hundredths of
            // an inch are 5 and 7 inches, or 360 and 504 points, the numbers in the expected media
            // name.
            args.resize(103, 0);
            args[101] = 500;   // hundredths of an inch
            args[102] = 700;
        }
        f.call(Op::open_workstation, args);
        // The scale has to be chosen before the first drawing, because the boxes in the header
        // already allow for it. A request of 0 in the table means the escape is not sent.
        if (c.scale_request != 0) f.escape(Escape::set_scale_choice, {c.scale_request});
        f.call(Op::polyline, {}, kLine);
        f.close();
        const std::string job = f.output();
        const std::string media = c.media;
        // The media's name ends at its first blank, so "Letter 612 792" gives Letter, the same
        // name the page size feature must carry.
        const std::string name = media.substr(0, media.find(' '));
        EXPECT_NE(job.find(std::string("%%BoundingBox: ") + c.box + "\r\n"), std::string::npos);
        EXPECT_NE(job.find(std::string("%%PageBoundingBox: ") + c.box + "\r\n"), std::string::npos);
        EXPECT_NE(job.find("%%DocumentMedia: " + media + " 0 () ()\r\n"), std::string::npos);
        // The job looks the operator up before using it, because a Level 1 interpreter may not
        // have setpagedevice and would stop with an error.
        EXPECT_NE(job.find("%%BeginFeature: *PageSize " + name + "\r\n/setpagedevice where { pop\r\n"), std::string::npos);
        EXPECT_NE(job.find(std::string("\r\n1 dict dup /PageSize ") + c.size + " put setpagedevice\r\n"), std::string::npos);
    }
}

TEST_F(PageCommentsTest, OneCopyIsNotAskedForAndLandscapeIsNamed) {
    configure("dscform(3)");
    f.open_to_file();
    // Like the copies, the orientation is set between opening and the first drawing, in time for
    // the header.
    f.escape(Escape::set_landscape, {1});
    line();
    f.close();
    const std::string job = f.output();
    EXPECT_NE(job.find("%%Orientation: Landscape\r\n%%LanguageLevel: 1\r\n"), std::string::npos);
    EXPECT_EQ(job.find("numcopies"), std::string::npos);
    // The sheet stays upright: the area lands where a portrait one does,
    // and each page says it is turned.
    EXPECT_NE(job.find("%%BoundingBox: 18 18 594 774\r\n"), std::string::npos);
    EXPECT_NE(job.find("%%Page: 1 1\r\n%%PageBoundingBox: 18 18 594 774\r\n%%PageOrientation: Landscape\r\n"
                       "%%BeginPageSetup\r\n"),
              std::string::npos);
}

TEST_F(PageCommentsTest, APageIsOpenedOnlyWhenSomethingIsSentToIt) {
    // Calls that send nothing, and the pen calls, leave the next page unopened.
    open();
    line();
    f.escape(Escape::page_end);
    // None of these three calls may start a page. If one did, the job would end in a blank second
    // page and the count in the trailer would be 2.
    f.call(Op::set_text_font, {14});
    f.call(Op::set_polyline_line_width, {}, {5, 0});
    f.call(Op::extended_inquire, {0});
    f.close();
    const std::string job = f.output();
    EXPECT_EQ(count_of(job, "%%Page:"), 1u);
    EXPECT_NE(job.find("%%Pages: 1\r\n"), std::string::npos);
    // The width call sends nothing outside a page.
    EXPECT_NE(job.find("%%PageTrailer\r\n%%Trailer"), std::string::npos);
    EXPECT_EQ(job.find("5 setlinewidth"), std::string::npos);
}

TEST_F(PageCommentsTest, NothingStandsBetweenPagesThePenGoesWithTheNextPage) {
    // The pen set in the setup, and between pages, opens the page after.
    open();
    // Set before any page exists, this width is only remembered. The opening of page 1 writes it,
    // so nothing stands between %%EndSetup and %%Page.
    f.call(Op::set_polyline_line_width, {}, {25, 0});
    line();
    f.escape(Escape::page_end);
    // This width is overtaken by the 5 two lines below before a page opens, so it must never
    // appear in the job.
    f.call(Op::set_polyline_line_width, {}, {9, 0});
    f.call(Op::set_polyline_line_type, {3});
    f.call(Op::set_polyline_line_width, {}, {5, 0});
    line();
    f.close();
    const std::string job = f.output();
    EXPECT_NE(job.find("%%EndSetup\r\n%%Page: 1 1\r\n"), std::string::npos);
    EXPECT_NE(job.find("UserSoP\r\n25 setlinewidth\r\n[]0 setdash\r\n%%EndPageSetup\r\n"), std::string::npos);
    EXPECT_NE(job.find("%%PageTrailer\r\n%%Page: 2 2\r\n"), std::string::npos);
    EXPECT_NE(job.find("UserSoP\r\n5 setlinewidth\r\n[3 5]0 setdash\r\n%%EndPageSetup\r\n"), std::string::npos);
    // One width for each page opening, 25 and then 5. A third would mean that a call between
    // pages, or the setup, had sent its own.
    EXPECT_EQ(count_of(job, "setlinewidth"), 2u);
    EXPECT_EQ(count_of(job, "setdash"), 2u);
}

TEST_F(PageCommentsTest, EachKindOfCallThatSendsToThePageOpensIt) {
    const struct {
        const char* what;
        test::Request request;
        std::vector<Word> ints;
        std::vector<Word> pts;
    } cases[] = {
        {"polyline", Op::polyline, {}, kLine},
        {"text", Op::text, {'H', 'i'}, {100, 200}},
        {"fill area", Op::fill_area, {}, {100, 100, 500, 100, 300, 400}},
        {"fill rectangle", Op::fill_rectangle, {}, kLine},
        {"set clipping", Op::set_clipping_rectangle, {1}, {100, 100, 2000, 3000}},
        {"alpha text", Escape::alpha_text, {'a'}, {}},
        {"region advance", Escape::alpha_advance, {}, {0, 100, 0, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each kind of call needs a new driver, because only the first call that sends something
        // can show that it opens the page.
        DriverFixture g;
        g.configure("dscform(3)");
        g.open_to_file();
        // Updating the workstation sends nothing to a page, which the check after it confirms
        // before the call under test is made.
        g.call(Op::update_workstation);
        EXPECT_EQ(g.output().find("%%Page:"), std::string::npos);
        g.call(c.request, c.ints, c.pts);
        const std::string job = g.output();
        const size_t page = job.find("%%EndSetup\r\n%%Page: 1 1\r\n");
        ASSERT_NE(page, std::string::npos);
        // The page opening comes before anything the call sent.
        EXPECT_NE(job.find("%Begin page\r\nUserSoP\r\n1 setlinewidth\r\n[]0 setdash\r\n%%EndPageSetup\r\n", page),
                  std::string::npos);
        // "save mark" starts 15 characters into the opening line, after "gs zokplace gs ". Equal
        // positions show that the first save level after the setup is the page's own, with none
        // begun ahead of it.
        EXPECT_EQ(job.find("save mark", page), job.find("gs zokplace gs save mark\r\n%Begin page", page) + 15);
    }
}

TEST_F(PageCommentsTest, EveryPageStartsWithThePenThePrinterHolds) {
    // A line type given at open workstation is recorded, not sent: the
    // printer draws solid lines until the type changes.
    configure("dscform(3)");
    std::vector<Word> args = DriverFixture::open_arguments(0, "OUT.PS");
    // A line type given in the opening arguments. The second page must still start with the solid
    // []0 setdash, since the page repeats what was sent to the printer and not what was asked for
    // at opening.
    args[1] = 2;
    f.call(Op::open_workstation, args);
    line();
    f.escape(Escape::page_end);
    line();
    // If the page is missing, find returns npos and substr throws, so the test fails here instead
    // of searching the wrong text.
    const std::string second = f.output().substr(f.output().find("%%Page: 2 2"));
    EXPECT_NE(second.find("UserSoP\r\n1 setlinewidth\r\n[]0 setdash\r\n"), std::string::npos);
    // Width and type change in the middle of page 2, where they are sent at once. Page 3 is the
    // first whose opening has to repeat them, after the restore at the page end has undone them.
    f.call(Op::set_polyline_line_width, {}, {9, 0});
    f.call(Op::set_polyline_line_type, {3});
    line();
    f.escape(Escape::page_end);
    line();
    const std::string third = f.output().substr(f.output().find("%%Page: 3 3"));
    EXPECT_NE(third.find("UserSoP\r\n9 setlinewidth\r\n[3 5]0 setdash\r\n"), std::string::npos);
    // A user line style in force is the one last sent.
    f.call(Op::set_user_defined_line_style, {static_cast<Word>(0xF0F0)});
    // Type 7 selects the style defined just above. 0xF0F0 is four bits on, four off, four on, four
    // off, which becomes the dash [4 4 4 4]; the width of 9 stays in force.
    f.call(Op::set_polyline_line_type, {7});
    line();
    f.escape(Escape::page_end);
    line();
    const std::string fourth = f.output().substr(f.output().find("%%Page: 4 4"));
    EXPECT_NE(fourth.find("UserSoP\r\n9 setlinewidth\r\n[4 4 4 4]0 setdash\r\n"), std::string::npos);
}

TEST_F(PageCommentsTest, AFormFeedInsideAnAlphaTextOpensTheNextPageBeforeItsText) {
    open();
    // 12 is the form feed. The page must change in the middle of the call, so that each piece of
    // text falls in the section of its own page.
    f.escape(Escape::alpha_text, {'a', 12, 'b'});
    const std::string job = f.output();
    const size_t second = job.find("%%PageTrailer\r\n%%Page: 2 2\r\n");
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(job.find("(a) atext"), second);
    EXPECT_GT(job.find("(b) atext"), second);
    // A form feed that ends the call leaves no page behind it.
    f.escape(Escape::alpha_text, {'c', 12});
    f.close();
    EXPECT_EQ(count_of(f.output(), "%%Page:"), 2u);
    EXPECT_NE(f.output().find("%%Pages: 2\r\n"), std::string::npos);
}

TEST_F(PageCommentsTest, APageOpenedButLeftBlankIsClosedWithoutShowpageAndCounted) {
    open();
    line();
    f.escape(Escape::page_end);
    // Clipping sends code to the page and so opens it, but draws nothing. The page is therefore
    // closed without showpage, which would eject an empty sheet, yet it counts in %%Pages because
    // its %%Page comment has already been written.
    f.call(Op::set_clipping_rectangle, {1}, {100, 100, 2000, 3000});
    f.close();
    const std::string job = f.output();
    EXPECT_NE(job.find("%End page\r\ncleartomark restore gr gr\r\n%%PageTrailer\r\n%%Trailer\r\n"), std::string::npos);
    EXPECT_NE(job.find("%%Pages: 2\r\n"), std::string::npos);
}

TEST_F(PageCommentsTest, AnIncludedFileIsADocumentInsideTheJob) {
    // The picture carries page, trailer and end comments of its own. Only the %%BeginDocument and
    // %%EndDocument around it keep a tool from taking them for the job's.
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Pages: 1\n%%Page: 1 1\n"
                            "0 0 moveto\n%%Trailer\n%%EOF\n";
    f.sim.add_file("PIC.EPS", eps);
    open();
    std::vector<Word> ints = {1, 0, 0};
    // The file's name follows the three leading integers in the same list.
    for (Word w : words_of("PIC.EPS")) ints.push_back(w);
    f.escape(Escape::include_file, ints, {100, 100, 400, 400});
    f.close();
    const std::string job = f.output();
    const size_t begin = job.find("%%BeginDocument: PIC.EPS\r\n%!PS-Adobe-3.0 EPSF-3.0\n");
    // The file's bytes pass through with their bare LF. The driver adds its own CR LF after them,
    // so %%EndDocument starts a line even when the file does not end with one.
    const size_t end = job.find("%%EOF\n\r\n%%EndDocument\r\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(begin, end);
    EXPECT_EQ(job.find("%%BeginFile"), std::string::npos);
}

// ---- Fonts ------------------------------------------------------------------------

class PageFontsTest : public PageCommentsTest {
protected:
    // Two downloadable fonts to be re-encoded, faces 60 and 61 (Bar, found
    // first, is entry 13 of the font table, Foo entry 14).
    void add_fonts() {
        // The PFI file describes a font and gives its face number; the PFA file of the same base
        // name holds the font program to download. Tests of a missing font add the first without
        // the second.
        f.sim.add_file(kFontDirectory + "FOO.PFI", "name(Foo) file(FOO) face(60) encode(1)");
        f.sim.add_file(kFontDirectory + "BAR.PFI", "name(Bar) file(BAR) face(61) encode(1)");
        f.sim.add_file(kFontDirectory + "FOO.PFA", kFoo);
        f.sim.add_file(kFontDirectory + "BAR.PFA", kBar);
    }
    void text_in(Word face) {
        // The font is selected before every text, even when it is the one already in use, so the
        // tests can count how often a selection leads to a download.
        f.call(Op::set_text_font, {face});
        f.call(Op::text, {'H', 'i'}, {100, 200});
    }
    std::string kFoo = "%!PS-AdobeFont-1.0: Foo\n/FontName /Foo def\n";
    std::string kBar = "%!PS-AdobeFont-1.0: Bar\n/FontName /Bar def\n";
};

TEST_F(PageFontsTest, AFontOfThePageIsAResourceOnLinesOfItsOwn) {
    add_fonts();
    open();
    text_in(60);
    // The font program stands between line breaks here. In the job without page comments it
    // follows the name in %%BeginFont directly, as the global font test expects.
    EXPECT_NE(f.output().find("%%BeginResource: font Foo\r\n" + kFoo + "\r\n%%EndResource\r\n"), std::string::npos);
    EXPECT_EQ(f.output().find("%%BeginFont"), std::string::npos);
}

TEST_F(PageFontsTest, GlobalFontsUsedInTurnAreDownloadedOncePerJob) {
    add_fonts();
    open("fontmem(GLOBAL)");
    // The two faces alternate, so each of the 1000 texts switches font. Even so each font is
    // downloaded once for the whole job, and its use on page 2 adds no download.
    for (int i = 0; i < 1000; ++i) text_in(i % 2 == 0 ? 60 : 61);
    f.escape(Escape::page_end);
    text_in(60);
    text_in(61);
    f.close();
    const std::string job = f.output();
    EXPECT_EQ(count_of(job, "%%BeginFont: "), 2u);
    // The download is wrapped in zokglobal and zoklocal, so that only the font itself is made in
    // global memory, which restore leaves alone, and what follows is local again.
    EXPECT_EQ(count_of(job, "zokglobal\r\n%%BeginFont: Foo" + kFoo + "\r\n%%EndFont\r\nzoklocal\r\n"), 1u);
    EXPECT_EQ(count_of(job, "zokglobal\r\n%%BeginFont: Bar" + kBar + "\r\n%%EndFont\r\nzoklocal\r\n"), 1u);
    // No save level of its own: the only restores are the page ends'.
    EXPECT_EQ(count_of(job, "restore"), 2u);
    // The re-encoded copy lives in the save level: sent again on page 2.
    const std::string second = job.substr(job.find("%Begin page"));
    EXPECT_NE(second.find("13 encfont"), std::string::npos);
    EXPECT_NE(second.find("14 encfont"), std::string::npos);
}

TEST_F(PageFontsTest, LocalFontsUsedInTurnAreDownloadedAtEverySwitch) {
    add_fonts();
    open("eoftype(PC)");
    for (int i = 0; i < 10; ++i) text_in(i % 2 == 0 ? 60 : 61);
    // Without global memory a font does not outlast the switch to the other one, so ten texts in
    // alternating faces cost ten downloads.
    EXPECT_EQ(count_of(f.output(), "%%BeginFont: "), 10u);
    EXPECT_EQ(f.output().find("zokglobal"), std::string::npos);
}

TEST_F(PageFontsTest, AGlobalFontSurvivesAnInclusionButItsEncodingIsSentAgain) {
    add_fonts();
    f.sim.add_file("PIC.EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 moveto\n");
    open("fontmem(GLOBAL)");
    text_in(60);
    std::vector<Word> ints = {1, 0, 0};
    for (Word w : words_of("PIC.EPS")) ints.push_back(w);
    f.escape(Escape::include_file, ints, {100, 100, 400, 400});
    // Marked after the inclusion, so what follows is exactly what the next text has to send again.
    const size_t m = f.mark();
    text_in(60);
    // The full text state and the encoding return, but no %%BeginFont: the font outlived the
    // restore around the picture. A 12 point size becomes 12 * 300 / 72 = 50 dots, and y is
    // measured from the other edge: 3149 - 200 = 2949.
    EXPECT_EQ(f.since(m), crlf("/tface 14 def\n14 encfont\n/tcolor 0 2 div def\n"
                               "/txscale 12 300 mul 72 div def /tyscale 12 300 mul 72 div def\n"
                               "/trotate 0 def\n/halign 0 def\n/valign 0 def\n/tunder false def\nsf\n"
                               "100 2949 (Hi) gtext\n"));
}

TEST_F(PageFontsTest, WithPageCommentsAGlobalFontIsDownloadedOncePerPage) {
    add_fonts();
    open("dscform(3) fontmem(GLOBAL)");
    for (int page = 0; page < 3; ++page) {
        // Twenty switches on each of three pages lead to one download per font and page. A page
        // has to work when taken out alone, so it may not rely on a font sent by an earlier one,
        // although global memory would still hold it.
        for (int i = 0; i < 20; ++i) text_in(i % 2 == 0 ? 60 : 61);
        f.escape(Escape::page_end);
    }
    f.close();
    const std::string job = f.output();
    EXPECT_EQ(count_of(job, "%%BeginResource: font Foo\r\n"), 3u);
    EXPECT_EQ(count_of(job, "%%BeginResource: font Bar\r\n"), 3u);
    // Global memory belongs to Level 2 of the language, so the header has to ask for it; the jobs
    // without global fonts state level 1.
    EXPECT_NE(job.find("%%LanguageLevel: 2\r\n"), std::string::npos);
    // Both fonts were downloaded: the job supplies them and needs no other.
    EXPECT_NE(job.find("%%DocumentNeededResources:\r\n%%DocumentSuppliedResources: font Bar\r\n%%+ font Foo\r\n%%EOF"),
              std::string::npos);
    // Every page holds its own downloads.
    for (const char* page : {"%%Page: 1 1", "%%Page: 2 2", "%%Page: 3 3"}) {
        const size_t from = job.find(page);
        // The search starts at this page's own opening, so the part examined ends at its trailer
        // and not at that of an earlier page.
        const size_t to = job.find("%%PageTrailer", from);
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(count_of(job.substr(from, to - from), "%%BeginResource: font "), 2u) << page;
    }
}

TEST_F(PageFontsTest, TheTrailerNamesTheFontsUsedAsSuppliedOrNeeded) {
    // Bar downloaded, Foo's file missing, a resident font used, others not.
    f.sim.add_file(kFontDirectory + "FOO.PFI", "name(Foo) file(FOO) face(60) encode(1)");
    f.sim.add_file(kFontDirectory + "BAR.PFI", "name(Bar) file(BAR) face(61) encode(1)");
    f.sim.add_file(kFontDirectory + "BAR.PFA", kBar);
    open("dscform(3)");
    text_in(61);
    f.escape(Escape::page_end);
    // Foo is used although it has no file to download, so it must be listed as needed: the printer
    // has to have it already.
    text_in(60);
    text_in(14);
    f.close();
    const std::string job = f.output();
    // The header has the same resource comments marked (atend), so the search must start at the
    // trailer to find the ones with names. Fonts after the first in a list go on %%+ lines.
    const size_t trailer = job.find("%%Trailer\r\n");
    ASSERT_NE(trailer, std::string::npos);
    EXPECT_EQ(job.substr(job.find("%%DocumentNeededResources:", trailer)),
              "%%DocumentNeededResources: font Times-Roman\r\n%%+ font Foo\r\n"
              "%%DocumentSuppliedResources: font Bar\r\n%%EOF\r\n\x04");
}

TEST_F(PageFontsTest, AGlobalFontWhoseFileIsMissingIsTriedAgainWithoutARestore) {
    f.sim.add_file(kFontDirectory + "FOO.PFI", "name(Foo) file(FOO) face(60) encode(1)");
    open("fontmem(GLOBAL)");
    text_in(60);
    // The same face again, with nothing downloaded the first time. No font was placed in memory,
    // so there is nothing to release and no save level to restore.
    text_in(60);
    const std::string job = f.output();
    EXPECT_EQ(job.find("restore"), std::string::npos);
    EXPECT_EQ(job.find("zokglobal"), std::string::npos);
    // Foo alone takes entry 13, the one Bar has when add_fonts adds both. Its encoding goes out
    // once for the two texts, as no restore comes between them to undo it.
    EXPECT_EQ(count_of(job, "13 encfont"), 1u);
}

}  // namespace
}  // namespace zok
