// The calling convention as C constants, include/zok/zok_calls.h: the
// committed header is what its generator writes from the driver's table,
// it compiles as strict C89, C99 and C++ (alone and through zok_driver.h),
// and a call built from its names alone gets the driver's answer where the
// names say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_directory.h"
#include "tools/calls_header.h"
#include "zok/zok_driver.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. The comparison with the generated header
// then fails, with no exception thrown.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CallingConvention, CommittedHeaderIsWhatTheGeneratorWrites) {
    const std::string committed = read_file(fs::path(ZOK_SOURCE_DIR) / "include" / "zok" / "zok_calls.h");
    // Compared inside EXPECT_TRUE, so that a failure shows the command that rebuilds the header
    // and not two complete header texts.
    EXPECT_TRUE(committed == zok::tools::calls_header_text())
        << "include/zok/zok_calls.h is out of date: cmake --build build --target zok_calls_h";
}

// Every name of the table, in the form an embedder writes it.
TEST(CallingConvention, HeaderNamesEveryRowOfTheTable) {
    // Looks at the generated text rather than the committed file; the test above ties the two
    // together.
    const std::string header = zok::tools::calls_header_text();
    const struct {
        const char* prefix;
        std::span<const zok::Operation> rows;
        // Tells which number the constant stands for: the sub-function for escapes and primitives,
        // the opcode for the rest.
        bool by_sub;
    } groups[] = {{"ZOK_OP_", zok::opcode_operations(), false},
                  {"ZOK_ESCAPE_", zok::escape_operations(), true},
                  {"ZOK_GDP_", zok::primitive_operations(), true}};
    for (const auto& group : groups) {
        for (const zok::Operation& row : group.rows) {
            const std::string name = group.prefix + zok::tools::upper(row.name);
            // The blank after the name ends the match, so a name that is only the beginning of a
            // longer one is not taken for it.
            const std::size_t at = header.find("#define " + name + " ");
            // Has to stop the test here, since the position is used next to cut out the line.
            ASSERT_NE(at, std::string::npos) << name;
            const std::size_t end = header.find('\n', at);
            const std::string line = header.substr(at, end - at);
            EXPECT_NE(line.find(" " + std::to_string(group.by_sub ? row.sub : row.opcode)), std::string::npos) << line;
        }
    }
}

// A C translation unit that uses the names the way an embedder's program does.
constexpr const char* kCProgram = R"(#include HEADER
static const int words[] = {
    ZOK_CONTROL_OPCODE, ZOK_CONTROL_POINTS_IN, ZOK_CONTROL_POINTS_OUT, ZOK_CONTROL_WORDS_IN,
    ZOK_CONTROL_WORDS_OUT, ZOK_CONTROL_SUB_FUNCTION, ZOK_CONTROL_HANDLE};
int main(void) {
    short control[ZOK_CONTROL_LENGTH] = {0};
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_ESCAPE;
    control[ZOK_CONTROL_SUB_FUNCTION] = ZOK_ESCAPE_PAGE_END;
    control[ZOK_CONTROL_HANDLE] = ZOK_GDP_BAR;
#if ZOK_OP_GDP != 11
#error the names work in the preprocessor
#endif
    return control[words[0]] == ZOK_OP_ESCAPE ? 0 : 1;
}
)";

TEST(CallingConvention, HeadersCompileAsStrictC) {
    zok::test::TempDirectory scratch("zok_calls");
    scratch.file("use.c", kCProgram);
    const std::string include = fs::path(ZOK_SOURCE_DIR) / "include";
    // The header of constants is held to C89 as well, while zok_driver.h is compiled from C99 on.
    const struct {
        const char* standard;
        const char* header;
    } cases[] = {{"-std=c89", "\"zok/zok_calls.h\""},
                 {"-std=c99", "\"zok/zok_calls.h\""},
                 {"-std=c99", "\"zok/zok_driver.h\""},
                 {"-std=c11", "\"zok/zok_driver.h\""}};
    for (const auto& c : cases) {
        zok::test::ChildRun compile;
        // With -Wpedantic and -Werror, anything outside the chosen standard fails the compilation.
        // The quotes in the value of HEADER are part of it: the program has #include HEADER, which
        // must expand to a quoted file name.
        compile.argv = {ZOK_C_COMPILER, c.standard, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-I" + include,
                        std::string("-DHEADER=") + c.header, "-o", scratch.at("use"), scratch.at("use.c")};
        const zok::test::ChildResult compiled = zok::test::run_child(compile);
        EXPECT_EQ(compiled.status, 0) << c.standard << " " << c.header << "\n" << compiled.err;
        // All cases write the same output file, so after a failed compilation the program of an
        // earlier case could still be there and be run in its place.
        if (compiled.status != 0) continue;
        zok::test::ChildRun use;
        use.argv = {scratch.at("use")};
        // The program returns 0 only if the word stored under ZOK_CONTROL_OPCODE is found again
        // through the index table.
        EXPECT_EQ(zok::test::run_child(use).status, 0) << c.standard << " " << c.header;
    }
}

// Open workstation and an inquiry, with every index and opcode taken from
// the header: the answers stand where the names say.
TEST(CallingConvention, AnswersStandWhereTheNamesSay) {
    zok::test::TempDirectory root("zok_calls");
    root.dir("ZOKDRV");
    // Declared after root and therefore destroyed before it.
    zok::test::InDirectory in_root(root.path());
    ZokDriver* driver = zok_driver_create_host(root.at("ZOKDRV").c_str());
    ASSERT_NE(driver, nullptr) << zok_last_error();
    static const uint8_t home[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};
    // The output arrays have exactly the size of the largest answer expected here: 45 words, and 6
    // points of two words each.
    std::vector<int16_t> control(ZOK_CONTROL_LENGTH, 0), int_in(128, 0), pts_in(256, 0), int_out(45, 0),
        pts_out(12, 0);
    // Holds bare pointers into the vectors, so none of them may reallocate from here on. The
    // control.assign calls below keep to that: they set the same length again, which fits the
    // existing storage.
    const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
    // The last four words are the characters of J.PS, the name of the file read at the end.
    const int16_t open_words[] = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0, 'J', '.', 'P', 'S'};
    std::copy(std::begin(open_words), std::end(open_words), int_in.begin());
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_OPEN_WORKSTATION;
    control[ZOK_CONTROL_WORDS_IN] = static_cast<int16_t>(std::size(open_words));
    control[ZOK_CONTROL_HANDLE] = 1;
    // The calls that follow need an open workstation, so the test ends here if this one is not
    // answered with 1.
    ASSERT_EQ(zok_entry(driver, &params, 0, home), 1) << zok_last_error();
    EXPECT_EQ(control[ZOK_CONTROL_WORDS_OUT], 45);
    EXPECT_EQ(control[ZOK_CONTROL_POINTS_OUT], 6);
    EXPECT_EQ(control[ZOK_CONTROL_HANDLE], 1);

    // Text alignment echoes the two values it keeps in int_out.
    control.assign(ZOK_CONTROL_LENGTH, 0);
    int_in[0] = 2;
    // Not a value that is kept: the answer below has 0 in its place, while the 2 in front of it
    // comes back unchanged.
    int_in[1] = 9;
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_SET_TEXT_ALIGNMENT;
    control[ZOK_CONTROL_WORDS_IN] = 2;
    zok_entry(driver, &params, 1, home);
    EXPECT_EQ(control[ZOK_CONTROL_WORDS_OUT], 2);
    EXPECT_EQ(control[ZOK_CONTROL_POINTS_OUT], 0);
    EXPECT_EQ(int_out[0], 2);
    EXPECT_EQ(int_out[1], 0);

    // A bar through its sub-function marks the page.
    control.assign(ZOK_CONTROL_LENGTH, 0);
    // Two corners as x and y pairs. The count of points in the control array is therefore 2, not
    // 4.
    const int16_t corners[] = {100, 100, 300, 200};
    std::copy(std::begin(corners), std::end(corners), pts_in.begin());
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_GDP;
    control[ZOK_CONTROL_SUB_FUNCTION] = ZOK_GDP_BAR;
    control[ZOK_CONTROL_POINTS_IN] = 2;
    zok_entry(driver, &params, 1, home);
    // Clears the sub-function and the point count of the bar, which would otherwise go along with
    // the closing call.
    control.assign(ZOK_CONTROL_LENGTH, 0);
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_CLOSE_WORKSTATION;
    zok_entry(driver, &params, 1, home);
    zok_driver_destroy(driver);
    // Read only after the workstation is closed and the driver destroyed, when nothing more is
    // written to the job.
    const std::string job = root.read("J.PS");
    EXPECT_NE(job.find("%%Page"), std::string::npos) << job.substr(0, 400);
}

}  // namespace
