// The harness the raster tests stand on, and facts about the prologue
// alone: it defines every name the jobs use, and survives being copied
// into an including job.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "job/prologue_names.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/raster_fixture.h"
#include "tests/support/words.h"

namespace zok::raster {
namespace {

// A job of the driver whose page draws nothing, printed.
std::string blank_page_job() {
    DriverJob job;
    job.mark_page();
    return job.finish();
}

TEST_F(PrologueRaster, HarnessReportsPostScriptErrorsAndWarnings) {
    // Every raster test relies on this: whatever gs prints is a problem.
    struct Case {
        const char* text;
        const char* expect;
    };
    for (Case c : {Case{"no_such_procedure\n", "undefined"}, Case{"1 0 div\n", "undefinedresult"},
                   Case{"/NoSuchFontAnywhere findfont pop\n", "NoSuchFontAnywhere"}}) {
        SCOPED_TRACE(c.text);
        Rendering r = render(with_text_before_the_end(blank_page_job(), c.text));
        EXPECT_NE(r.problem().find(c.expect), std::string::npos) << r.problem();
    }
    EXPECT_EQ(render(blank_page_job()).problem(), "");
}

TEST_F(PrologueRaster, PrologueDefinesEveryNameTheJobUses) {
    // What the driver's jobs call or read, each a name of zokdict (zokdict
    // itself is the dictionary they live in).
    std::string check;
    for (const char* name : kPrologueNames)
        if (std::string_view(name) != "zokdict")
            check += std::string("zokdict /") + name + " known not { (missing " + name + ") = } if\n";
    EXPECT_EQ(render(with_text_before_the_end(blank_page_job(), check)).problem(), "");
    // The check itself reports a name that is not there.
    const std::string wrong = "zokdict /nosuchname known not { (missing nosuchname) = } if\n";
    EXPECT_NE(render(with_text_before_the_end(blank_page_job(), wrong)).problem().find("missing nosuchname"),
              std::string::npos);
}

// What the driver copied of the file it included: the text between the
// comments that frame the copy.
std::string included_copy(const std::string& job, const std::string& name) {
    const std::string begin = "%%BeginFile: " + name + "\r\n", end = "\r\n%%EndFile\r\n";
    const size_t from = job.find(begin);
    const size_t to = job.find(end, from);
    if (from == std::string::npos || to == std::string::npos) return "<no copy of " + name + ">";
    return job.substr(from + begin.size(), to - from - begin.size());
}

std::string include_into_a_job(const std::string& name, const std::string& file) {
    test::DriverFixture f;
    f.sim.add_file(name, file);
    f.open_to_file();
    std::vector<Word> ints = {1, 0, 0};
    for (Word c : test::words_of(name)) ints.push_back(c);
    f.escape(Escape::include_file, ints, {100, 100, 599, 599});
    f.close();
    return f.output();
}

TEST(PrologueText, SurvivesBeingCopiedIntoAnInclusion) {
    // Nothing in the prologue may be blanked or renamed when a job carrying
    // it is included into another.
    const std::string text = prologue_text();
    const std::string picture = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + text;
    EXPECT_EQ(included_copy(include_into_a_job("PRO.EPS", picture), "PRO.EPS"), picture);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Its one mention of the token is the definition.
    const size_t first = text.find("ZOK_INIDOC");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text[first - 1], '/');
    EXPECT_EQ(text.find("ZOK_INIDOC", first + 1), std::string::npos);
    EXPECT_EQ(text.find("<<"), std::string::npos) << "level 1 has no dictionary syntax";
}

TEST(PrologueText, IncludedJobGetsTheTokenRenamedAndItsPageEndsBlanked) {
    DriverJob job;
    job.fill(Fill{}).fill_rectangle(1, 1, 2, 2).mark_page().page_end();
    const std::string inner = job.finish();
    const std::string copied = included_copy(include_into_a_job("INNER.PS", inner), "INNER.PS");
    EXPECT_NE(copied.find("1 ZOK_INSUBC zokinit"), std::string::npos);
    EXPECT_EQ(copied.find("ZOK_INIDOC zokinit"), std::string::npos);
    EXPECT_EQ(copied.find("showpage"), std::string::npos);
    EXPECT_EQ(copied.find('\x04'), std::string::npos);
    EXPECT_EQ(copied.size(), inner.size());
}

}  // namespace
}  // namespace zok::raster
