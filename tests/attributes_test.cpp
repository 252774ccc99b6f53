// The attribute opcodes through the driver entry: what each records, what
// it hands back, and the two settings that reach the job at once.
#include "graphics/attributes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;

// A job open on its first page, with the reference page height of the
// examples.
struct OpenPage {
    // The job belongs to this member, so a test that builds another OpenPage works on a newly
    // opened job instead of one its earlier calls have changed.
    DriverFixture f;
    OpenPage() {
        f.open_and_start_page();
        // Assigned after the page has started, so this height is in force whatever value the start
        // left there.
        f.area().page_height = 3299;
    }
    // Returns a reference into the driver's own data area, so a read after a call sees what that
    // call recorded.
    AttributeState& attributes() { return f.area().attributes; }
};

using Field = Word AttributeState::*;

// One state word to look up after the call. The member pointer lets a table row name the word it
// checks, so a single loop can test every opcode; it only fits members of type Word.
struct Recorded {
    Field field;
    Word value;
};

// One call and all that must follow from it. The height rows work both ways at 300 units to 72
// points: 50 units is 12 points, and 12 points is 50 units again. 27 units is 6.48 points,
// recorded as 6 and handed back as 25, while 29 is 6.96, recorded as 7 and handed back as 29.
struct AttributeCase {
    const char* what;
    Op op;
    // Values above 0x7FFF need a cast to Word in these lists, because Word is signed and brace
    // initialisation rejects a narrowing conversion.
    std::vector<Word> ints;
    std::vector<Word> pts;
    // Compared as a whole vector, length included, so an empty list demands that the call hands
    // back no integers at all.
    std::vector<Word> int_out;
    // The size really in force, not the one asked for: 2729 units is limited to 655 points, which
    // comes back as 2729, and a height of 0 becomes 1 point and comes back as 4. The line width
    // rows are different: they echo an accepted request, so width 4 returns 4 although 3 is sent
    // and recorded.
    std::vector<Word> pts_out;
    // 1 in the rows that set a text or marker height, 0 in the others.
    Word return_value;
    // An empty string is a check too: the call must add nothing to the job. That is what the rows
    // repeating the initial line type 1 or width 1 expect.
    const char* sent;   // job bytes, LF for CR LF
    // Lists only the words worth checking, so a word left out is not tested. It is empty for the
    // user fill pattern, whose effect the UserFillPattern tests look for in the job instead.
    std::vector<Recorded> recorded;
};

// Each case runs on a job just opened with line type 1, line width 1, hollow
// interior and fill style 1.
const AttributeCase kAttributeCases[] = {
    // 12: device units to points, rounded; realised size in all four words.
    {"height 50 units", Op::set_character_height, {}, {0, 50}, {}, {50, 50, 50, 50}, 1, "", {{&AttributeState::text_size_y, 12}, {&AttributeState::text_size_x, 12}}},
    {"height 0 units", Op::set_character_height, {}, {0, 0}, {}, {4, 4, 4, 4}, 1, "", {{&AttributeState::text_size_y, 1}, {&AttributeState::text_size_x, 1}}},
    {"height negative", Op::set_character_height, {}, {0, -100}, {}, {4, 4, 4, 4}, 1, "", {{&AttributeState::text_size_y, 1}}},
    {"height 24 rounds down", Op::set_character_height, {}, {0, 24}, {}, {25, 25, 25, 25}, 1, "", {{&AttributeState::text_size_y, 6}}},
    {"height 27 rounds down", Op::set_character_height, {}, {0, 27}, {}, {25, 25, 25, 25}, 1, "", {{&AttributeState::text_size_y, 6}}},
    {"height 29 rounds up", Op::set_character_height, {}, {0, 29}, {}, {29, 29, 29, 29}, 1, "", {{&AttributeState::text_size_y, 7}}},
    {"height x word ignored", Op::set_character_height, {}, {999, 50}, {}, {50, 50, 50, 50}, 1, "", {{&AttributeState::text_size_y, 12}}},
    {"height 2728 exact", Op::set_character_height, {}, {0, 2728}, {}, {2729, 2729, 2729, 2729}, 1, "", {{&AttributeState::text_size_y, 655}}},
    {"height 2729 taken as 2728", Op::set_character_height, {}, {0, 2729}, {}, {2729, 2729, 2729, 2729}, 1, "", {{&AttributeState::text_size_y, 655}}},
    {"height 32767 taken as 2728", Op::set_character_height, {}, {0, 32767}, {}, {2729, 2729, 2729, 2729}, 1, "", {{&AttributeState::text_size_x, 655}}},
    {"height -32768", Op::set_character_height, {}, {0, -32768}, {}, {4, 4, 4, 4}, 1, "", {{&AttributeState::text_size_y, 1}}},
    // 13: tenths to whole degrees, halves up.
    {"rotation 900", Op::set_character_baseline_rotation, {900}, {}, {90}, {}, 0, "", {{&AttributeState::text_rotation, 90}}},
    {"rotation 14", Op::set_character_baseline_rotation, {14}, {}, {1}, {}, 0, "", {{&AttributeState::text_rotation, 1}}},
    {"rotation 15", Op::set_character_baseline_rotation, {15}, {}, {2}, {}, 0, "", {{&AttributeState::text_rotation, 2}}},
    {"rotation -5", Op::set_character_baseline_rotation, {-5}, {}, {0}, {}, 0, "", {{&AttributeState::text_rotation, 0}}},
    {"rotation -15", Op::set_character_baseline_rotation, {-15}, {}, {-1}, {}, 0, "", {{&AttributeState::text_rotation, -1}}},
    {"rotation 3600", Op::set_character_baseline_rotation, {3600}, {}, {360}, {}, 0, "", {{&AttributeState::text_rotation, 360}}},
    {"rotation 32767 no wrap", Op::set_character_baseline_rotation, {32767}, {}, {3277}, {}, 0, "", {{&AttributeState::text_rotation, 3277}}},
    {"rotation -32768", Op::set_character_baseline_rotation, {-32768}, {}, {-3276}, {}, 0, "", {{&AttributeState::text_rotation, -3276}}},
    // 15: the dash array goes out when the type changes.
    {"line type 2", Op::set_polyline_line_type, {2}, {}, {2}, {}, 0, "[12 4]0 setdash\n", {{&AttributeState::line_type, 2}}},
    {"line type 3", Op::set_polyline_line_type, {3}, {}, {3}, {}, 0, "[3 5]0 setdash\n", {{&AttributeState::line_type, 3}}},
    {"line type 4", Op::set_polyline_line_type, {4}, {}, {4}, {}, 0, "[7 3 3 3]0 setdash\n", {{&AttributeState::line_type, 4}}},
    {"line type 5", Op::set_polyline_line_type, {5}, {}, {5}, {}, 0, "[8]0 setdash\n", {{&AttributeState::line_type, 5}}},
    {"line type 6", Op::set_polyline_line_type, {6}, {}, {6}, {}, 0, "[4 3 2 2 2 3]0 setdash\n", {{&AttributeState::line_type, 6}}},
    {"line type 7, initial user dash", Op::set_polyline_line_type, {7}, {}, {7}, {}, 0, "[]0 setdash\n", {{&AttributeState::line_type, 7}}},
    {"line type 1 unchanged", Op::set_polyline_line_type, {1}, {}, {1}, {}, 0, "", {{&AttributeState::line_type, 1}}},
    {"line type 9 is 1", Op::set_polyline_line_type, {9}, {}, {1}, {}, 0, "", {{&AttributeState::line_type, 1}}},
    {"line type 0 is 1", Op::set_polyline_line_type, {0}, {}, {1}, {}, 0, "", {{&AttributeState::line_type, 1}}},
    // 16: widths sent odd.
    {"width 3", Op::set_polyline_line_width, {}, {3, 0}, {}, {3, 0}, 0, "3 setlinewidth\n", {{&AttributeState::line_width, 3}}},
    {"width 4 sent as 3", Op::set_polyline_line_width, {}, {4, 0}, {}, {4, 0}, 0, "3 setlinewidth\n", {{&AttributeState::line_width, 3}}},
    {"width 2 sent as 1", Op::set_polyline_line_width, {}, {2, 0}, {}, {2, 0}, 0, "1 setlinewidth\n", {{&AttributeState::line_width, 1}}},
    {"width 150 sent as 149", Op::set_polyline_line_width, {}, {150, 0}, {}, {150, 0}, 0, "149 setlinewidth\n", {{&AttributeState::line_width, 149}}},
    {"width 149", Op::set_polyline_line_width, {}, {149, 7}, {}, {149, 0}, 0, "149 setlinewidth\n", {{&AttributeState::line_width, 149}}},
    {"width 1 unchanged", Op::set_polyline_line_width, {}, {1, 0}, {}, {1, 0}, 0, "", {{&AttributeState::line_width, 1}}},
    {"width 0 is 1", Op::set_polyline_line_width, {}, {0, 0}, {}, {1, 0}, 0, "", {{&AttributeState::line_width, 1}}},
    {"width 151 is 1", Op::set_polyline_line_width, {}, {151, 0}, {}, {1, 0}, 0, "", {{&AttributeState::line_width, 1}}},
    {"width negative is 1", Op::set_polyline_line_width, {}, {-3, 0}, {}, {1, 0}, 0, "", {{&AttributeState::line_width, 1}}},
    // 17, 20, 22, 25: colour indices 0 and 1, default 1.
    {"line colour 0", Op::set_polyline_colour_index, {0}, {}, {0}, {}, 0, "", {{&AttributeState::line_color, 0}}},
    {"line colour 2", Op::set_polyline_colour_index, {2}, {}, {1}, {}, 0, "", {{&AttributeState::line_color, 1}}},
    {"line colour -1", Op::set_polyline_colour_index, {-1}, {}, {1}, {}, 0, "", {{&AttributeState::line_color, 1}}},
    {"marker colour 0", Op::set_polymarker_colour_index, {0}, {}, {0}, {}, 0, "", {{&AttributeState::marker_color, 0}}},
    {"marker colour 7", Op::set_polymarker_colour_index, {7}, {}, {1}, {}, 0, "", {{&AttributeState::marker_color, 1}}},
    {"text colour 0", Op::set_text_colour_index, {0}, {}, {0}, {}, 0, "", {{&AttributeState::text_color, 0}}},
    {"text colour 3", Op::set_text_colour_index, {3}, {}, {1}, {}, 0, "", {{&AttributeState::text_color, 1}}},
    {"fill colour 0", Op::set_fill_colour_index, {0}, {}, {0}, {}, 0, "", {{&AttributeState::fill_color, 0}}},
    {"fill colour -2", Op::set_fill_colour_index, {-2}, {}, {1}, {}, 0, "", {{&AttributeState::fill_color, 1}}},
    // 18: marker types 1..6, default 3.
    {"marker type 1", Op::set_polymarker_type, {1}, {}, {1}, {}, 0, "", {{&AttributeState::marker_type, 1}}},
    {"marker type 6", Op::set_polymarker_type, {6}, {}, {6}, {}, 0, "", {{&AttributeState::marker_type, 6}}},
    {"marker type 0", Op::set_polymarker_type, {0}, {}, {3}, {}, 0, "", {{&AttributeState::marker_type, 3}}},
    {"marker type 7", Op::set_polymarker_type, {7}, {}, {3}, {}, 0, "", {{&AttributeState::marker_type, 3}}},
    // 19: heights 32..150, default 32, from the y word.
    {"marker height 100", Op::set_polymarker_height, {}, {5, 100}, {}, {0, 100}, 1, "", {{&AttributeState::marker_height, 100}}},
    {"marker height 150", Op::set_polymarker_height, {}, {0, 150}, {}, {0, 150}, 1, "", {{&AttributeState::marker_height, 150}}},
    {"marker height 10", Op::set_polymarker_height, {}, {0, 10}, {}, {0, 32}, 1, "", {{&AttributeState::marker_height, 32}}},
    {"marker height 200", Op::set_polymarker_height, {}, {0, 200}, {}, {0, 32}, 1, "", {{&AttributeState::marker_height, 32}}},
    // 21: unknown face ids give font 1.
    {"font 999 unknown", Op::set_text_font, {999}, {}, {1}, {}, 0, "", {{&AttributeState::text_font, 1}}},
    // 23: interiors 0..4, default 0.
    {"interior 4", Op::set_fill_interior_style, {4}, {}, {4}, {}, 0, "", {{&AttributeState::fill_interior, 4}}},
    {"interior 3", Op::set_fill_interior_style, {3}, {}, {3}, {}, 0, "", {{&AttributeState::fill_interior, 3}}},
    {"interior 5", Op::set_fill_interior_style, {5}, {}, {0}, {}, 0, "", {{&AttributeState::fill_interior, 0}}},
    {"interior -1", Op::set_fill_interior_style, {-1}, {}, {0}, {}, 0, "", {{&AttributeState::fill_interior, 0}}},
    // 24: styles 1..24 under a non-hatch interior.
    {"style 20 hollow", Op::set_fill_style_index, {20}, {}, {20}, {}, 0, "", {{&AttributeState::fill_style, 20}}},
    {"style 24 hollow", Op::set_fill_style_index, {24}, {}, {24}, {}, 0, "", {{&AttributeState::fill_style, 24}}},
    {"style 25 hollow", Op::set_fill_style_index, {25}, {}, {1}, {}, 0, "", {{&AttributeState::fill_style, 1}}},
    {"style 0 hollow", Op::set_fill_style_index, {0}, {}, {1}, {}, 0, "", {{&AttributeState::fill_style, 1}}},
    // 32: anything, returns nothing.
    {"writing mode 2", Op::set_writing_mode, {2}, {}, {}, {}, 0, "", {{&AttributeState::writing_mode, 2}}},
    {"writing mode -7", Op::set_writing_mode, {-7}, {}, {}, {}, 0, "", {{&AttributeState::writing_mode, -7}}},
    // 39: horizontal 0..2, vertical 0..5.
    {"alignment 2 5", Op::set_text_alignment, {2, 5}, {}, {2, 5}, {}, 0, "", {{&AttributeState::text_halign, 2}, {&AttributeState::text_valign, 5}}},
    {"alignment 3 6", Op::set_text_alignment, {3, 6}, {}, {0, 0}, {}, 0, "", {{&AttributeState::text_halign, 0}, {&AttributeState::text_valign, 0}}},
    {"alignment 1 -1", Op::set_text_alignment, {1, -1}, {}, {1, 0}, {}, 0, "", {{&AttributeState::text_halign, 1}, {&AttributeState::text_valign, 0}}},
    // 104: nonzero is 1.
    {"perimeter 0", Op::set_fill_perimeter_visibility, {0}, {}, {0}, {}, 0, "", {{&AttributeState::fill_perimeter, 0}}},
    {"perimeter 5", Op::set_fill_perimeter_visibility, {5}, {}, {1}, {}, 0, "", {{&AttributeState::fill_perimeter, 1}}},
    {"perimeter -1", Op::set_fill_perimeter_visibility, {-1}, {}, {1}, {}, 0, "", {{&AttributeState::fill_perimeter, 1}}},
    // 106: the low four bits.
    {"effects 15", Op::set_text_special_effects, {15}, {}, {15}, {}, 0, "", {{&AttributeState::text_effects, 15}}},
    {"effects 0x1f", Op::set_text_special_effects, {0x1F}, {}, {15}, {}, 0, "", {{&AttributeState::text_effects, 15}}},
    {"effects 0x12", Op::set_text_special_effects, {0x12}, {}, {2}, {}, 0, "", {{&AttributeState::text_effects, 2}}},
    {"effects -1", Op::set_text_special_effects, {-1}, {}, {15}, {}, 0, "", {{&AttributeState::text_effects, 15}}},
    // 107: points, at least 1, at most 655.
    {"points 72", Op::set_character_height_in_points, {72}, {}, {72}, {300, 300, 300, 300}, 1, "", {{&AttributeState::text_size_y, 72}, {&AttributeState::text_size_x, 72}}},
    {"points 12", Op::set_character_height_in_points, {12}, {}, {12}, {50, 50, 50, 50}, 1, "", {{&AttributeState::text_size_y, 12}}},
    {"points -5", Op::set_character_height_in_points, {-5}, {}, {1}, {4, 4, 4, 4}, 1, "", {{&AttributeState::text_size_y, 1}}},
    {"points 0", Op::set_character_height_in_points, {0}, {}, {1}, {4, 4, 4, 4}, 1, "", {{&AttributeState::text_size_x, 1}}},
    {"points 655 exact", Op::set_character_height_in_points, {655}, {}, {655}, {2729, 2729, 2729, 2729}, 1, "", {{&AttributeState::text_size_y, 655}}},
    {"points 656 taken as 655", Op::set_character_height_in_points, {656}, {}, {655}, {2729, 2729, 2729, 2729}, 1, "", {{&AttributeState::text_size_y, 655}}},
    {"points 32767 taken as 655", Op::set_character_height_in_points, {32767}, {}, {655}, {2729, 2729, 2729, 2729}, 1, "", {{&AttributeState::text_size_x, 655}}},
    // 108: 0..2 each, default 0, nothing returned.
    {"end styles 1 2", Op::set_polyline_end_styles, {1, 2}, {}, {}, {}, 0, "", {{&AttributeState::line_begin_style, 1}, {&AttributeState::line_end_style, 2}}},
    {"end styles 2 1", Op::set_polyline_end_styles, {2, 1}, {}, {}, {}, 0, "", {{&AttributeState::line_begin_style, 2}, {&AttributeState::line_end_style, 1}}},
    {"end styles 3 -1", Op::set_polyline_end_styles, {3, -1}, {}, {}, {}, 0, "", {{&AttributeState::line_begin_style, 0}, {&AttributeState::line_end_style, 0}}},
    // 112 and 113 (line type 1) return and send nothing.
    {"user pattern", Op::set_user_defined_fill_pattern, std::vector<Word>(16, 0x1234), {}, {}, {}, 0, "", {}},
    {"user dash, type 1", Op::set_user_defined_line_style, {static_cast<Word>(0xF0F0)}, {}, {}, {}, 0, "", {{&AttributeState::line_type, 1}}},
};

// Runs each row through the driver entry on its own page. The expectations do not stop the loop,
// so one run reports every row that fails, each labelled by its trace.
TEST(AttributeOpcodes, RecordEchoAndSendAsTheTableSays) {
    for (const AttributeCase& c : kAttributeCases) {
        SCOPED_TRACE(c.what);
        // Built inside the loop because the rows count on the initial state. Were the page shared,
        // the row for line type 1 would follow type 7 and send a dash array where the table
        // expects nothing.
        OpenPage page;
        // Taken once the page is open, so the bytes that open the job and start the page do not
        // count as sent by the opcode.
        const size_t mark = page.f.mark();
        const test::CallResult r = page.f.call(c.op, c.ints, c.pts);
        EXPECT_EQ(r.int_out, c.int_out);
        EXPECT_EQ(r.pts_out, c.pts_out);
        EXPECT_EQ(r.return_value, c.return_value);
        EXPECT_EQ(page.f.since(mark), crlf(c.sent));
        // The field is a member pointer, so it is applied to the state of this row's page after
        // the call has returned.
        for (const Recorded& rec : c.recorded) EXPECT_EQ(page.attributes().*rec.field, rec.value);
    }
}

// ---- Line type and width: sent once per change, never reset ---------------

TEST(LineType, SameTypeTwiceSendsOnceAndTypeNineFallsBackToOne) {
    // Type 3 differs from the initial type 1, so the first call sends its dash array, and the
    // second finds 3 already in force. Type 9 then counts as type 1, which is a change from 3, so
    // the solid array goes out; in the table the same request sends nothing because 1 is already
    // set.
    OpenPage page;
    size_t mark = page.f.mark();
    page.f.call(Op::set_polyline_line_type, {3});
    page.f.call(Op::set_polyline_line_type, {3});
    EXPECT_EQ(page.f.since(mark), crlf("[3 5]0 setdash\n"));
    // A new mark keeps the dash array of type 3 out of the next comparison.
    mark = page.f.mark();
    EXPECT_EQ(page.f.call(Op::set_polyline_line_type, {9}).int_out, std::vector<Word>{1});
    EXPECT_EQ(page.f.since(mark), crlf("[]0 setdash\n"));
    EXPECT_EQ(page.attributes().line_type, 1);
}

// Width 4 is sent and recorded as 3, so a second request for 4 still differs from the record and
// goes out again. Width 5 is recorded as 5, and its repeat matches. The returned width stays 4
// both times.
TEST(LineWidth, EvenWidthIsSentEveryTimeOddWidthOnce) {
    OpenPage page;
    size_t mark = page.f.mark();
    EXPECT_EQ(page.f.call(Op::set_polyline_line_width, {}, {4, 0}).pts_out, (std::vector<Word>{4, 0}));
    EXPECT_EQ(page.f.call(Op::set_polyline_line_width, {}, {4, 0}).pts_out, (std::vector<Word>{4, 0}));
    EXPECT_EQ(page.f.since(mark), crlf("3 setlinewidth\n3 setlinewidth\n"));
    mark = page.f.mark();
    page.f.call(Op::set_polyline_line_width, {}, {5, 0});
    page.f.call(Op::set_polyline_line_width, {}, {5, 0});
    EXPECT_EQ(page.f.since(mark), crlf("5 setlinewidth\n"));
}

// Line type and width stay in force across a page end, so repeating them on the next page must
// send nothing. The width has to be odd here: an even one is sent on every call and would fail the
// test for another reason.
TEST(LineTypeAndWidth, AreNotSentAgainAfterAPageEnd) {
    OpenPage page;
    page.f.call(Op::set_polyline_line_type, {2});
    page.f.call(Op::set_polyline_line_width, {}, {7, 0});
    page.f.call(Op::polyline, {}, {100, 200, 400, 200});   // marks the page
    const size_t end = page.f.mark();
    page.f.escape(Escape::page_end);
    // An assertion rather than an expectation, because without a real page end the empty result
    // below would prove nothing.
    ASSERT_NE(page.f.since(end).find("showpage"), std::string::npos);   // the page really ended
    // Taken after the page end, so only the two repeated settings are measured.
    const size_t mark = page.f.mark();
    page.f.call(Op::set_polyline_line_type, {2});
    page.f.call(Op::set_polyline_line_width, {}, {7, 0});
    EXPECT_EQ(page.f.since(mark), "");
}

// ---- Fill style against the interior in force ------------------------------

TEST(FillStyle, IsBoundedByTheHatchCountOnlyUnderTheHatchInterior) {
    struct Case {
        Word interior;
        Word style;
        Word recorded;
    };
    // Under interior 3 the styles stop at 12: 12 is kept while 13 and 20 become 1. The same 13 and
    // 20 are kept under interiors 1 and 2, and interior 4 accepts 24.
    const Case cases[] = {
        {2, 20, 20}, {3, 20, 1}, {3, 12, 12}, {3, 13, 1}, {4, 24, 24}, {1, 13, 13}, {3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interior " << c.interior << " style " << c.style);
        OpenPage page;
        // The interior must be set first, since the style is checked against the interior in force
        // when the style call arrives.
        page.f.call(Op::set_fill_interior_style, {c.interior});
        EXPECT_EQ(page.f.call(Op::set_fill_style_index, {c.style}).int_out, std::vector<Word>{c.recorded});
        EXPECT_EQ(page.attributes().fill_style, c.recorded);
    }
}

// ---- Text font: any loaded entry's face id --------------------------------

TEST(TextFont, AcceptsTheFaceIdOfAnyLoadedEntry) {
    // A font is accepted when its face id belongs to an entry below font_count. The test plants
    // one id at index 9, one in the last loaded entry and one just past the end, so the table
    // needs room for two entries beyond the padded count.
    OpenPage page;
    FontTable& fonts = page.f.area().fonts;
    // Entries beyond the first nine count as well: the tenth gets an id of
    // its own, padding the table when fewer fonts are loaded.
    while (fonts.font_count < 10) {
        // Padding entries get face id 0, which none of the requests below uses, so they cannot
        // match by accident.
        fonts.font_table[fonts.font_count].face_id = 0;
        ++fonts.font_count;
    }
    // Index 9 is the tenth entry, which exists whatever number of fonts was loaded because the
    // loop has raised the count to at least 10.
    fonts.font_table[9].face_id = 505;
    fonts.font_table[fonts.font_count].face_id = 4242;
    // Raising the count is what makes the entry for 4242 loaded. The next line writes to the slot
    // after it and leaves the count alone.
    ++fonts.font_count;
    fonts.font_table[fonts.font_count].face_id = 4343;   // not loaded: past font_count

    EXPECT_EQ(page.f.call(Op::set_text_font, {4242}).int_out, std::vector<Word>{4242});
    EXPECT_EQ(page.attributes().text_font, 4242);
    EXPECT_EQ(page.f.call(Op::set_text_font, {505}).int_out, std::vector<Word>{505});
    EXPECT_EQ(page.f.call(Op::set_text_font, {4343}).int_out, std::vector<Word>{1});
    // The font was 505 just before, so finding 1 here shows that the rejected id is recorded as
    // font 1 and does not leave the old font in place.
    EXPECT_EQ(page.attributes().text_font, 1);
}

// ---- User line style (113) --------------------------------------------------

struct DashCase {
    // Read from bit 15 down, a set bit being drawn and a clear bit a gap.
    UWord mask;
    const char* dash;
};

// The first number is always a drawn run, so a mask with bit 15 clear starts with 0: 0x00FF is no
// drawn bits, 8 clear, 8 set. The list ends after eleven numbers. 0xAAAA therefore covers bits 15
// to 5 and drops the last five, and 0x5555, whose leading 0 takes one place, covers only bits 15
// to 6.
const DashCase kDashCases[] = {
    {0xFFFF, "[16]"},
    {0xF0F0, "[4 4 4 4]"},
    {0x00FF, "[0 8 8]"},
    {0x0000, "[0 16]"},
    {0xAAAA, "[1 1 1 1 1 1 1 1 1 1 1]"},
    {0x5555, "[0 1 1 1 1 1 1 1 1 1 1]"},
    {0x8000, "[1 15]"},
    {0x0001, "[0 15 1]"},
    {0x7FFF, "[0 1 15]"},
    {0xFFFE, "[15 1]"},
    {0xFF00, "[8 8]"},
    {0xE38F, "[3 3 3 3 4]"},
};

TEST(UserLineStyle, MaskBecomesRunLengths) {
    for (const DashCase& c : kDashCases) {
        SCOPED_TRACE(c.dash);
        OpenPage page;
        // The cast keeps the bit pattern and is required, since an unsigned word cannot go into a
        // braced list of Word without one.
        page.f.call(Op::set_user_defined_line_style, {static_cast<Word>(c.mask)});
        EXPECT_STREQ(page.f.area().fill.user_dash, c.dash);
        // Line type 7 stands for the user dash, so its lookup must give the text just stored, even
        // though line type 1 is in force.
        EXPECT_STREQ(dash_pattern_text(page.f.area(), 7), c.dash);
    }
}

// The runs read back give the mask's bits from bit 15 down; the text always
// fits user_dash; only an eleventh run may end before bit 0.
TEST(UserLineStyle, EveryMaskFitsAndReadsBack) {
    // Tries all 65536 masks on one page by calling the handler directly. Each mask must replace
    // the text of the one before it, with nothing left over from a longer one.
    OpenPage page;
    DataArea& d = page.f.area();
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 after 0xFFFF and the
    // loop would never end.
    for (uint32_t m = 0; m <= 0xFFFF; ++m) {
        // The handler takes its mask from the first input word, so this has to be written before
        // each call.
        d.arrays.int_in[0] = static_cast<Word>(m);
        set_user_defined_line_style(d);
        const char* dash = d.fill.user_dash;
        const size_t length = std::strlen(dash);
        // One byte of the buffer is kept for the terminating zero.
        ASSERT_LE(length, static_cast<size_t>(kUserDashBytes - 1)) << m;
        // Must come before the check of the last character: an empty text fails here, so length -
        // 1 below cannot wrap round.
        ASSERT_EQ(dash[0], '[') << m;
        ASSERT_EQ(dash[length - 1], ']') << m;
        std::vector<int> runs;
        int value = 0;
        // Starts after the opening bracket and runs through the closing one, which ends the last
        // number just as a space ends the others. "[0 8 8]" gives the runs 0, 8 and 8.
        for (size_t i = 1; i < length; ++i) {
            if (dash[i] == ' ' || dash[i] == ']') {
                runs.push_back(value);
                value = 0;
            } else {
                value = value * 10 + (dash[i] - '0');
            }
        }
        ASSERT_LE(runs.size(), 11u) << m;
        // Both variables carry on from run to run. For 0x00FF the run of 0 checks no bit and only
        // flips the expected value to 0; the next 8 match bits 15 to 8 as clear, the last 8 match
        // bits 7 to 0 as set, and bit ends at -1.
        int bit = 15;
        int expected = 1;
        for (int run : runs) {
            for (int i = 0; i < run; ++i, --bit) ASSERT_EQ(static_cast<int>((m >> bit) & 1u), expected) << m;
            expected = 1 - expected;
        }
        // With fewer than eleven runs nothing was cut off, so the runs must add up to all 16 bits.
        // With eleven, only the bits they cover have been compared.
        if (runs.size() < 11u) {
            ASSERT_EQ(bit, -1) << m;
        }
    }
}

// A new mask goes into the job at once only while line type 7 is in force. Under another type it
// is just stored, and it goes out when type 7 is next selected.
TEST(UserLineStyle, IsSentAtOnceOnlyUnderLineTypeSeven) {
    OpenPage page;
    page.f.call(Op::set_polyline_line_type, {7});
    size_t mark = page.f.mark();
    page.f.call(Op::set_user_defined_line_style, {static_cast<Word>(0xAAAA)});
    EXPECT_EQ(page.f.since(mark), crlf("[1 1 1 1 1 1 1 1 1 1 1]0 setdash\n"));
    // Sending the new dash must not change the recorded line type.
    EXPECT_EQ(page.attributes().line_type, 7);

    page.f.call(Op::set_polyline_line_type, {2});
    mark = page.f.mark();
    page.f.call(Op::set_user_defined_line_style, {static_cast<Word>(0xF0F0)});
    EXPECT_EQ(page.f.since(mark), "");
    page.f.call(Op::set_polyline_line_type, {7});
    // The mark from before the mask call still serves, because that call sent nothing. The dash is
    // the one stored under type 2, not the earlier 0xAAAA.
    EXPECT_EQ(page.f.since(mark), crlf("[4 4 4 4]0 setdash\n"));
}

// Type t is compared with expected[t - 1]. Type 7 gives "[]" only because no user line style has
// been set on this page.
TEST(DashPatternText, NamesEveryLineType) {
    OpenPage page;
    const char* expected[] = {"[]", "[12 4]", "[3 5]", "[7 3 3 3]", "[8]", "[4 3 2 2 2 3]", "[]"};
    for (Word t = 1; t <= 7; ++t) EXPECT_STREQ(dash_pattern_text(page.f.area(), t), expected[t - 1]) << t;
    // Out-of-range types are line type 1, never a read past the table.
    EXPECT_STREQ(dash_pattern_text(page.f.area(), 0), "[]");
    EXPECT_STREQ(dash_pattern_text(page.f.area(), 8), "[]");
}

// ---- User fill pattern (112) -----------------------------------------------

// What a triangle filled with the fill interior and style sends.
std::string fill_triangle(OpenPage& page, Word interior, Word style = 1) {
    // The interior goes first because it decides which styles the next call accepts: style 12 is
    // the highest that interior 3 keeps.
    page.f.call(Op::set_fill_interior_style, {interior});
    page.f.call(Op::set_fill_style_index, {style});
    // Marked after both settings, so the result holds only what the fill itself sends, including a
    // pattern definition if one is needed.
    const size_t mark = page.f.mark();
    page.f.call(Op::fill_area, {}, {100, 200, 400, 200, 400, 500});
    return page.f.since(mark);
}

// Interior 3 fills with a hatch chosen by the style, 12 giving pattern 27; interior 4 fills with
// the user's own pattern, number 28.
constexpr Word kHatchInterior = 3, kUserInterior = 4;
// The user pattern's definition in the job: pattern 28, its bytes in hex.
std::string user_pattern_definition(const std::string& hex) { return "/p28 <" + hex + "> def\r\n"; }
// Finds the end of any pattern's definition without telling which pattern it is, so callers pass
// it the bytes of a single fill.
bool defines_a_pattern(const std::string& sent) { return sent.find("> def\r\n") != std::string::npos; }

// A word is a row of the pattern, its low byte first; a new pattern is
// defined again at its next use, the hatch patterns already sent are not.
TEST(UserFillPattern, RowsAreStoredLowByteFirstAndFlagTwentyEightCleared) {
    OpenPage page;
    // Both patterns must have been defined once before the change. Otherwise a definition at the
    // end would say nothing about whether the new user pattern had caused it.
    ASSERT_TRUE(defines_a_pattern(fill_triangle(page, kUserInterior)));
    ASSERT_TRUE(defines_a_pattern(fill_triangle(page, kHatchInterior, 12)));   // pattern 27
    std::vector<Word> rows;
    std::string hex;
    for (int r = 0; r < 16; ++r) {
        // Gives every row two different bytes, so swapped bytes or misplaced rows show up. Row 0
        // is 0x01A0 and is expected as a001; row 15 is 0x10AF and is expected as af10.
        rows.push_back(static_cast<Word>(0x0100 * (r + 1) + 0xA0 + r));
        // Four hex digits and the terminating zero.
        char row[5];
        std::snprintf(row, sizeof row, "%02x%02x", 0xA0 + r, r + 1);
        hex += row;
    }
    page.f.call(Op::set_user_defined_fill_pattern, rows);
    EXPECT_NE(fill_triangle(page, kUserInterior).find(user_pattern_definition(hex)), std::string::npos);
    // Only the user pattern is due for a new definition; pattern 27 is still known to the job and
    // is used without one.
    EXPECT_FALSE(defines_a_pattern(fill_triangle(page, kHatchInterior, 12)));
}

// The handler reads sixteen words even when the count says 1. Three different values show where
// each row came from: 4433 would be left from the first pattern, 6655 comes from the input array
// and 2211 from the one word passed.
TEST(UserFillPattern, TakesAllSixteenWordsWhateverTheCount) {
    OpenPage page;
    page.f.call(Op::set_user_defined_fill_pattern, std::vector<Word>(16, static_cast<Word>(0x3344)));
    // Another call leaves sixteen words of its own in int_in.
    page.f.call(Op::set_user_defined_line_style, std::vector<Word>(16, static_cast<Word>(0x5566)));
    // Passes one word with a count of 1, so only the first input word is replaced and the other
    // fifteen keep 0x5566 from the line style call.
    page.f.call_with_counts(Op::set_user_defined_fill_pattern, {static_cast<Word>(0x1122)}, 1, {}, 0);
    // The words behind the count are the ones int_in still holds.
    std::string hex = "2211";
    for (int r = 1; r < 16; ++r) hex += "6655";
    EXPECT_NE(fill_triangle(page, kUserInterior).find(user_pattern_definition(hex)), std::string::npos);
}

}  // namespace
}  // namespace zok
