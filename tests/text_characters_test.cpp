// Text in call scripts is UTF-8: in the text of the operations that print
// it each character becomes the environment's byte for it, by the table
// generated from the prologue's encoding; everything else stays bytes.
#include "host/script/text_characters.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "host/script/call_script.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The generator comes from the build tree, while the prologue it reads and the table it is
// compared with come from the source tree.
const fs::path kGenerator = fs::path(ZOK_BINARY_DIR) / "character_set_table";
const fs::path kPrologue = fs::path(ZOK_SOURCE_DIR) / "prologue" / "PSTZOK.PRE";
const fs::path kTable = fs::path(ZOK_SOURCE_DIR) / "host" / "script" / "character_set_table.inc";

struct Generated {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the generator through the shell, with its two streams sent to files in a scratch directory.
// The quotes keep paths with spaces whole. The files are read while the result is built, before
// the directory object is destroyed.
Generated generate(const fs::path& prologue) {
    test::TempDirectory scratch;
    const std::string command = "'" + kGenerator.string() + "' '" + prologue.string() + "' >'" +
                                (scratch / "out").string() + "' 2>'" + (scratch / "err").string() + "'";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit status, so it is taken apart here; -1 stands
    // for anything but a normal exit.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(scratch / "out"), read_file(scratch / "err")};
}

// ---- The table ------------------------------------------------------------------------

TEST(CharacterSetTable, TheCommittedTableIsWhatThePrologueGives) {
    const Generated generated = generate(kPrologue);
    ASSERT_EQ(generated.status, 0) << generated.err;
    // Compared inside EXPECT_TRUE so that a mismatch prints the hint below and not both tables in
    // full.
    EXPECT_TRUE(generated.out == read_file(kTable))
        << "host/script/character_set_table.inc is out of date: cmake --build build --target character_set_inc";
}

TEST(CharacterSetTable, AGlyphWithoutACharacterOrAnAsciiByteChangedStopsTheGenerator) {
    struct Case {
        const char* what;
        const char* statement;
        const char* error;
    };
    const Case cases[] = {
        {"a glyph of no known character", "zokenc 200 /Euro put",
         "character_set_table: byte 200: no Unicode character for the glyph Euro\n"},
        {"an ASCII byte drawn as another glyph", "zokenc 39 /quoteright put",
         "character_set_table: byte 39 is the glyph quoteright, not the ASCII character a script types for it\n"},
        {"a statement of another kind", "zokenc 128 get pop",
         "character_set_table: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDirectory scratch;
        // A small prologue that differs from an acceptable one only by the statement of the case.
        // Bytes 39 and 96 are set by hand because StandardEncoding has quoteright and quoteleft
        // there, not the ASCII characters.
        write_file(scratch / "P.PRE", std::string("/zokenc 256 array def\n0 1 255 { zokenc exch /.notdef put } for\n"
                                                  "32 1 126 { zokenc exch dup StandardEncoding exch get put } for\n"
                                                  "zokenc 39 /quotesingle put\nzokenc 96 /grave put\n") +
                                          c.statement + "\n");
        const Generated generated = generate(scratch / "P.PRE");
        EXPECT_EQ(generated.status, 1);
        // Only the start of the message is compared, which lets the last case give no more than
        // the program's prefix.
        EXPECT_EQ(generated.err.rfind(c.error, 0), 0u) << generated.err;
    }
}

TEST(CharacterSetTable, HoldsTheLettersOfTheEnvironment) {
    struct Case {
        char32_t code_point;
        int byte;   // -1: none
    };
    // The letter U+00E9 has byte 0x82. The euro sign and the curly quote have none, and neither
    // have A and the space: ASCII characters are not looked up through this table.
    const Case cases[] = {{0xE9, 0x82}, {0xC7, 0x80}, {0xDF, 0xE1}, {0xB5, 0xE6}, {0x2022, 0xF9},
                          {0x20AC, -1}, {0x2019, -1}, {0x41, -1},  {0x20, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code_point));
        const std::optional<uint8_t> byte = environment_byte_of(c.code_point);
        // The byte is widened to int so that -1 can stand for no byte without meeting a real
        // value.
        EXPECT_EQ(byte ? int{*byte} : -1, c.byte);
    }
}

// ---- UTF-8 ------------------------------------------------------------------------

TEST(Utf8Characters, WellFormedCharactersOnly) {
    struct Case {
        std::string bytes;
        char32_t code_point;   // 0: none
        std::size_t length;
    };
    // C3 A9 gives 3 * 64 + 0x29 = 0xE9 with length 2; the x behind it is not counted. The cases
    // without a character are ASCII, a lone continuation byte, sequences cut short or broken off
    // by another byte, overlong forms (C0 80, E0 80 AF), a surrogate (ED A0 80) and a value above
    // U+10FFFF (F4 90 80 80).
    const Case cases[] = {
        {"\xC3\xA9x", 0xE9, 2},         {"\xE2\x82\xAC", 0x20AC, 3}, {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"A", 0, 0},                    {"\x82", 0, 0},              {"\xC3", 0, 0},
        {"\xC3(", 0, 0},                {"\xC0\x80", 0, 0},          {"\xE0\x80\xAF", 0, 0},
        {"\xED\xA0\x80", 0, 0},         {"\xF4\x90\x80\x80", 0, 0},  {"\xE2\x82", 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Utf8Character> character = utf8_character_at(c.bytes);
        EXPECT_EQ(character ? character->code_point : 0, c.code_point) << c.bytes;
        EXPECT_EQ(character ? character->bytes : 0, c.length) << c.bytes;
    }
}

// ---- Scripts --------------------------------------------------------------------------

std::vector<int16_t> words_of(const std::string& line) {
    // Parses one line as a script of its own and returns the words of its first call, in which the
    // characters of str follow the numbers of ints.
    const ParseResult result = parse_call_script(line + "\n", "t.zcs");
    if (!result.ok()) {
        // A parse error fails the test here and returns no words, so that front is not taken from
        // items that may be empty.
        ADD_FAILURE() << result.errors.front().message();
        return {};
    }
    return std::get<ScriptCall>(result.items.front()).ints;
}

// Built from the iterator pair because the ints of the list would not narrow to int16_t inside
// braces.
std::vector<int16_t> words(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

TEST(ScriptText, UtfEightIsMappedInPrintedTextAndNowhereElse) {
    struct Case {
        const char* line;
        std::vector<int16_t> ints;
    };
    // The same two bytes C3 A9 become the one word 0x82 in printed text and stay two words in a
    // file name. In the last case they take the places of the two numbers of gdp.10, so they are
    // left alone. The literal of escape.25 is split because the a would otherwise be read as a
    // further hex digit.
    const Case cases[] = {
        {"text str \"caf\xC3\xA9\"", words({'c', 'a', 'f', 0x82})},
        {"text str \"caf\\x82\"", words({'c', 'a', 'f', 0x82})},
        {"escape.25 str \"\xC3\x87" "a\"", words({0x80, 'a'})},
        {"alpha_text str \"\xC3\x9F\"", words({0xE1})},
        {"gdp.10 ints 0 0 str \"\xC2\xB5m\"", words({0, 0, 0xE6, 'm'})},
        {"positioned_text str \"\xE2\x80\xA2\"", words({0xF9})},
        // Bytes that are no UTF-8 stand as they are.
        {"text str \"\x82\xFF\"", words({0x82, 0xFF})},
        // File names and the words of other calls stay bytes.
        {"open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"\xC3\xA9.PS\"",
         words({1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0, 0xC3, 0xA9, '.', 'P', 'S'})},
        {"escape.30 ints 1 1 0 str \"\xC3\xA9\"", words({1, 1, 0, 0xC3, 0xA9})},
        {"polyline str \"\xC3\xA9\"", words({0xC3, 0xA9})},
        // Justified text: the two words before its characters are numbers.
        {"gdp.10 str \"\xC3\xA9\"", words({0xC3, 0xA9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(words_of(c.line), c.ints);
    }
}

TEST(ScriptText, ACharacterTheEnvironmentLacksIsAnErrorAtItsColumn) {
    // The first line holds a character the environment has and adds no error. In the second the
    // opening quote is column 10 and 1, 0 and the space are 11 to 13, which puts the euro sign at
    // 14.
    const ParseResult result =
        parse_call_script("text pts 1 1 str \"caf\xC3\xA9\"\ntext str \"10 \xE2\x82\xAC\"\n", "t.zcs");
    // Stops the test here on another count, since front needs an error to be there.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors.front().message(),
              "t.zcs:2:14: error: the character \xE2\x82\xAC (U+20AC) is not in the environment's character set "
              "(docs/operations.md lists it); \\xHH gives any byte");
}

}  // namespace
}  // namespace zok::host
