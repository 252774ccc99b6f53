// The operation reference, docs/operations.md: the committed file is what
// its generator prints from the driver's table and the notes, the generator
// refuses notes that no longer fit the table, and the first values the
// reference states are the ones open workstation gives.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGenerator = fs::path(ZOK_BINARY_DIR) / "operations_doc";
const fs::path kNotes = fs::path(ZOK_SOURCE_DIR) / "tools" / "operation_notes.txt";
const fs::path kReference = fs::path(ZOK_SOURCE_DIR) / "docs" / "operations.md";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the calling test and not as an error here.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Generated {
    // Stays -1 unless the child exited by itself, so a generator killed by a signal cannot pass
    // for one that returned 0 or 1.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the generator as a child process with both output streams sent to files in a scratch
// directory. With files instead of pipes the parent can simply wait for the child and read
// afterwards, and neither side can block on a full pipe. If the generator cannot be started the
// child exits with 127, which no test here accepts.
Generated generate(const fs::path& notes) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char directory[] = "/tmp/operations_doc_test.XXXXXX";
    const fs::path scratch = ::mkdtemp(directory);
    const fs::path out = scratch / "out", err = scratch / "err";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execl(kGenerator.c_str(), kGenerator.c_str(), notes.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Both files are read into the result here, before the scratch directory is removed on the
    // next line.
    Generated result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    fs::remove_all(scratch);
    return result;
}

TEST(OperationReference, CommittedFileIsWhatTheGeneratorPrints) {
    const Generated generated = generate(kNotes);
    ASSERT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(generated.err, "");
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the command that rebuilds the
    // reference, and not the two documents in full.
    EXPECT_TRUE(generated.out == read_file(kReference))
        << "docs/operations.md is out of date: cmake --build build --target operations_md";
}

// The notes with one change, in a scratch file.
class EditedNotes {
public:
    // Only the first occurrence of the searched text is changed. The committed notes are read and
    // never written.
    EditedNotes(const std::string& find, const std::string& replace) {
        std::string text = read_file(kNotes);
        const std::size_t at = text.find(find);
        // Remembered for the test to assert on. The guard on the next line is needed because
        // replace throws when given npos as its position.
        found_ = at != std::string::npos;
        if (found_) text.replace(at, find.size(), replace);
        char name[] = "/tmp/operation_notes.XXXXXX";
        // mkstemp creates the file and so reserves the name. The descriptor is not used for
        // writing, since the stream below opens the file again by its path.
        const int fd = ::mkstemp(name);
        path_ = name;
        ::close(fd);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the generator finds the whole text.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~EditedNotes() { fs::remove(path_); }
    // The object owns its scratch file. With a copy, the first destructor would delete the file
    // the other still names.
    EditedNotes(const EditedNotes&) = delete;
    EditedNotes& operator=(const EditedNotes&) = delete;
    bool found() const { return found_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool found_ = false;
};

TEST(OperationReference, NotesThatNoLongerFitTheTableAreRefused) {
    struct Case {
        const char* name;
        std::string find, replace;
        std::string said;   // in standard error
    };
    // Each case makes one edit to otherwise committed notes, so the expected message can only come
    // from that edit. The searched texts must match the notes to the letter.
    const Case cases[] = {
        {"a row without notes", "[gdp.11]", "[gdp.11-gone]", "no notes for gdp.11 (positioned_text)"},
        {"notes without a row", "[escape.22]", "[escape.77]", "[escape.77] is no operation of the table"},
        {"an example of another operation", "example: polyline pts 100 200 400 200 400 500",
         "example: polymarker pts 100 200", "[polyline] example: the example is a call of another operation"},
        {"an example that is no call", "example: escape.24", "example: escape.24 pts 1",
         "[escape.24] example: example:2:"},
        {"a row without an example", "example: load_fonts\n", "", "[load_fonts] has no example"},
        {"a default set by nothing", "| set_writing_mode\n", "| set_reading_mode\n",
         "a default set by no operation of the table: set_reading_mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditedNotes notes(c.find, c.replace);
        // Without this check, notes that were reworded would reach the generator unchanged, and
        // the case would fail as if the generator had accepted a bad edit.
        ASSERT_TRUE(notes.found()) << "the notes no longer hold " << c.find;
        const Generated generated = generate(notes.path());
        EXPECT_EQ(generated.status, 1);
        EXPECT_NE(generated.err.find(c.said), std::string::npos) << generated.err;
        EXPECT_EQ(generated.out, "") << "no half reference";
    }
}

TEST(OperationReference, FirstValuesAreTheOnesOpenWorkstationGives) {
    zok::test::DriverFixture driver;
    ASSERT_NE(driver.open_to_file().handle, 0);
    const zok::DataArea& d = driver.area();
    // Keyed by the attribute names the notes use. An attribute that gains a stated default there
    // must be added here too, or the lookup below ends the test.
    const std::map<std::string, zok::Word> actual = {
        {"line_type", d.attributes.line_type},
        {"line_color", d.attributes.line_color},
        {"line_width", d.attributes.line_width},
        {"line_begin_style", d.attributes.line_begin_style},
        {"line_end_style", d.attributes.line_end_style},
        {"marker_type", d.attributes.marker_type},
        {"marker_color", d.attributes.marker_color},
        {"marker_height", d.attributes.marker_height},
        {"text_font", d.attributes.text_font},
        {"text_color", d.attributes.text_color},
        {"text_size_x", d.attributes.text_size_x},
        {"text_size_y", d.attributes.text_size_y},
        {"text_effects", d.attributes.text_effects},
        {"text_rotation", d.attributes.text_rotation},
        {"text_halign", d.attributes.text_halign},
        {"text_valign", d.attributes.text_valign},
        {"fill_interior", d.attributes.fill_interior},
        {"fill_style", d.attributes.fill_style},
        {"fill_color", d.attributes.fill_color},
        {"fill_perimeter", d.attributes.fill_perimeter},
        {"writing_mode", d.attributes.writing_mode},
        {"clip_on", d.clip.clip_on},
    };
    // Matches a line such as "default: line_type = 1 |", giving the name as group 1 and the number
    // as group 2. Lines of any other form are passed over.
    const std::regex stated("^default: ([a-z_]+) = (-?[0-9]+) \\|");
    std::istringstream notes(read_file(kNotes));
    int checked = 0;
    for (std::string line; std::getline(notes, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, stated)) continue;
        ++checked;
        const auto it = actual.find(match[1]);
        ASSERT_NE(it, actual.end()) << "the test does not know the attribute " << match[1];
        EXPECT_EQ(it->second, std::stoi(match[2])) << match[1];
    }
    // Guards against a changed notes format: if the pattern matched no line, the loop would
    // compare nothing and the test would pass.
    EXPECT_GT(checked, 0) << "the notes state no first values";
    // The reference says it, and the driver does it: a fill starts hollow.
    EXPECT_EQ(d.attributes.fill_interior, 0);
    EXPECT_NE(read_file(kReference).find("| fill_interior | 0: hollow, which paints white"), std::string::npos);
}

}  // namespace
