/*
 * Checks the call-script reader from single lines up to files on disk, along with the table of
 * operation names behind it. Tables of lines are fed to parse(), and the outcome is compared
 * either as whole ScriptCall and HomeDirective values or as complete message texts with file, line
 * and column. A script with any fault is expected to give errors and no items, so the bad-line
 * tests look at both halves of ParseResult. The file tests go through read_call_script_file
 * instead, with a script written into a temporary directory.
 */
#include "host/script/call_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/operation_names.h"
#include "tests/support/temp_directory.h"

namespace zok::host {

// Readable failures: gtest would print the structs as bytes otherwise.
void PrintTo(const ScriptCall& call, std::ostream* out) {
    *out << "{line " << call.line << ", opcode " << call.opcode;
    // Prints the head as a script writes it, so 5.0 and a plain 5 look different. Both have sub 0,
    // and has_sub alone tells them apart.
    if (call.has_sub) *out << "." << call.sub;
    *out << ", ints [";
    // The words print as signed decimals after the 16-bit wrap: a script value of 65535 appears
    // here as -1.
    for (int16_t word : call.ints) *out << " " << word;
    *out << " ], pts [";
    for (int16_t word : call.pts) *out << " " << word;
    *out << " ], ctl [";
    for (const auto& [index, value] : call.ctl) *out << " " << index << "=" << value;
    *out << " ], mode " << call.mode << "}";
}

// Like the overload above, this stands outside the unnamed namespace: gtest finds PrintTo by
// argument-dependent lookup in the namespace of the type, and that lookup does not reach into an
// unnamed namespace nested there.
void PrintTo(const HomeDirective& home, std::ostream* out) {
    *out << "{line " << home.line << ", home '" << home.dos_path << "'}";
}

namespace {

// Every message expected from parse() starts with this name, so changing it means changing the
// message tables too.
constexpr std::string_view kFile = "t.zcs";

ParseResult parse(std::string_view text) { return parse_call_script(text, kFile); }

// Returns a marker text when the script is accepted. The comparison then fails with something
// readable, where front() on the empty error list would be undefined behaviour.
std::string first_error(std::string_view text) {
    const ParseResult result = parse(text);
    if (result.errors.empty()) return "(no error)";
    return result.errors.front().message();
}

// Used to build lines with an exact word count: a piece such as " 1" carries its own leading
// blank, so n repetitions add n separate values. Zero repetitions give an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// ---- Operation names ----------------------------------------------------

struct NamedOperation {
    std::string_view name;
    int16_t opcode;
};

// The names a script may use, as the format lists them.
constexpr NamedOperation kListedOperations[] = {
    {"open_workstation", 1},
    {"close_workstation", 2},
    {"clear_workstation", 3},
    {"update_workstation", 4},
    {"escape", 5},
    {"polyline", 6},
    {"polymarker", 7},
    {"text", 8},
    {"fill_area", 9},
    {"cell_array", 10},
    {"gdp", 11},
    {"set_character_height", 12},
    {"set_character_baseline_rotation", 13},
    {"set_polyline_line_type", 15},
    {"set_polyline_line_width", 16},
    {"set_polyline_colour_index", 17},
    {"set_polymarker_type", 18},
    {"set_polymarker_height", 19},
    {"set_polymarker_colour_index", 20},
    {"set_text_font", 21},
    {"set_text_colour_index", 22},
    {"set_fill_interior_style", 23},
    {"set_fill_style_index", 24},
    {"set_fill_colour_index", 25},
    {"set_writing_mode", 32},
    {"set_text_alignment", 39},
    {"extended_inquire", 102},
    {"set_fill_perimeter_visibility", 104},
    {"set_text_special_effects", 106},
    {"set_character_height_in_points", 107},
    {"set_polyline_end_styles", 108},
    {"set_user_defined_fill_pattern", 112},
    {"set_user_defined_line_style", 113},
    {"fill_rectangle", 114},
    {"load_fonts", 119},
    {"set_clipping_rectangle", 129},
    {"inquire_face_name", 130},
};

// Both lookups return an optional, and an empty one is unequal to any value, so a name missing
// from the table fails here without a separate check.
TEST(OperationNames, EveryListedNameMapsBothWays) {
    for (const NamedOperation& listed : kListedOperations) {
        SCOPED_TRACE(listed.name);
        EXPECT_EQ(opcode_of_operation(listed.name), listed.opcode);
        EXPECT_EQ(operation_name_of(listed.opcode), listed.name);
    }
}

// The counterpart of the test above: that one shows the list is contained in the table, this one
// that the table is contained in the list. An operation added to the table alone fails here until
// the list has it as well.
TEST(OperationNames, TableHoldsNothingBeyondTheList) {
    for (const OperationName& entry : operation_names()) {
        bool listed = false;
        for (const NamedOperation& operation : kListedOperations) {
            // Name and opcode have to agree in the same row. A table entry that paired "polyline"
            // with 7 would match one row by name and another by number, and still count as not
            // listed.
            listed = listed || (operation.name == entry.name && operation.opcode == entry.opcode);
        }
        EXPECT_TRUE(listed) << entry.name << " " << entry.opcode;
    }
}

TEST(OperationNames, UnnamedOpcodesAndUnknownNamesFindNothing) {
    // Numbers from the gaps of the list and from its edges: 14 lies between 13 and 15, 26 and 31
    // are the ends of the gap between 25 and 32, and 131 follows the last opcode, 130.
    for (int16_t opcode : {0, -1, 14, 26, 31, 33, 38, 40, 101, 103, 105, 131, 32767}) {
        EXPECT_EQ(operation_name_of(opcode), std::nullopt) << opcode;
    }
    // Near misses show that the match is exact: letter case counts, a trailing blank is not
    // trimmed and a prefix is not completed. The words home and ints mean something in a script
    // but are not operations.
    for (std::string_view name : {"", "Polyline", "POLYLINE", "polyline ", "polylin", "home", "ints"}) {
        EXPECT_EQ(opcode_of_operation(name), std::nullopt) << "'" << name << "'";
    }
}

TEST(OperationNames, EveryNameWorksAsAHeadWithAndWithoutSubFunction) {
    for (const NamedOperation& listed : kListedOperations) {
        SCOPED_TRACE(listed.name);
        // For escape this makes the lines "escape" and "escape.7", so a single parse covers both
        // forms of the head, and the expected line numbers 1 and 2 tell them apart.
        const std::string script = std::string(listed.name) + "\n" + std::string(listed.name) + ".7\n";
        const ParseResult result = parse(script);
        // The streamed part is evaluated only when the assertion fails, so front() is not reached
        // while the error list is empty. The ASSERT forms also leave the test before items are
        // indexed below.
        ASSERT_TRUE(result.ok()) << result.errors.front().message();
        ASSERT_EQ(result.items.size(), 2u);
        // The fields not named keep their defaults, so this also checks that a bare head sets no
        // sub-function, arrays, ctl or mode. The outer parentheses are needed because the
        // preprocessor would take the commas within the braces for macro argument separators.
        EXPECT_EQ(std::get<ScriptCall>(result.items[0]), (ScriptCall{.line = 1, .opcode = listed.opcode}));
        EXPECT_EQ(std::get<ScriptCall>(result.items[1]),
                  (ScriptCall{.line = 2, .opcode = listed.opcode, .sub = 7, .has_sub = true}));
    }
}

// ---- Good lines -----------------------------------------------------------

struct GoodCall {
    // One line of script without a line end, which the reader has to accept as well.
    std::string_view text;
    ScriptCall expected;  // line is taken as 1
};

// Numbers from 32768 to 65535 are stored as the signed word with the same 16 bits: 65535 becomes
// 65535 - 65536 = -1, and 32768 becomes -32768. Character literals and string bytes are not
// sign-extended, so '\xff' stays 255. An \x escape takes exactly two digits, which makes "\x410"
// the byte 65 followed by the character '0', 48. The same four string bytes give four words under
// opcode 6 but three under 8, where C3 A9 turns into the single word 0x82 and the two stray bytes
// stay as they are.
const GoodCall kGoodCalls[] = {
    // Heads
    {"6", {.opcode = 6}},
    {"5.20", {.opcode = 5, .sub = 20, .has_sub = true}},
    {"5.0", {.opcode = 5, .sub = 0, .has_sub = true}},
    {"5.-1", {.opcode = 5, .sub = -1, .has_sub = true}},
    {"5.65535", {.opcode = 5, .sub = -1, .has_sub = true}},
    {"5.32768", {.opcode = 5, .sub = -32768, .has_sub = true}},
    {"-3", {.opcode = -3}},
    {"-32768", {.opcode = -32768}},
    {"65535", {.opcode = -1}},
    {"0x0B.4", {.opcode = 11, .sub = 4, .has_sub = true}},
    {"escape.20", {.opcode = 5, .sub = 20, .has_sub = true}},
    {"gdp.4 pts 0 0 10 10", {.opcode = 11, .sub = 4, .has_sub = true, .pts = {0, 0, 10, 10}}},
    {"inquire_face_name", {.opcode = 130}},
    // Sections
    {"polyline pts 100 200 400 200", {.opcode = 6, .pts = {100, 200, 400, 200}}},
    {R"(text pts 100 300 str "Hello")", {.opcode = 8, .ints = {72, 101, 108, 108, 111}, .pts = {100, 300}}},
    {"open_workstation ints 1 1 1 3 1 1 1 0 0 1 2", {.opcode = 1, .ints = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2}}},
    // Decimal values and the 16-bit wrap
    {"6 ints 0 -1 32767 32768 65535 -32768", {.opcode = 6, .ints = {0, -1, 32767, -32768, -1, -32768}}},
    {"6 ints 007 -0 -00012", {.opcode = 6, .ints = {7, 0, -12}}},
    {"6 pts -32768 65535", {.opcode = 6, .pts = {-32768, -1}}},
    // Hexadecimal values
    {"6 ints 0x0 0x7fff 0x8000 0xFFFF 0xaB 0x0000000041", {.opcode = 6, .ints = {0, 32767, -32768, -1, 171, 65}}},
    // Character literals, plain and escaped
    {R"(6 ints 'A' ' ' '#' '"' '.' '\'')", {.opcode = 6, .ints = {65, 32, 35, 34, 46, 39}}},
    {R"(6 ints '\n' '\r' '\t' '\0' '\\' '\"' '\'' '\x41' '\xff' '\x7F')",
     {.opcode = 6, .ints = {10, 13, 9, 0, 92, 34, 39, 65, 255, 127}}},
    {"6 ints '\xE9' '\t'", {.opcode = 6, .ints = {233, 9}}},
    // Strings: escapes, bytes of 0x80 and above as they stand, '#' and quotes inside
    {R"(8 str "a\n\r\t\0\\\"\'\x41\xfF")", {.opcode = 8, .ints = {97, 10, 13, 9, 0, 92, 34, 39, 65, 255}}},
    {"6 str \"\xC3\xA9\x80\xFF\"", {.opcode = 6, .ints = {0xC3, 0xA9, 0x80, 0xFF}}},
    // ... and in printed text a UTF-8 character is the environment's byte for it
    {"8 str \"\xC3\xA9\x80\xFF\"", {.opcode = 8, .ints = {0x82, 0x80, 0xFF}}},
    {R"(8 str "# not a comment" # a comment)",
     {.opcode = 8, .ints = {35, 32, 110, 111, 116, 32, 97, 32, 99, 111, 109, 109, 101, 110, 116}}},
    {R"(8 str "it's")", {.opcode = 8, .ints = {105, 116, 39, 115}}},
    {R"(8 str "\x410")", {.opcode = 8, .ints = {65, 48}}},
    {R"(8 str "" ints 1)", {.opcode = 8, .ints = {1}}},
    // Empty sections
    {"6 ints pts", {.opcode = 6}},
    {R"(6 pts ints str "" pts)", {.opcode = 6}},
    // Repeated sections append in the order written
    {R"(6 ints 1 pts 1 2 ints 2 str "A" ints 3 pts 3 4 str "B")",
     {.opcode = 6, .ints = {1, 2, 65, 3, 66}, .pts = {1, 2, 3, 4}}},
    // ctl and mode: the last one for the same index holds
    {"6 ctl 1=5 ctl 3=0x10 ctl 1=7 ctl 11='a' ctl 2=-1 ctl 4=65535",
     {.opcode = 6, .ctl = {{1, 7}, {3, 16}, {11, 97}, {2, -1}, {4, -1}}}},
    {"6 ctl 5='#'", {.opcode = 6, .ctl = {{5, 35}}}},
    {"6 mode 1 mode 2", {.opcode = 6, .mode = 2}},
    {"6 mode 0xFFFF", {.opcode = 6, .mode = -1}},
    {"6 mode 'a' ints 9", {.opcode = 6, .ints = {9}, .mode = 97}},
    {"6 mode 3 ctl 1=0 pts 1 2 ints 4", {.opcode = 6, .ints = {4}, .pts = {1, 2}, .ctl = {{1, 0}}, .mode = 3}},
    // Comments and blanks
    {"6 ints 1 # 2 3", {.opcode = 6, .ints = {1}}},
    {"6 ints 1#2", {.opcode = 6, .ints = {1}}},
    {"polyline#pts 1 2", {.opcode = 6}},
    {"6 ints '#'#c", {.opcode = 6, .ints = {35}}},
    {"6 ctl 1=2#x", {.opcode = 6, .ctl = {{1, 2}}}},
    {"6 mode 4#x", {.opcode = 6, .mode = 4}},
    {"\t 6\tints\t1  2 \t", {.opcode = 6, .ints = {1, 2}}},
};

TEST(CallScriptGoodLines, ReadAsTheCallTheyDescribe) {
    for (const GoodCall& good : kGoodCalls) {
        SCOPED_TRACE(good.text);
        const ParseResult result = parse(good.text);
        ASSERT_TRUE(result.ok()) << result.errors.front().message();
        // A line makes exactly one item, however many sections it has.
        ASSERT_EQ(result.items.size(), 1u);
        // The table leaves line out, so a copy is completed with 1 before the comparison, which
        // covers every field that takes part in the equality of ScriptCall.
        ScriptCall expected = good.expected;
        expected.line = 1;
        EXPECT_EQ(std::get<ScriptCall>(result.items.front()), expected);
    }
}

struct GoodHome {
    std::string_view text;
    // The path after quotes and escapes are resolved, as the directive should hold it.
    std::string_view dos_path;
};

// A bare path ends at a blank or '#', and its backslashes stand for themselves, so a trailing one
// is kept. A quoted path follows the string rules: each backslash is written twice, while blanks
// and '#' belong to the path. That is why "C:\\A#B" reads as C:\A#B, but D:\OUT#comment reads as
// D:\OUT.
const GoodHome kGoodHomes[] = {
    {R"(home C:\ZOK\)", R"(C:\ZOK\)"},
    {R"(  home	..\FONTS\   )", R"(..\FONTS\)"},
    {R"(home D:\OUT#comment)", R"(D:\OUT)"},
    {R"(home "C:\\ZOK DIR\\" # quoted, so it may hold a blank)", R"(C:\ZOK DIR\)"},
    {R"(home "C:\\A#B")", R"(C:\A#B)"},
};

TEST(CallScriptGoodLines, HomeDirectiveTakesABareOrQuotedPath) {
    for (const GoodHome& good : kGoodHomes) {
        SCOPED_TRACE(good.text);
        const ParseResult result = parse(good.text);
        ASSERT_TRUE(result.ok()) << result.errors.front().message();
        ASSERT_EQ(result.items.size(), 1u);
        // The item has to be the HomeDirective alternative: std::get throws
        // std::bad_variant_access for a ScriptCall, and gtest reports the exception as a failure
        // of this test.
        EXPECT_EQ(std::get<HomeDirective>(result.items.front()), (HomeDirective{1, std::string(good.dos_path)}));
    }
}

// The accepting side of the limit of 1024 words per array. The test for 1025 words further down
// holds the refusing side, and the two belong together if the limit changes.
TEST(CallScriptGoodLines, ArraysMayBeFilledToTheirLastWord) {
    const std::string full_ints = "6 ints" + repeated(" 1", 1024);
    const std::string full_pts = "6 pts" + repeated(" 2", 1024);
    // String characters and ints values go into the same array, so they share its limit: 1000 + 24
    // = 1024 just fits.
    const std::string str_then_ints = "6 str \"" + repeated("a", 1000) + "\" ints" + repeated(" 3", 24);
    for (const std::string& line : {full_ints, full_pts, str_then_ints}) {
        const ParseResult result = parse(line);
        ASSERT_TRUE(result.ok()) << result.errors.front().message();
        const ScriptCall& call = std::get<ScriptCall>(result.items.front());
        // One of the two arrays is empty in each of these lines, so the sum is the length of the
        // one that was filled.
        EXPECT_EQ(call.ints.size() + call.pts.size(), 1024u) << line.substr(0, 10);
    }
}

// ---- Bad lines ------------------------------------------------------------

struct BadLine {
    std::string_view text;
    // The complete message, so that wording, line and column are all fixed by the table.
    std::string_view message;
};

// Columns count from 1 and point at the smallest part at fault. In "6 ints 70000" seven characters
// come before the number, so it is reported at column 8. A sub-function is reported after its dot,
// a ctl value after its '=' and a bad escape at its backslash. Faults about something absent have
// no token of their own and point at the keyword, or at the K= of a ctl. An out-of-range number is
// quoted as the script spells it, which is why 0x10000 stays hexadecimal and a number too long for
// any integer type still appears in full.
const BadLine kBadLines[] = {
    // Heads
    {"polylin pts 1 2", "t.zcs:1:1: error: unknown operation name 'polylin'"},
    {"Polyline", "t.zcs:1:1: error: unknown operation name 'Polyline'"},
    {"polylin.3", "t.zcs:1:1: error: unknown operation name 'polylin'"},
    {"  ints 1", "t.zcs:1:3: error: unknown operation name 'ints'"},
    {"6x", "t.zcs:1:1: error: bad operation number '6x'"},
    {"-", "t.zcs:1:1: error: bad operation number '-'"},
    {"0X5", "t.zcs:1:1: error: bad operation number '0X5'"},
    {"70000", "t.zcs:1:1: error: opcode 70000 out of range -32768..65535"},
    {"-32769 ints 1", "t.zcs:1:1: error: opcode -32769 out of range -32768..65535"},
    {"0x10000", "t.zcs:1:1: error: opcode 0x10000 out of range -32768..65535"},
    {"-0x5", "t.zcs:1:1: error: negative hexadecimal number '-0x5'"},
    {"\"escape\"", "t.zcs:1:1: error: expected an operation number, name or home"},
    {"'a' ints 1", "t.zcs:1:1: error: expected an operation number, name or home"},
    {"  +5", "t.zcs:1:3: error: expected an operation number, name or home"},
    {".5", "t.zcs:1:1: error: expected an operation number, name or home"},
    // Sub-functions
    {"5.", "t.zcs:1:3: error: missing sub-function after '.'"},
    {"escape.x", "t.zcs:1:8: error: unknown sub-function name 'x'"},
    {"5.0x10", "t.zcs:1:3: error: bad sub-function '0x10'"},
    {"escape.2.0", "t.zcs:1:8: error: bad sub-function '2.0'"},
    {"5.'a'", "t.zcs:1:3: error: bad sub-function ''a''"},
    {"5.70000", "t.zcs:1:3: error: sub-function 70000 out of range -32768..65535"},
    {"gdp.-32769", "t.zcs:1:5: error: sub-function -32769 out of range -32768..65535"},
    // Bad numbers
    {"6 ints 12abc", "t.zcs:1:8: error: bad number '12abc'"},
    {"6 ints 1 0x", "t.zcs:1:10: error: bad number '0x'"},
    {"6 ints 0xG1", "t.zcs:1:8: error: bad number '0xG1'"},
    {"6 ints 0X10", "t.zcs:1:8: error: bad number '0X10'"},
    {"6 ints 1-", "t.zcs:1:8: error: bad number '1-'"},
    {"6 ints --1", "t.zcs:1:8: error: bad number '--1'"},
    {"6 ints +5", "t.zcs:1:8: error: bad number '+5'"},
    {"6 ints 1.5", "t.zcs:1:8: error: bad number '1.5'"},
    {"6 pts 1,2", "t.zcs:1:7: error: bad number '1,2'"},
    {"6 mode x", "t.zcs:1:8: error: bad number 'x'"},
    {"6 ints -0x10", "t.zcs:1:8: error: negative hexadecimal number '-0x10'"},
    // Values out of range
    {"6 ints 70000", "t.zcs:1:8: error: value 70000 out of range -32768..65535"},
    {"6 ints 65536", "t.zcs:1:8: error: value 65536 out of range -32768..65535"},
    {"6 pts 0 -32769", "t.zcs:1:9: error: value -32769 out of range -32768..65535"},
    {"6 ints 0x10000", "t.zcs:1:8: error: value 0x10000 out of range -32768..65535"},
    {"6 mode 99999999999999999999999",
     "t.zcs:1:8: error: value 99999999999999999999999 out of range -32768..65535"},
    {"6 ctl 3=70000", "t.zcs:1:9: error: value 70000 out of range -32768..65535"},
    // Odd point counts, at the keyword of the section
    {"polyline pts 1 2 3", "t.zcs:1:10: error: odd number of point values"},
    {"polyline pts 1 2 pts 3", "t.zcs:1:18: error: odd number of point values"},
    {"polyline pts 1 ints 2 pts 3 4", "t.zcs:1:10: error: odd number of point values"},
    {"6 pts 1 # 2", "t.zcs:1:3: error: odd number of point values"},
    // Unterminated strings, at the opening quote
    {R"(text str "Hello)", "t.zcs:1:10: error: unterminated string"},
    {R"(text str "a\")", "t.zcs:1:10: error: unterminated string"},
    {R"(text str "a\)", "t.zcs:1:10: error: unterminated string"},
    {R"(text str "a # b)", "t.zcs:1:10: error: unterminated string"},
    {R"(home "C:\\ZOK)", "t.zcs:1:6: error: unterminated string"},
    // Bad escapes, at the backslash
    {R"(text str "a\qb")", "t.zcs:1:12: error: bad escape '\\q'"},
    {R"(text str "\x4")", "t.zcs:1:11: error: bad escape '\\x4\"'"},
    {R"(text str "\xg0")", "t.zcs:1:11: error: bad escape '\\xg0'"},
    {R"(text str "\x)", "t.zcs:1:11: error: bad escape '\\x'"},
    {R"(text str "\N")", "t.zcs:1:11: error: bad escape '\\N'"},
    {R"(6 ints '\q')", "t.zcs:1:9: error: bad escape '\\q'"},
    {R"(6 ints '\x4')", "t.zcs:1:9: error: bad escape '\\x4''"},
    {R"(home "C:\ZOK")", "t.zcs:1:9: error: bad escape '\\Z'"},
    // Bad character literals, at the opening quote
    {"6 ints ''", "t.zcs:1:8: error: bad character literal ''"},
    {"6 ints 'ab'", "t.zcs:1:8: error: bad character literal 'ab'"},
    {"6 ints 'a", "t.zcs:1:8: error: bad character literal 'a"},
    {"6 ints '", "t.zcs:1:8: error: bad character literal '"},
    {"6 ints 'a'5", "t.zcs:1:8: error: bad character literal 'a'5"},
    {R"(6 ints '\')", "t.zcs:1:8: error: bad character literal '\\'"},
    {R"(6 ints 1 '\)", "t.zcs:1:10: error: bad character literal '\\"},
    {"6 ints '\xC3\xA9'", "t.zcs:1:8: error: bad character literal '\xC3\xA9'"},
    {"6 ctl 1='ab'", "t.zcs:1:9: error: bad character literal 'ab'"},
    // Stray tokens
    {"6 ints 1 foo", "t.zcs:1:10: error: stray token 'foo'"},
    {"6 INTS 1", "t.zcs:1:3: error: stray token 'INTS'"},
    {"6 mode 1 2", "t.zcs:1:10: error: stray token '2'"},
    {R"(home C:\X extra)", "t.zcs:1:11: error: stray token 'extra'"},
    {R"(6 str "a"b)", "t.zcs:1:10: error: stray token 'b'"},
    {R"(6 "a")", "t.zcs:1:3: error: stray token '\"a\"'"},
    {"6 ctl 1=2 3=4", "t.zcs:1:11: error: stray token '3=4'"},
    {"6 'a'", "t.zcs:1:3: error: stray token ''a''"},
    {R"(6 ints 1 str "a" 'b')", "t.zcs:1:18: error: stray token ''b''"},
    // Missing values, at the keyword that wanted one
    {"6 mode", "t.zcs:1:3: error: missing value after mode"},
    {"6 mode ints 1", "t.zcs:1:3: error: missing value after mode"},
    {"6 mode # 1", "t.zcs:1:3: error: missing value after mode"},
    {"6 ctl", "t.zcs:1:3: error: missing K=V after ctl"},
    {"6 ctl pts 1 2", "t.zcs:1:3: error: missing K=V after ctl"},
    {"6 str", "t.zcs:1:3: error: missing string after str"},
    {"6 str ints 1", "t.zcs:1:3: error: missing string after str"},
    {"6 ctl 3=", "t.zcs:1:7: error: missing value in ctl '3='"},
    {"6 ctl 3= 5", "t.zcs:1:7: error: missing value in ctl '3='"},
    {"6 ctl 3=#5", "t.zcs:1:7: error: missing value in ctl '3='"},
    // ctl indexes and forms
    {"6 ctl 12=1", "t.zcs:1:7: error: ctl index 12 out of range 1..11"},
    {"6 ctl 0=1", "t.zcs:1:7: error: ctl index 0 out of range 1..11"},
    {"6 ctl -1=1", "t.zcs:1:7: error: ctl index -1 out of range 1..11"},
    {"6 ctl 99999999999=1", "t.zcs:1:7: error: ctl index 99999999999 out of range 1..11"},
    {"6 ctl x=1", "t.zcs:1:7: error: bad ctl index 'x'"},
    {"6 ctl 0x3=1", "t.zcs:1:7: error: bad ctl index '0x3'"},
    {"6 ctl 3=x", "t.zcs:1:9: error: bad number 'x'"},
    {"6 ctl 3", "t.zcs:1:7: error: malformed ctl '3' (expected K=V)"},
    {"6 ctl 3 =1", "t.zcs:1:7: error: malformed ctl '3' (expected K=V)"},
    {"6 ctl =1", "t.zcs:1:7: error: malformed ctl '=1' (expected K=V)"},
    {"6 ctl 3:1", "t.zcs:1:7: error: malformed ctl '3:1' (expected K=V)"},
    // str takes exactly one string
    {R"(6 str "a" "b")", "t.zcs:1:11: error: str takes exactly one string"},
    {R"(6 str "a""b")", "t.zcs:1:10: error: str takes exactly one string"},
    {"6 str 5", "t.zcs:1:7: error: expected a string after str, found '5'"},
    {"6 str 'a'", "t.zcs:1:7: error: expected a string after str, found ''a''"},
    // home
    {"home", "t.zcs:1:1: error: missing DOS path after home"},
    {"  home # no path", "t.zcs:1:3: error: missing DOS path after home"},
    {R"(home "")", "t.zcs:1:6: error: empty DOS path after home"},
    {R"(home.3 C:\)", "t.zcs:1:5: error: home takes no sub-function"},
};

TEST(CallScriptBadLines, ReportTheFaultWhereItIs) {
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.text);
        const ParseResult result = parse(bad.text);
        EXPECT_TRUE(result.items.empty());
        // Exactly one error per line, also where the rest of the line could give rise to more: in
        // "polylin pts 1 2" the words after the unknown name are not reported.
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors.front().message(), bad.message);
    }
}

TEST(CallScriptBadLines, MoreThan1024WordsForOneArrayAreRefusedAtTheWordThatOverflows) {
    // Each line ends with the word that makes 1025; the column points at it.
    const std::string ints_line = "6 ints" + repeated(" 1", 1025);
    // 1025 is also an odd count of point values. The expected message names the overflow, so that
    // check has to come before the one for odd counts, which can only be made at the end of the
    // section.
    const std::string pts_line = "6 pts" + repeated(" 1", 1025);
    // The ints fill the array exactly, so a string of one character is already too much.
    const std::string str_after_ints = "6 ints" + repeated(" 1", 1024) + " str \"a\"";
    // 1000 characters and 25 numbers make 1025 words, so the last number is the one refused.
    const std::string ints_after_str = "6 str \"" + repeated("a", 1000) + "\" ints" + repeated(" 3", 25);
    // A string is refused as a whole at its opening quote, not at the character that no longer
    // fits. The quote follows the six characters of "6 str ", hence the fixed column 7 below.
    const std::string long_str = "6 str \"" + repeated("a", 1025) + "\"";
    const std::string int_in = "more than 1024 words for int_in";
    const std::string pts_in = "more than 1024 words for pts_in";
    // The references bind to the strings declared above, which outlive the array, so the long
    // lines are not copied.
    const struct {
        const std::string& line;
        // Columns count from 1, so the size of a line is the column of its last character, here
        // the one-digit word that overflows. For the line ending in "a" with its quotes, the
        // opening quote is two characters earlier, hence size() - 2.
        std::size_t column;
        const std::string& what;
    } cases[] = {
        {ints_line, ints_line.size(), int_in},
        {pts_line, pts_line.size(), pts_in},
        {str_after_ints, str_after_ints.size() - 2, int_in},
        {ints_after_str, ints_after_str.size(), int_in},
        {long_str, 7, int_in},
    };
    for (const auto& c : cases) {
        // Only the first twelve characters go into the trace, since the lines run to a thousand
        // characters and more.
        SCOPED_TRACE(c.line.substr(0, 12));
        EXPECT_EQ(first_error(c.line), "t.zcs:1:" + std::to_string(c.column) + ": error: " + c.what);
    }
}

// ---- Whole scripts ----------------------------------------------------------

TEST(CallScriptWhole, ExampleScriptReadsAsItsCalls) {
    const std::string_view script =
        "# a line and a word on a US letter page, to the configured channel\n"
        "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2\n"
        "polyline pts 100 200 400 200\n"
        "set_text_font ints 14\n"
        "text pts 100 300 str \"Hello\"\n"
        "escape.20\n"
        "close_workstation\n";
    const ParseResult result = parse(script);
    ASSERT_TRUE(result.ok()) << result.errors.front().message();
    const std::vector<ScriptItem> expected = {
        ScriptCall{.line = 2, .opcode = 1, .ints = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2}},
        ScriptCall{.line = 3, .opcode = 6, .pts = {100, 200, 400, 200}},
        ScriptCall{.line = 4, .opcode = 21, .ints = {14}},
        ScriptCall{.line = 5, .opcode = 8, .ints = {72, 101, 108, 108, 111}, .pts = {100, 300}},
        ScriptCall{.line = 6, .opcode = 5, .sub = 20, .has_sub = true},
        ScriptCall{.line = 7, .opcode = 2},
    };
    // Compares number, order, kind and content of the items at once, because two variants are
    // equal only if they hold the same alternative with equal values.
    EXPECT_EQ(result.items, expected);
}

TEST(CallScriptWhole, CrLfLineEndsBlankLinesAndALastLineWithoutEnd) {
    const std::string_view script =
        "# header\r\n"
        "open_workstation ints 1 1\r\n"
        "\r\n"
        "   \t\r\n"
        "home C:\\ZOK\\\r\n"
        "text pts 1 2 str \"Hi\"\r\n"
        "6 ints 1\r";
    const ParseResult result = parse(script);
    ASSERT_TRUE(result.ok()) << result.errors.front().message();
    const std::vector<ScriptItem> expected = {
        ScriptCall{.line = 2, .opcode = 1, .ints = {1, 1}},
        HomeDirective{5, "C:\\ZOK\\"},
        ScriptCall{.line = 6, .opcode = 8, .ints = {72, 105}, .pts = {1, 2}},
        ScriptCall{.line = 7, .opcode = 6, .ints = {1}},
    };
    EXPECT_EQ(result.items, expected);
}

TEST(CallScriptWhole, CrLfErrorsCountLinesAndColumnsWithoutTheCr) {
    EXPECT_EQ(first_error("6\r\n6 ints 70000\r\n"), "t.zcs:2:8: error: value 70000 out of range -32768..65535");
    EXPECT_EQ(first_error("6\r\n\r\ntext str \"open\r\n"), "t.zcs:3:10: error: unterminated string");
}

// The message shows the CR escaped: a raw one would send the terminal back
// to the start of the line.
TEST(CallScriptWhole, ACrInsideALineIsNoLineEnd) {
    // This CR is neither a line end nor a blank: it stays inside the token, so "1\r2" is read as
    // one bad number that starts at column 8.
    EXPECT_EQ(first_error("6 ints 1\r2\n"), "t.zcs:1:8: error: bad number '1\\r2'");
}

TEST(CallScriptWhole, EmptyAndCommentOnlyScriptsHaveNoItems) {
    // A script without calls is valid. No items does not by itself mean a fault, so callers have
    // to ask ok() for that.
    for (std::string_view script : {"", "\n\n", "# only\n  # comments\r\n"}) {
        const ParseResult result = parse(script);
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.items.empty());
    }
}

TEST(CallScriptWhole, AnErrorOnTheLastLineLeavesNoCallToMake) {
    // One opening line, 50 polylines and the closing line make 52 lines, and the stray 2 is the
    // 26th character of the last one.
    std::string script = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2\n";
    for (int i = 0; i < 50; ++i) script += "polyline pts 0 0 100 100\n";
    script += "close_workstation mode 1 2\n";
    const ParseResult result = parse(script);
    EXPECT_FALSE(result.ok());
    // The 51 good calls ahead of the fault are not handed out, so a caller cannot carry out the
    // first part of a script that breaks off at its end.
    EXPECT_TRUE(result.items.empty());
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors.front().message(), "t.zcs:52:26: error: stray token '2'");
}

TEST(CallScriptWhole, EachFaultyLineReportsItsFirstFault) {
    const ParseResult result = parse(
        "6\n"
        "polylin ints 70000\n"
        "6 ints 1\n"
        "6 ints 70000 'ab'\n");
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0].message(), "t.zcs:2:1: error: unknown operation name 'polylin'");
    EXPECT_EQ(result.errors[1].message(), "t.zcs:4:8: error: value 70000 out of range -32768..65535");
    EXPECT_TRUE(result.items.empty());
}

TEST(CallScriptWhole, ReportingStopsAtTheLimit) {
    std::string script;
    // There have to be at least as many faulty lines as the limit allows errors. If
    // kMaxReportedScriptErrors is raised above 30, this count must grow with it.
    for (int i = 0; i < 30; ++i) script += "bad\n";
    const ParseResult result = parse(script);
    ASSERT_EQ(result.errors.size(), kMaxReportedScriptErrors);
    // Every line is faulty, so the n-th error belongs to line n. The last one standing on the line
    // whose number is the limit shows that the first errors are kept and none is left out.
    EXPECT_EQ(result.errors.back().line, static_cast<int>(kMaxReportedScriptErrors));
}

TEST(CallScriptWhole, LongTokensAreCutInMessages) {
    const std::string name(100, 'q');
    // Of the 100 characters the first 40 are quoted, followed by three dots inside the quotes.
    EXPECT_EQ(first_error(name), "t.zcs:1:1: error: unknown operation name '" + std::string(40, 'q') + "...'");
}

// ---- Script files -------------------------------------------------------------

class CallScriptFile : public ::testing::Test {
protected:
    // Binary mode puts the bytes on disk as given, and "w" drops the earlier content, so a test
    // can write the same path more than once. The return type has to be void because ASSERT_NE
    // leaves the function with a plain return.
    void write(std::string_view text) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // A directory of the test's own: tests run side by side as processes.
    const test::TempDirectory dir_{"call_script_test"};
    // Has to stay below dir_: members are initialised in the order of declaration, and this path
    // is built from the directory.
    const std::string path_ = dir_.at("script.zcs");
};

TEST_F(CallScriptFile, ReadsTheFileAndNamesItInMessages) {
    write("escape.20\n");
    const ParseResult good = read_call_script_file(path_);
    ASSERT_TRUE(good.ok()) << good.errors.front().message();
    ASSERT_EQ(good.items.size(), 1u);
    EXPECT_EQ(std::get<ScriptCall>(good.items.front()), (ScriptCall{.line = 1, .opcode = 5, .sub = 20, .has_sub = true}));

    // Replaces the script by one whose second line is bad, to show that messages carry the full
    // path passed in and the line within the file.
    write("escape.20\nescape.x\n");
    const ParseResult bad = read_call_script_file(path_);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors.front().message(), path_ + ":2:8: error: unknown sub-function name 'x'");
}

TEST_F(CallScriptFile, AMissingFileIsAnErrorWithoutALine) {
    // The directory exists but no file of this name is created in it, so it is the opening of the
    // file that fails.
    const std::string missing = dir_.at("no such script.zcs");
    const ParseResult result = read_call_script_file(missing);
    EXPECT_TRUE(result.items.empty());
    ASSERT_EQ(result.errors.size(), 1u);
    // No line or column follows the path because nothing was read. The ending is the system's own
    // text for ENOENT.
    EXPECT_EQ(result.errors.front().message(), missing + ": error: cannot read: No such file or directory");
}

}  // namespace
}  // namespace zok::host
