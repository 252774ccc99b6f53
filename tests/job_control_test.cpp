// A whole job: open workstation, the deferred document setup, pages, the
// job settings and close workstation, and the device inquiries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/driver_fixture.h"
#include "tests/support/prologue_check.h"

namespace zok {
namespace {

using test::CallResult;
using test::crlf;
using test::DriverFixture;

const std::string kOpening = "%!PS-Adobe-1.0\n%%Title: ZOK Document\n%%Creator: ZOK\n%%Pages: (atend)\n";
const std::string kPrologueCheck = test::kPrologueCheck;
const std::string kBaseFonts =
    "/fonts 13 array def /fpt 0 def\n"
    "/GCourier addfont\n/GCourier-Bold addfont\n/GCourier-Oblique addfont\n/GCourier-BoldOblique addfont\n"
    "/GHelvetica addfont\n/GHelvetica-Bold addfont\n/GHelvetica-Oblique addfont\n"
    "/GHelvetica-BoldOblique addfont\n"
    "/GTimes-Roman addfont\n/GTimes-Bold addfont\n/GTimes-Italic addfont\n/GTimes-BoldItalic addfont\n"
    "/Symbol addfont\n";
const std::string kFirstPage = "save mark\n%Begin page\nUserSoP\n";
// What alpha text sends first when its flow starts at the top of a page.
constexpr const char* kAlphaPageTop = "/ah 0 def /av ";

std::string letter_setup(const std::string& matrix_line = "1 2399 2400 3150 false matinit\n",
                         const std::string& init_line = "648 828 0 1 ZOK_INIDOC zokinit\n") {
    return "%%BoundingBox: 0 0 575 755 \n%%EndComments\n" + kPrologueCheck + init_line + matrix_line + kBaseFonts +
           kFirstPage;
}

// The device height the driver sends for a point at height y of the page:
// a line drawn there, read back from what it sent; -1 if it is not a line.
int sent_height_of(DriverFixture& f, Word y) {
    const size_t start = f.mark();
    f.call(Op::polyline, {}, {100, y, 400, y});
    const std::string line = f.since(start);
    int first = -1, last = -1;
    if (std::sscanf(line.c_str(), "0 setgray\r\n400 %d 1 100 %d path\r\n", &last, &first) != 2 || first != last)
        return -1;
    return first;
}

// Where a closed job went, as the printer side sees it: the port that took
// its bytes and was given back ("serial 0", "parallel 1"), or "nowhere".
std::string destination_of(const DriverFixture& f) {
    const bool serial = !f.sim.serial_sent.empty(), parallel = !f.sim.parallel_sent.empty();
    if (serial && parallel) return "both ports";
    if (!serial && !parallel) return f.sim.released_ports.empty() && f.sim.file_names().empty() ? "nowhere" : "elsewhere";
    if (f.sim.released_ports.size() != 1 || f.sim.released_ports[0].first != serial) return "a port not given back";
    return std::string(serial ? "serial " : "parallel ") + std::to_string(f.sim.released_ports[0].second);
}

TEST(Job, OpenAndCloseWritesTheWholeJob) {
    DriverFixture f;
    ASSERT_EQ(f.open_to_file().handle, 1);
    f.close();
    EXPECT_EQ(f.sim.file_text("OUT.PS"),
              crlf(kOpening + letter_setup() + "cleartomark restore end\n%%Trailer\n%%Pages: 0 \n%%EOF\n") + "\x04");
    EXPECT_EQ(f.sim.open_handle_count(), 0);
    EXPECT_EQ(f.sim.outstanding_allocations(), 0);
}

TEST(Job, ThePrologueFileIsCopiedAsItStands) {
    DriverFixture f;
    f.sim.add_file("C:\\DRIVERS\\pstzok.pre", "%prologue\n/zokdict 10 dict def\r\n");
    f.open_to_file();
    f.close();
    const std::string job = f.sim.file_text("OUT.PS");
    EXPECT_NE(job.find(crlf("%%EndComments\n") + "%prologue\n/zokdict 10 dict def\r\n" + crlf(kPrologueCheck)),
              std::string::npos);
}

TEST(Job, LandscapeTurnsThePageAndExchangesTheExtents) {
    DriverFixture f;
    f.open_to_file();
    f.escape(Escape::set_landscape, {1});
    const size_t start = f.mark();
    f.call(Op::update_workstation);
    EXPECT_EQ(f.since(start), crlf(letter_setup("1 2399 2400 3150 true matinit\n")));
    EXPECT_EQ(sent_height_of(f, 200), 2399 - 200);
    const CallResult inquiry = f.call(Op::extended_inquire, {0});
    EXPECT_EQ(inquiry.int_out[0], 3149);
    EXPECT_EQ(inquiry.int_out[1], 2399);
}

TEST(Job, TheLargestPageIsLimitedInTheInitialisationCallOnly) {
    DriverFixture f;
    f.open_to_file("OUT.PS", 55);
    const size_t start = f.mark();
    f.call(Op::update_workstation);
    const std::string setup = f.since(start);
    EXPECT_EQ(setup.rfind(crlf("%%BoundingBox: 0 0 1259 1691 \n"), 0), 0u);
    EXPECT_NE(setup.find(crlf("842 1764 0 1 ZOK_INIDOC zokinit\n")), std::string::npos);
}

TEST(Job, SettingsBeforeTheFirstDrawingCallReachTheSetup) {
    DriverFixture f;
    f.open_to_file();
    f.escape(Escape::set_copies, {3});
    f.escape(Escape::set_init_option, {7});
    f.escape(Escape::set_scale_choice, {55, 0});
    const size_t start = f.mark();
    f.call(Op::update_workstation);
    EXPECT_EQ(f.since(start), crlf(letter_setup("2.19 2399 2400 3150 false matinit\n",
                                                "648 828 7 3 ZOK_INIDOC zokinit\n")));
}

TEST(Job, SettingsAfterTheFirstDrawingCallOnlyChangeTheTrailer) {
    DriverFixture f;
    f.open_to_file();
    f.call(Op::update_workstation);
    const size_t start = f.mark();
    f.escape(Escape::set_landscape, {1});
    f.escape(Escape::set_init_option, {5});
    f.escape(Escape::set_scale_choice, {50, 0});
    f.escape(Escape::set_copies, {3});
    EXPECT_EQ(f.since(start), "");
    EXPECT_EQ(sent_height_of(f, 200), 3149 - 200);   // the page is not turned
    f.escape(Escape::page_end);   // the line above marked the page: one page ended
    f.call(Op::cell_array);
    f.call(Op::clear_workstation);
    f.call(Op::cell_array);
    f.close();
    // Two pages ended by page ends and the last one by close: 3 copies each.
    EXPECT_NE(f.output().find(crlf("%%Pages: 9 \n%%EOF\n")), std::string::npos);
}

TEST(Job, ScaleChoiceByEscape31) {
    const struct {
        std::vector<Word> ints;
        const char* scale;
    } cases[] = {{{50, 0}, "1.55 "}, {{55, 0}, "2.19 "}, {{51, 0}, "1 "}, {{50, 1}, "1 "}, {{55}, "2.19 "}};
    for (const auto& c : cases) {
        DriverFixture f;
        f.open_to_file();
        // A stale second word from an earlier call does not count.
        f.escape(Escape::set_init_option, {0, 9});
        f.escape(Escape::set_scale_choice, c.ints);
        const size_t start = f.mark();
        f.call(Op::update_workstation);
        EXPECT_NE(f.since(start).find(std::string(c.scale) + "2399 2400 3150 false matinit"), std::string::npos)
            << c.scale;
    }
}

// The copies asked for reach the initialisation call and multiply the
// trailer's count; zero or less ask for one.
TEST(Job, CopiesOfZeroOrLessMeanOne) {
    const struct {
        Word asked;
        const char* init_line;
        const char* pages;
    } cases[] = {{0, "648 828 0 1 ZOK_INIDOC zokinit\n", "%%Pages: 1 \n"},
                 {-4, "648 828 0 1 ZOK_INIDOC zokinit\n", "%%Pages: 1 \n"},
                 {2, "648 828 0 2 ZOK_INIDOC zokinit\n", "%%Pages: 2 \n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        DriverFixture f;
        f.open_to_file();
        f.escape(Escape::set_copies, {c.asked});
        f.call(Op::cell_array);   // releases the setup and marks the page
        f.close();
        const std::string job = f.sim.file_text("OUT.PS");
        EXPECT_NE(job.find(crlf(c.init_line)), std::string::npos);
        EXPECT_NE(job.find(crlf(c.pages)), std::string::npos);
    }
}

// A fill rectangle sends to the page without marking it: the pattern it
// defines is forgotten by a page end that ends no page and sends nothing, so
// the next fill defines it again.
TEST(Pages, APageEndOnAnEmptyPageSendsNothingButForgetsTheEmittedState) {
    DriverFixture f;
    f.open_and_start_page();
    f.call(Op::set_fill_interior_style, {2});
    f.call(Op::set_fill_style_index, {12});
    const std::vector<Word> corners = {100, 100, 400, 400};
    size_t start = f.mark();
    f.call(Op::fill_rectangle, {}, corners);
    const std::string defining = f.since(start);
    start = f.mark();
    f.call(Op::fill_rectangle, {}, corners);
    const std::string selecting = f.since(start);
    ASSERT_NE(defining, selecting);   // the first fill sent the definition
    start = f.mark();
    f.escape(Escape::page_end);
    EXPECT_EQ(f.since(start), "");
    start = f.mark();
    f.call(Op::fill_rectangle, {}, corners);
    EXPECT_EQ(f.since(start), defining);
    f.close();
    EXPECT_NE(f.sim.file_text("OUT.PS").find(crlf("%%Pages: 0 \n")), std::string::npos);
}

// The save level a page end restores forgets the gray a line selected and
// the text state: positioned text, sent in its short form while the gray it
// needs is in force, sets its gray itself again on the next page, after the
// whole text state.
TEST(Pages, TheGrayAndTextStateOfAPageAreSentAgainOnTheNext) {
    DriverFixture f;
    f.configure("margins(0 0 0 0)");
    f.open_and_start_page();
    size_t start = f.mark();
    f.primitive(Primitive::positioned_text, {'a'}, {100, 200});
    const std::string first_text = f.since(start);
    f.call(Op::polyline, {}, {100, 200, 400, 200});   // black: gray 0 in force
    start = f.mark();
    f.primitive(Primitive::positioned_text, {'a'}, {100, 200});
    EXPECT_EQ(f.since(start), crlf("(a)0 1 100 3099 fet\n"));
    f.escape(Escape::page_end);
    start = f.mark();
    f.primitive(Primitive::positioned_text, {'a'}, {100, 200});
    EXPECT_EQ(f.since(start), first_text);
    const std::string full_form = crlf("(a)0 1 100 3099 etext\n");
    ASSERT_GT(first_text.size(), full_form.size());   // the text state comes first
    EXPECT_EQ(first_text.substr(first_text.size() - full_form.size()), full_form);
}

TEST(Pages, AMarkedPageEndsWithShowpageAndANewSaveLevel) {
    DriverFixture f;
    const size_t start = f.open_and_start_page();
    f.call(Op::cell_array);
    f.escape(Escape::page_end);
    f.escape(Escape::page_end);
    EXPECT_EQ(f.since(start), crlf("%End page\nshowpage cleartomark restore gr\ngs save mark\n%Begin page\nUserSoP\n"));
    // Alpha text starts at the top of each page a page end begins.
    for (Word c : {'A', 'B'}) {
        const size_t next = f.mark();
        f.escape(Escape::alpha_text, {c});
        EXPECT_EQ(f.since(next).rfind(kAlphaPageTop, 0), 0u) << char(c);
        f.escape(Escape::page_end);
    }
    f.close();
    EXPECT_NE(f.sim.file_text("OUT.PS").find(crlf("%%Pages: 3 \n")), std::string::npos);
}

// The trailer's count is copies times the pages ended, the last page counted
// when close workstation ends it with its own showpage. Opcode 10 marks the
// page and draws nothing; escape 20 and opcode 3 end pages.
TEST(Pages, TheTrailerCountsCopiesTimesThePagesEnded) {
    const test::Request kMark = Op::cell_array, kEscape20 = Escape::page_end, kClear = Op::clear_workstation;
    const struct {
        const char* what;
        Word copies;
        std::vector<test::Request> steps;
        const char* pages;
    } cases[] = {
        {"nothing drawn", 1, {}, "0 "},
        {"two pages ended, the last one empty", 3, {kMark, kEscape20, kMark, kClear}, "6 "},
        {"two page ends in a row end one page", 1, {kMark, kEscape20, kEscape20, kClear}, "1 "},
        {"only the page close ends", 2, {kMark}, "2 "},
        {"three pages, the last ended by close", 4, {kMark, kClear, kMark, kEscape20, kMark}, "12 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture f;
        f.open_to_file();
        f.escape(Escape::set_copies, {c.copies});
        for (const test::Request& step : c.steps) f.call(step);
        f.close();
        const std::string tail = crlf(std::string("cleartomark restore end\n%%Trailer\n%%Pages: ") + c.pages +
                                      "\n%%EOF\n") + "\x04";
        const std::string job = f.sim.file_text("OUT.PS");
        ASSERT_GE(job.size(), tail.size());
        EXPECT_EQ(job.substr(job.size() - tail.size()), tail);
    }
}

TEST(Pages, CloseCountsTheLastPageItEnds) {
    DriverFixture f;
    f.open_and_start_page();
    f.call(Op::cell_array);
    const size_t start = f.mark();
    f.close();
    EXPECT_EQ(f.sim.file_text("OUT.PS").substr(start),
              crlf("showpage cleartomark restore end\n%%Trailer\n%%Pages: 1 \n%%EOF\n") + "\x04");
}

// A parallel printer that refused a byte for longer than the port's time-out
// loses the rest of what is drawn, but the failure ends with the job: the
// trailer is still sent to it, once it takes bytes again.
TEST(Pages, TheTrailerIsSentEvenAfterOutputFailed) {
    DriverFixture f;
    ASSERT_EQ(f.call(Op::open_workstation, DriverFixture::open_arguments(0x0002, std::string(1, '\0'))).handle, 1);
    f.call(Op::update_workstation);
    const size_t before = f.sim.parallel_sent.size();
    f.sim.clock_step_ms = 3600 * 1000;   // every wait outlasts the time-out
    f.sim.parallel_print_statuses = {0x08};
    f.call(Op::polyline, {}, {100, 200, 400, 200});
    ASSERT_EQ(f.sim.parallel_sent.size(), before);   // the line was lost
    f.close();
    const std::string job(f.sim.parallel_sent.begin(), f.sim.parallel_sent.end());
    const std::string tail = crlf("\n%%EOF\n") + "\x04";
    EXPECT_EQ(job.substr(job.size() - tail.size()), tail);
}

TEST(OpenWorkstation, DescribesTheDefaultLetterPage) {
    DriverFixture f;
    const CallResult r = f.call(Op::open_workstation, {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2});   // 11 words: configured channel
    EXPECT_EQ(r.handle, 1);
    EXPECT_EQ(r.return_value, 1);
    ASSERT_EQ(r.int_out.size(), 45u);
    EXPECT_EQ(r.int_out[0], 2399);
    EXPECT_EQ(r.int_out[1], 3149);
    const std::vector<Word> fixed = {1, 85, 85, 0, 7, 150, 6, 0, 9, 24, 12, 2, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                     3, 0, 3, 3, 3, 0, 3, 0, 3, 2, 0, 1, 1, 0, 2, 0, 0, 0, 0, -1};
    EXPECT_EQ(std::vector<Word>(r.int_out.begin() + 2, r.int_out.end()), fixed);
    EXPECT_EQ(r.pts_out, (std::vector<Word>{4, 4, 300, 300, 1, 0, 150, 0, 32, 32, 150, 150}));
    f.close();
    EXPECT_EQ(destination_of(f), "serial 0");
}

TEST(OpenWorkstation, PageSizeAndOutputFromWord11) {
    const struct {
        std::vector<Word> ints;
        Word largest_x, largest_y;
        const char* destination;
    } cases[] = {
        {DriverFixture::open_arguments(0x15FF), 2330, 3356, "serial 0"},
        {DriverFixture::open_arguments(0x3CFF), 2399, 3149, "serial 0"},
        {DriverFixture::open_arguments(0x0007), 2399, 3149, "serial 0"},
        {DriverFixture::open_arguments(0x0003), 2399, 3149, "nowhere"},
        {DriverFixture::open_arguments(0x0101, "\x02"), 1499, 2399, "serial 2"},
        {DriverFixture::open_arguments(0x3702, "\x01"), 5249, 7049, "parallel 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        DriverFixture f;
        const CallResult r = f.call(Op::open_workstation, c.ints);
        EXPECT_EQ(r.handle, 1);
        EXPECT_EQ(r.int_out[0], c.largest_x);
        EXPECT_EQ(r.int_out[1], c.largest_y);
        f.close();
        EXPECT_EQ(destination_of(f), c.destination);
    }
}

// The output selection byte of the configuration area chooses the channel of
// an open that keeps the configured one: with 11 words, or with the low byte
// of word 11 at 255 or at 4..254.
TEST(OpenWorkstation, TheConfigurationAreaChoosesTheChannel) {
    const struct {
        uint8_t selection;
        Word word11;   // 0: an open of 11 words
        DeviceKind kind;
        uint8_t port;
        Word handle;
    } cases[] = {
        {0, 0, DeviceKind::parallel, 0, 1},
        {2, 0, DeviceKind::parallel, 2, 1},
        {4, 0, DeviceKind::serial, 1, 1},
        {5, 0, DeviceKind::discard, 0, 1},
        {5, 0x00FF, DeviceKind::discard, 0, 1},
        {5, 0x0007, DeviceKind::discard, 0, 1},
        {1, 0x00C8, DeviceKind::parallel, 1, 1},
        {6, 0, DeviceKind::file, 0, 0},   // no name was ever given: the file cannot be created
        {7, 0, DeviceKind::file, 0, 0},
        {8, 0, DeviceKind::serial, 0, 1},     // above 7: the value the driver file stores
        {200, 0, DeviceKind::serial, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << int(c.selection) << " word 11 " << c.word11);
        DriverFixture f;
        f.area().configuration_area.bytes[4] = c.selection;
        std::vector<Word> ints = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2};
        if (c.word11 != 0) ints.push_back(c.word11);
        const CallResult r = f.call(Op::open_workstation, ints);
        EXPECT_EQ(r.handle, c.handle);
        EXPECT_EQ(r.return_value, c.handle);
        EXPECT_EQ(f.area().channel.kind, c.kind);
        EXPECT_EQ(f.area().channel.port_number, c.port);
        f.close();
        const std::string sent_serial(f.sim.serial_sent.begin(), f.sim.serial_sent.end());
        const std::string sent_parallel(f.sim.parallel_sent.begin(), f.sim.parallel_sent.end());
        const std::string job = c.kind == DeviceKind::serial ? sent_serial : sent_parallel;
        if (c.kind == DeviceKind::serial || c.kind == DeviceKind::parallel) {
            EXPECT_EQ(job.rfind("%!PS-Adobe-1.0\r\n", 0), 0u);
            EXPECT_EQ(job.substr(job.size() - 8), "%%EOF\r\n\x04");
        }
        if (c.kind != DeviceKind::serial) {
            EXPECT_EQ(sent_serial, "");
        }
        if (c.kind != DeviceKind::parallel) {
            EXPECT_EQ(sent_parallel, "");
        }
        EXPECT_TRUE(f.sim.file_names().empty());
        EXPECT_EQ(f.sim.open_handle_count(), 0);
        EXPECT_EQ(f.sim.outstanding_allocations(), 0);
    }
}

// A parallel printer out of paper at open workstation is put to the
// critical-error handler as the device "PRINTER": retry after paper is loaded
// lets the open succeed and the job reach the port; abort or fail fails it.
TEST(OpenWorkstation, AParallelPrinterOutOfPaperAtOpenIsPutToTheUser) {
    const struct {
        CriticalAnswer answer;
        Word handle;
    } cases[] = {{CriticalAnswer::retry, 1}, {CriticalAnswer::ignore, 1}, {CriticalAnswer::abort, 0},
                 {CriticalAnswer::fail, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        DriverFixture f;
        f.sim.parallel_statuses = {0x20 | SimPlatform::kParallelReady};   // out of paper, then ready
        f.sim.critical_answers = {c.answer};
        const CallResult r = f.call(Op::open_workstation, DriverFixture::open_arguments(0x0002, std::string(1, '\0')));
        ASSERT_EQ(f.sim.critical_calls.size(), 1u);
        EXPECT_EQ(f.sim.critical_calls[0].device_name, "PRINTER");
        EXPECT_EQ(r.handle, c.handle);
        EXPECT_EQ(r.return_value, c.handle);
        EXPECT_EQ(r.int_out.size(), c.handle != 0 ? 45u : 0u);
        f.close();
        const std::string job(f.sim.parallel_sent.begin(), f.sim.parallel_sent.end());
        if (c.handle != 0) {
            EXPECT_EQ(job.rfind(crlf(kOpening), 0), 0u);
            EXPECT_NE(job.find(crlf("%%EOF\n")), std::string::npos);
        } else {
            EXPECT_EQ(job, "");
        }
    }
}

// The file name stays from one workstation to the next, so an open that
// takes the file kind from the configuration area writes to the last name.
TEST(OpenWorkstation, TheConfiguredFileKindWritesToTheLastNameGiven) {
    DriverFixture f;
    f.open_to_file("FIRST.PS");
    f.close();
    f.area().configuration_area.bytes[4] = 6;
    const CallResult r = f.call(Op::open_workstation, {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2});
    EXPECT_EQ(r.handle, 1);
    f.call(Op::cell_array);
    f.close();
    const std::string job = f.sim.file_text("FIRST.PS");
    EXPECT_EQ(job.rfind("%!PS-Adobe-1.0", 0), 0u);
    EXPECT_NE(job.find(crlf("%%Pages: 1 \n%%EOF\n")), std::string::npos);
    EXPECT_EQ(f.sim.file_names().size(), 1u);
}

TEST(OpenWorkstation, CustomPageSizesThatFitSixteenBits) {
    const struct {
        Word width, height;
        Word largest_x, largest_y;
    } cases[] = {{850, 1100, 2549 - 150, 3299 - 150},   // the letter page, by its size
                 {10922, 100, 32765 - 150, 299 - 150},
                 {10923, 1100, 2399, 3149},   // too large: the default page
                 {0, 1100, 2399, 3149},
                 {850, -5, 2399, 3149}};
    for (const auto& c : cases) {
        DriverFixture f;
        std::vector<Word> ints = DriverFixture::open_arguments(static_cast<Word>(0xFF02), "\x01");
        ints.resize(103, 0);
        ints[101] = c.width;
        ints[102] = c.height;
        const CallResult r = f.call(Op::open_workstation, ints);
        ASSERT_EQ(r.int_out.size(), 45u);
        EXPECT_EQ(r.int_out[0], c.largest_x) << c.width;
        EXPECT_EQ(r.int_out[1], c.largest_y) << c.height;
        f.close();
        EXPECT_EQ(destination_of(f), "parallel 1");
    }
}

TEST(OpenWorkstation, AFileNameFromOneOpenDoesNotLeakIntoTheNext) {
    DriverFixture f;
    f.open_to_file("OUT.PS");
    f.close();
    f.open_to_file("X.PS");
    f.close();
    EXPECT_TRUE(f.sim.has_file("X.PS"));
    EXPECT_EQ(f.sim.file_text("X.PS").rfind("%!PS-Adobe-1.0", 0), 0u);
    // With exactly 12 words the earlier name stays.
    f.call(Op::open_workstation, DriverFixture::open_arguments(0x0000));
    f.call(Op::cell_array);
    f.close();
    EXPECT_NE(f.sim.file_text("X.PS").find(crlf("%%Pages: 1 \n")), std::string::npos);
    EXPECT_FALSE(f.sim.has_file(""));
    EXPECT_EQ(f.sim.file_names().size(), 2u);
}

TEST(OpenWorkstation, AFileThatCannotBeCreatedFailsTheOpen) {
    DriverFixture f;
    f.sim.fail_create = true;
    const CallResult r = f.open_to_file();
    EXPECT_EQ(r.handle, 0);
    EXPECT_EQ(r.return_value, 0);
    EXPECT_TRUE(r.int_out.empty());
    EXPECT_TRUE(r.pts_out.empty());
    EXPECT_EQ(f.sim.outstanding_allocations(), 0);
    // The next open starts from no counted failure.
    f.sim.fail_create = false;
    EXPECT_EQ(f.open_to_file().handle, 1);
}

TEST(OpenWorkstation, ASecondOpenEndsTheEarlierChannelFirst) {
    DriverFixture f;
    f.open_to_file("FIRST.PS");
    f.call(Op::update_workstation);
    f.open_to_file("SECOND.PS");
    EXPECT_EQ(f.sim.open_handle_count(), 1);
    EXPECT_EQ(f.sim.outstanding_allocations(), 1);
    EXPECT_NE(f.sim.file_text("FIRST.PS").find("UserSoP"), std::string::npos);   // flushed
    f.close();
    EXPECT_EQ(f.sim.open_handle_count(), 0);
    EXPECT_EQ(f.sim.outstanding_allocations(), 0);
}

TEST(OpenWorkstation, FirstAttributeValuesComeFromTheArgumentsOrDefaults) {
    DriverFixture f;
    f.call(Op::open_workstation, {0, 9, 5, 0, 7, 14, 3, 4, 24, 0, 0});
    const AttributeState& a = f.area().attributes;
    EXPECT_EQ(a.line_type, 1);
    EXPECT_EQ(a.line_color, 1);
    EXPECT_EQ(a.marker_type, 3);
    EXPECT_EQ(a.marker_color, 1);
    EXPECT_EQ(a.text_font, 14);
    EXPECT_EQ(a.text_color, 1);
    EXPECT_EQ(a.fill_interior, 4);
    EXPECT_EQ(a.fill_style, 24);
    EXPECT_EQ(a.fill_color, 0);
    EXPECT_EQ(a.line_width, 1);
    EXPECT_EQ(a.marker_height, 32);
    EXPECT_EQ(a.text_size_x, 12);
    EXPECT_EQ(a.writing_mode, 1);
    EXPECT_EQ(a.fill_perimeter, 1);
    DriverFixture g;
    g.call(Op::open_workstation, {0, 7, 0, 6, 0, 20, 0, 0, 1, 1, 0});
    EXPECT_EQ(g.area().attributes.text_font, 2);   // no such face among the first nine fonts
    EXPECT_EQ(g.area().attributes.line_type, 7);
    EXPECT_EQ(g.area().attributes.line_color, 0);
}

TEST(Inquiries, ExtendedInquireReportsClipping) {
    DriverFixture f;
    f.open_to_file();
    CallResult r = f.call(Op::extended_inquire, {1});
    ASSERT_EQ(r.int_out.size(), 45u);
    EXPECT_EQ(r.return_value, 1);
    EXPECT_EQ(r.int_out[2], 15);
    EXPECT_EQ(r.int_out[15], 128);
    EXPECT_EQ(r.int_out[19], 0);
    EXPECT_EQ(r.int_out[21], 8467);
    EXPECT_EQ(r.pts_out, (std::vector<Word>{99, 99, 99, 99, 0, 0, 0, 0, 0, 0, 0, 0}));
    f.call(Op::set_clipping_rectangle, {1}, {100, 100, 2000, 3000});
    EXPECT_EQ(f.call(Op::extended_inquire, {1}).int_out[19], 1);
    f.call(Op::set_clipping_rectangle, {0}, {100, 100, 2000, 3000});
    EXPECT_EQ(f.call(Op::extended_inquire, {1}).int_out[19], 0);
}

// The descriptions are the driver's own from the moment it is loaded:
// extended inquire answers with them before any open workstation, words 0
// and 1 of the device description as they are at load (0) and word 19 of the
// extended one the clipping flag.
TEST(Inquiries, ExtendedInquireAnswersBeforeTheFirstOpen) {
    DriverFixture fresh;
    CallResult r = fresh.call(Op::extended_inquire, {0});
    ASSERT_EQ(r.int_out.size(), 45u);
    EXPECT_EQ(r.return_value, 1);
    EXPECT_EQ(r.int_out[0], 0);
    EXPECT_EQ(r.int_out[1], 0);
    DriverFixture opened;
    const CallResult description = opened.open_to_file();
    for (int k = 2; k < 45; ++k) EXPECT_EQ(r.int_out[k], description.int_out[k]) << "word " << k;
    EXPECT_EQ(r.pts_out, description.pts_out);
    EXPECT_EQ(r.int_out[12], 12);   // the hatch styles
    r = fresh.call(Op::extended_inquire, {1});
    EXPECT_EQ(r.int_out, opened.call(Op::extended_inquire, {1}).int_out);
    EXPECT_EQ(r.int_out[19], 0);
    fresh.area().clip.clip_on = 1;
    EXPECT_EQ(fresh.call(Op::extended_inquire, {1}).int_out[19], 1);
}

TEST(Inquiries, FaceNamesByIndexFromOne) {
    DriverFixture f;
    f.open_to_file();
    CallResult r = f.call(Op::inquire_face_name, {1});
    EXPECT_EQ(r.int_out, (std::vector<Word>{1, 'C', 'o', 'u', 'r', 'i', 'e', 'r'}));
    r = f.call(Op::inquire_face_name, {13});
    EXPECT_EQ(r.int_out, (std::vector<Word>{128, 'S', 'y', 'm', 'b', 'o', 'l'}));
    for (Word k : {0, -1, 14}) {
        r = f.call(Op::inquire_face_name, {k});
        EXPECT_EQ(r.int_out, (std::vector<Word>{0})) << k;
    }
}

// A face name is reported a character a word with a 0 word behind it inside
// int_out; names longer than 43 characters are cut to 43 so that the 0 word
// stays inside the 45 words.
TEST(Inquiries, LongFaceNamesAreCutToFitIntOut) {
    for (size_t length : {42u, 43u, 44u, 45u, 60u}) {
        SCOPED_TRACE(length);
        DriverFixture f;
        std::string name;
        for (size_t i = 0; i < length; ++i) name += static_cast<char>('A' + i % 26);
        f.sim.add_file("C:\\FONTS\\LONG.PFI", "name(" + name + ") face(77)");
        f.open_to_file();
        ASSERT_EQ(f.area().fonts.font_count, 14);
        const size_t reported = length < 43u ? length : 43u;
        std::vector<Word> expected = {77};
        for (size_t i = 0; i < reported; ++i) expected.push_back(static_cast<Word>(name[i]));
        EXPECT_EQ(f.call(Op::inquire_face_name, {14}).int_out, expected);
        EXPECT_EQ(f.area().arrays.int_out[1 + reported], 0);
    }
}

TEST(Inquiries, LoadFontsReportsNoFurtherFonts) {
    DriverFixture f;
    f.open_to_file();
    const size_t start = f.mark();
    const CallResult r = f.call(Op::load_fonts);
    EXPECT_EQ(r.int_out, (std::vector<Word>{0}));
    // A job setting: the document setup waits for the first drawing call.
    EXPECT_EQ(f.since(start), "");
    f.call(Op::update_workstation);
    EXPECT_EQ(f.since(start).rfind(crlf("%%BoundingBox: ")), 0u);
}

}  // namespace
}  // namespace zok

namespace zok {
namespace {

TEST(FailedOpen, CloseAfterAFailedOpenSendsNothingAnywhere) {
    // A parallel printer that stays out of paper, and a user who gives up.
    test::DriverFixture f;
    f.sim.parallel_statuses = std::deque<uint8_t>(4, 0x20);
    f.sim.critical_answers = {CriticalAnswer::abort};
    const test::CallResult r = f.call(Op::open_workstation, test::DriverFixture::open_arguments(0x0002, "\x00"));
    EXPECT_EQ(r.handle, 0);
    f.call(Op::polyline, {}, {1, 2, 3, 4});
    f.close();
    EXPECT_TRUE(f.sim.parallel_sent.empty());   // no trailer to a printer that never opened
    EXPECT_EQ(f.sim.released_ports.size(), 1u);
}

// A failed open leaves no job, so it leaves the alpha-text state as it was:
// the pending reset of the flow (cleared here by a job's alpha text) is set
// again by the next open that succeeds.
TEST(FailedOpen, LeavesThePendingAlphaResetAsItWas) {
    test::DriverFixture f;
    f.open_to_file();
    f.escape(Escape::alpha_text, {'A'});
    size_t start = f.mark();
    f.escape(Escape::alpha_text, {'B'});
    ASSERT_EQ(f.since(start).find(kAlphaPageTop), std::string::npos);   // the flow goes on
    f.sim.fail_create = true;
    EXPECT_EQ(f.open_to_file().handle, 0);
    f.sim.fail_create = false;
    f.open_to_file("NEXT.PS");
    f.call(Op::update_workstation);
    start = f.output("NEXT.PS").size();
    f.escape(Escape::alpha_text, {'C'});
    EXPECT_EQ(f.output("NEXT.PS").substr(start).rfind(kAlphaPageTop, 0), 0u);   // a new job's flow starts at the top
}

}  // namespace
}  // namespace zok
