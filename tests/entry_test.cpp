// The driver entry: copying and clamping the caller's arrays, the output
// counts, the page mark and the deferred document setup of the dispatch.
#include <gtest/gtest.h>

#include <string>

#include "driver/entry.h"
#include "driver/operations.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::CallResult;
using test::DriverFixture;
using test::Request;

// Five hundred words and 200 points are offered, more than the data area holds. Both counts must
// come down to 128 before the copy, since the copy's length follows from them.
TEST(Entry, CountsAboveTheCapacitiesAreClamped) {
    DriverFixture f;
    std::vector<Word> ints(500), pts(400);
    for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<Word>(i + 1);
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = static_cast<Word>(1000 + i);
    f.call_with_counts(Request::numbered(99), ints, 500, pts, 200);
    const Arrays& a = f.area().arrays;
    // control[1] counts points and control[3] counts single words, so the same limit of 128 means
    // 256 words of pts_in but only 128 of int_in.
    EXPECT_EQ(a.control[1], 128);
    EXPECT_EQ(a.control[3], 128);
    EXPECT_EQ(a.int_in[127], 128);
    // Word 255 is the second coordinate of the last point kept: 128 points * 2 words = 256, and
    // the source holds 1000 + 255 there.
    EXPECT_EQ(a.pts_in[255], 1255);
}

// The data area is not cleared between calls, so a handler may read only as many words as the
// counts cover. Anything beyond them can be left from an earlier call.
TEST(Entry, OnlyTheCountedWordsAreCopiedIn) {
    DriverFixture f;
    f.call_with_counts(Request::numbered(99), {1, 2, 3}, 3, {5, 6, 7, 8}, 2);
    f.call_with_counts(Request::numbered(99), {9}, 1, {}, 0);
    const Arrays& a = f.area().arrays;
    EXPECT_EQ(a.int_in[0], 9);
    EXPECT_EQ(a.int_in[1], 2);   // left from the earlier call
    EXPECT_EQ(a.pts_in[0], 5);   // a count of 0 copies nothing
}

// The open fills both output arrays first, so a count or return value that was not reset would
// show up in the calls that follow as 45 words, 12 words or 1.
TEST(Entry, CountsAndReturnValueStartAtZeroEveryCall) {
    DriverFixture f;
    const CallResult opened = f.open_to_file();
    EXPECT_EQ(opened.int_out.size(), 45u);
    EXPECT_EQ(opened.pts_out.size(), 12u);
    EXPECT_EQ(opened.return_value, 1);
    // The list mixes numbers that have no row in the operation table, a negative one among them,
    // with numbers such as 10, whose row has no handler. Either way the call must hand back
    // nothing.
    for (Word opcode : {131, 40, 99, 0, -5, 4, 10, 14}) {
        const CallResult r = f.call(Request::numbered(opcode));
        EXPECT_EQ(r.return_value, 0) << opcode;
        EXPECT_TRUE(r.int_out.empty()) << opcode;
        EXPECT_TRUE(r.pts_out.empty()) << opcode;
        EXPECT_EQ(r.handle, 1) << opcode;   // the caller's handle is untouched
    }
}

// The setup is held back after the open and written by the next call that is not a job setting,
// even one that selects no operation. It is written once: the second identical call adds nothing
// to the file.
TEST(Entry, OpcodesOutsideTheTableStillReleaseTheDocumentSetup) {
    DriverFixture f;
    f.open_to_file();
    const size_t start = f.mark();
    f.call(Request::numbered(131));
    const std::string setup = f.since(start);
    // rfind with position 0 matches only at the very start, so this checks that nothing precedes
    // the bounding box.
    EXPECT_EQ(setup.rfind("%%BoundingBox: ", 0), 0u);
    EXPECT_NE(setup.find("save mark\r\n%Begin page\r\nUserSoP\r\n"), std::string::npos);
    const size_t after = f.mark();
    f.call(Request::numbered(131));
    EXPECT_EQ(f.since(after), "");
}

// Job settings have to reach the driver before the document setup is written, so these calls must
// not release it. The polyline at the end shows that the setup was still waiting and comes out
// ahead of the drawing.
TEST(Entry, JobSettingCallsLeaveTheSetupPending) {
    DriverFixture f;
    f.open_to_file();
    const size_t start = f.mark();
    for (Escape e : {Escape::add_font, Escape::set_landscape, Escape::set_copies, Escape::set_init_option,
                     Escape::set_scale_choice})
        f.escape(e, {0, 0, 0, 0, 0, 0});
    f.call(Op::load_fonts);
    EXPECT_EQ(f.since(start), "");
    f.call(Op::polyline, {}, {100, 200, 400, 200});
    EXPECT_EQ(f.since(start).rfind("%%BoundingBox:", 0), 0u);
}

// A drawing call marks the page before its handler runs, so even a call
// that draws nothing (no points, no text, no file) makes the page one that
// close workstation prints and counts.
TEST(Entry, DrawingCallsMarkThePageBeforeTheyRun) {
    const struct {
        const char* what;
        Request request;
        bool marks;
    } cases[] = {{"polyline", Op::polyline, true},
                 {"polymarker", Op::polymarker, true},
                 {"text", Op::text, true},
                 {"fill area", Op::fill_area, true},
                 {"cell array", Op::cell_array, true},
                 {"primitive 0", Request::numbered(number(Op::gdp), 0), true},
                 {"fill rectangle", Op::fill_rectangle, false},
                 {"bit image", Escape::bit_image, true},
                 {"alpha text", Escape::alpha_text, true},
                 {"rotated bit image", Escape::rotated_bit_image, true},
                 {"page end", Escape::page_end, false},
                 {"include file", Escape::include_file, false},
                 {"character height", Op::set_character_height, false},
                 {"clear workstation", Op::clear_workstation, false}};
    // Each case gets a fixture of its own, because a page marked by one call would stay marked for
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.open_to_file();
        f.call(c.request);
        // Taken after the call and before the close, so that the text compared below is only what
        // the close itself writes.
        const size_t before_close = f.mark();
        f.close();
        const std::string end = f.sim.file_text("OUT.PS").substr(before_close);
        // Checks both directions: a marked page must begin the closing text with showpage, and an
        // unmarked one must not.
        EXPECT_EQ(end.rfind("showpage ", 0) == 0, c.marks) << end;
        EXPECT_NE(end.find(c.marks ? "%%Pages: 1 \r\n" : "%%Pages: 0 \r\n"), std::string::npos) << end;
    }
}

TEST(Entry, ModeZeroReplacesTheHomeDirectory) {
    DriverFixture f;
    const uint8_t other[] = {3, '\\', 'O', 'T', 'H', 'E', 'R', 0};
    // Opcode 99 selects no operation and all counts are 0, so the four short arrays behind the
    // block can share the same words.
    Word control[12] = {99, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    Word words[4] = {};
    ParamBlock params{control, words, words, words, words};
    driver_entry(f.area(), params, 0, other);
    EXPECT_EQ(f.area().home_directory, other);
    // With a mode word other than 0 the home argument is ignored. The null passed here must not
    // replace the directory already set.
    driver_entry(f.area(), params, 7, nullptr);
    EXPECT_EQ(f.area().home_directory, other);
}

// The home directory given with mode word 0 is where every later file
// lookup goes, until another mode-0 call replaces it: here the prologue that
// the document setup copies.
TEST(Entry, FileLookupsUseTheHomeDirectoryLastGiven) {
    DriverFixture f;
    f.sim.add_file("C:\\DRIVERS\\PSTZOK.PRE", "%from DRIVERS\n");
    f.sim.add_file("D:\\OTHER\\PSTZOK.PRE", "%from OTHER\n");
    // A home descriptor is a drive number followed by a NUL-terminated path. Drive 3 is D:,
    // counting from A: as 0, so this one names D:\OTHER.
    const uint8_t other[] = {3, '\\', 'O', 'T', 'H', 'E', 'R', 0};
    // Calls driver_entry directly, since the fixture's own calls pass their home directory with
    // mode 0 and would replace the one under test. The arrays have full capacity and keep their
    // contents from one run to the next.
    struct Call {
        std::vector<Word> control = std::vector<Word>(kControlWords, 0);
        std::vector<Word> ints = std::vector<Word>(kIntInWords, 0);
        std::vector<Word> points = std::vector<Word>(kPtsInWords, 0);
        std::vector<Word> int_out = std::vector<Word>(kIntOutWords, 0);
        std::vector<Word> pts_out = std::vector<Word>(kPtsOutWords, 0);
        Word run(DataArea& d, Word opcode, std::vector<Word> in, UWord mode, const uint8_t* home) {
            control[0] = opcode;
            control[3] = static_cast<Word>(in.size());
            control[6] = 1;
            // The copy has no bound of its own, so the input must not exceed kIntInWords.
            std::copy(in.begin(), in.end(), ints.begin());
            ParamBlock params{control.data(), ints.data(), points.data(), int_out.data(), pts_out.data()};
            return driver_entry(d, params, mode, home);
        }
    };
    const std::vector<Word> open = DriverFixture::open_arguments(0x0000, "OUT.PS");
    Call call;
    ASSERT_EQ(call.run(f.area(), 1, open, 0, other), 1);
    // This call releases the document setup, and only then is the prologue looked up. The
    // directory given at the open must therefore still hold here, although this call passes null.
    call.run(f.area(), 4, {}, 7, nullptr);   // another mode word keeps the directory
    call.run(f.area(), 2, {}, 7, nullptr);
    std::string job = f.sim.file_text("OUT.PS");
    EXPECT_NE(job.find("%from OTHER\n"), std::string::npos);
    EXPECT_EQ(job.find("%from DRIVERS"), std::string::npos);

    // The second open writes to OUT.PS again and replaces the first job, which is why the text
    // from D:\OTHER must be gone afterwards.
    ASSERT_EQ(f.call(Op::open_workstation, open).return_value, 1);   // the fixture gives C:\DRIVERS with mode 0
    f.close();
    job = f.sim.file_text("OUT.PS");
    EXPECT_NE(job.find("%from DRIVERS\n"), std::string::npos);
    EXPECT_EQ(job.find("%from OTHER"), std::string::npos);
}

// in_call is set by hand to stand for a call still in progress. The refused request is an open,
// which would otherwise leave clear traces: opcode 1 in the area's control words and an open
// channel.
TEST(Entry, ANestedCallIsRefusedAndTouchesNothing) {
    DriverFixture f;
    f.area().in_call = 1;
    Word control[12] = {1, 0, 0, 12, 0, 0, 1, 0, 0, 0, 0, 0};
    Word ints[128] = {};
    Word out[128] = {};
    ParamBlock params{control, ints, ints, out, out};
    EXPECT_EQ(driver_entry(f.area(), params, 0, nullptr), 0);
    EXPECT_EQ(f.area().arrays.control[0], 0);
    EXPECT_EQ(control[6], 1);
    EXPECT_EQ(f.area().channel.is_open, 0);
}

// What a call selects: numbers without an operation select nothing, an
// unknown primitive still marks the page, an unknown escape does nothing.
TEST(OperationTable, CallsSelectTheirRows) {
    // A null result means the number has no row at all. That differs from a row whose handler is
    // null, as for 10 and escape 22 below, so code using the result has to check for both.
    for (Word opcode : {Word{-1}, Word{0}, Word{14}, Word{40}, Word{99}, Word{131}})
        EXPECT_EQ(resolve_operation(opcode, 0), nullptr) << opcode;
    // The sub-number matters only for opcodes that are split further, such as 5 and 11. Here the 7
    // is ignored.
    EXPECT_STREQ(resolve_operation(114, 7)->name, "fill_rectangle");
    EXPECT_EQ(resolve_operation(10, 0)->handler, nullptr);
    EXPECT_STREQ(resolve_operation(5, 101)->name, "rotated_bit_image");
    EXPECT_STREQ(resolve_operation(11, 10)->name, "justified_text");
    EXPECT_TRUE(marks_page(11, 99));
    EXPECT_FALSE(marks_page(5, 99));
    EXPECT_EQ(resolve_operation(5, 22)->handler, nullptr);
    struct Case {
        Word opcode, sub;
        bool marks, job_setting, played;
    };
    // No row here both marks the page and is a job setting. Every row that does either is also
    // played from a recording, while escapes 19 and 30 are played without doing either.
    const Case cases[] = {
        {1, 0, false, false, false},  {2, 0, false, false, false},  {6, 0, true, false, true},
        {5, 19, false, false, true},  {5, 23, true, false, true},   {5, 26, false, true, true},
        {5, 30, false, false, true},  {5, 31, false, true, true},   {5, 32, false, false, false},
        {5, 101, true, false, true},  {5, 100, false, false, false}, {119, 0, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marks_page(c.opcode, c.sub), c.marks) << c.opcode << "." << c.sub;
        EXPECT_EQ(is_job_setting(c.opcode, c.sub), c.job_setting) << c.opcode << "." << c.sub;
        EXPECT_EQ(is_played_from_recording(c.opcode, c.sub), c.played) << c.opcode << "." << c.sub;
    }
}

}  // namespace
}  // namespace zok
