// The driver's reports through the C interface: what a job skipped or lost
// reaches the embedder's callback after the call that skipped or lost it,
// with a severity and a message naming the DOS file; the job and the
// caller's arrays are the same with or without a callback; the callback may
// ask the read-only queries, a call of the entry from it is refused, and a
// destroy from it is deferred to the end of the delivering call.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/reports.h"
#include "driver/driver_handle.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_directory.h"
#include "zok/zok_driver.h"

namespace {

namespace fs = std::filesystem;

struct Heard {
    int severity;
    std::string message;
    int kind;
};

// The context: the heard reports, and the driver asked for each one's kind.
struct Listener {
    explicit Listener(ZokDriver* d) : driver(d) {}
    ZokDriver* driver;
    std::vector<Heard> heard;
};

void collect(void* context, int severity, const char* message) {
    Listener& l = *static_cast<Listener*>(context);
    l.heard.push_back({severity, message, zok_driver_report_kind(l.driver)});
}

// Drive C: holding the driver directory ZOKDRV, with the built prologue
// in it or without; drive D: (the current directory) is the same folder.
class Machine {
public:
    explicit Machine(bool with_prologue = true) {
        root_.dir("ZOKDRV");
        if (with_prologue)
            fs::copy_file(fs::path(ZOK_BINARY_DIR) / "bundle" / "ZOKDRV" / "PSTZOK.PRE", root_ / "ZOKDRV/PSTZOK.PRE");
        driver_ = zok_driver_create_host(root_.at("ZOKDRV").c_str());
    }
    ~Machine() { zok_driver_destroy(driver_); }

    ZokDriver* driver() const { return driver_; }
    const zok::test::TempDirectory& root() const { return root_; }

    // One call with the given words and points; returns the return value.
    int16_t call(int16_t opcode, const std::vector<int16_t>& ints = {}, const std::vector<int16_t>& pts = {},
                 int16_t sub = 0) {
        control.assign(ZOK_CONTROL_LENGTH, 0);
        int_in.assign(128, 0);
        pts_in.assign(256, 0);
        int_out.assign(45, 0);
        pts_out.assign(12, 0);
        std::copy(ints.begin(), ints.end(), int_in.begin());
        std::copy(pts.begin(), pts.end(), pts_in.begin());
        control[ZOK_CONTROL_OPCODE] = opcode;
        control[ZOK_CONTROL_POINTS_IN] = static_cast<int16_t>(pts.size() / 2);
        control[ZOK_CONTROL_WORDS_IN] = static_cast<int16_t>(ints.size());
        control[ZOK_CONTROL_SUB_FUNCTION] = sub;
        control[ZOK_CONTROL_HANDLE] = 1;
        const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
        return zok_entry(driver_, &params, mode, mode == 0 && !home.empty() ? home.data() : nullptr);
    }
    int16_t open(const std::string& job = "JOB.PS") {
        std::vector<int16_t> words = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0};
        for (char c : job) words.push_back(static_cast<uint8_t>(c));
        return call(ZOK_OP_OPEN_WORKSTATION, words);
    }
    void line() { call(ZOK_OP_POLYLINE, {}, {100, 100, 400, 300}); }
    // Escape 23: a bit image in the box of the two points, the file named from int_in[5].
    void bit_image(const std::string& name) {
        std::vector<int16_t> words = {0, 0, 0, 1, 1};
        for (char c : name) words.push_back(static_cast<uint8_t>(c));
        call(ZOK_OP_ESCAPE, words, {100, 100, 600, 600}, ZOK_ESCAPE_BIT_IMAGE);
    }
    // Escape 30: the file named from int_in[3] placed in the box.
    void include(const std::string& name) {
        std::vector<int16_t> words = {1, 0, 0};
        for (char c : name) words.push_back(static_cast<uint8_t>(c));
        call(ZOK_OP_ESCAPE, words, {100, 100, 600, 600}, ZOK_ESCAPE_INCLUDE_FILE);
    }
    void close() { call(ZOK_OP_CLOSE_WORKSTATION); }

    std::vector<int16_t> control, int_in, pts_in, int_out, pts_out;
    // The home directory descriptor given with mode 0 (C:\ZOKDRV; empty: none).
    std::vector<uint8_t> home = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};
    uint16_t mode = 0;

private:
    zok::test::TempDirectory root_{"zokreport"};
    zok::test::InDirectory in_root_{root_.path()};
    ZokDriver* driver_ = nullptr;
};

// What skipped inputs say, each case in a job of its own. An image file
// that is there but holds no image is refused; one that is not there is
// not opened, and the host's reason follows; the same for an included
// picture. Each report's kind is asked while it is delivered.
using zok::test::PrinterThatHangsUp;

TEST(DriverReports, SkippedInputsAreWarnedAboutWithTheirDosNameAndKind) {
    const struct {
        const char* what;
        void (*make)(Machine&);
        const char* message;
        int kind;
    } cases[] = {
        {"a missing bit image", [](Machine& m) { m.bit_image("NOPE.IMG"); },
         "bit image NOPE.IMG left out: the file could not be opened: No such file or directory",
         ZOK_REPORT_KIND_IMAGE_NOT_OPENED},
        {"a bit image with no image in it",
         [](Machine& m) {
             m.root().file("BAD.IMG", "this is no image header at all");
             m.bit_image("BAD.IMG");
         },
         "bit image BAD.IMG left out: its header cannot be read or describes no printable image",
         ZOK_REPORT_KIND_IMAGE_REFUSED},
        {"a bit image with bad alignment", [](Machine& m) {
             m.root().file("BAD.IMG", "x");
             std::vector<int16_t> words = {0, 0, 0, 7, 1, 'B', 'A', 'D', '.', 'I', 'M', 'G'};
             m.call(ZOK_OP_ESCAPE, words, {100, 100, 600, 600}, ZOK_ESCAPE_BIT_IMAGE);
         },
         "bit image BAD.IMG left out: its alignment values are outside 0 to 3", ZOK_REPORT_KIND_IMAGE_REFUSED},
        {"a missing included picture", [](Machine& m) { m.include("C:\\PICS\\GONE.EPS"); },
         "the picture C:\\PICS\\GONE.EPS is left out: it cannot be opened or read: No such file or directory",
         ZOK_REPORT_KIND_PICTURE_NOT_OPENED},
        {"an included file that is no PostScript",
         [](Machine& m) {
             m.root().file("NOTPS.EPS", std::string(2000, 'x'));
             m.include("NOTPS.EPS");
         },
         "the picture NOTPS.EPS is left out: it is not PostScript", ZOK_REPORT_KIND_PICTURE_PROBLEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        ASSERT_NE(m.driver(), nullptr) << zok_last_error();
        Listener l{m.driver()};
        zok_driver_set_report(m.driver(), collect, &l);
        ASSERT_EQ(m.open(), 1) << zok_last_error();
        m.line();
        EXPECT_TRUE(l.heard.empty()) << l.heard.front().message;
        c.make(m);
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_EQ(l.heard[0].severity, ZOK_REPORT_WARNING);
        EXPECT_EQ(l.heard[0].message.rfind(c.message, 0), 0u) << l.heard[0].message;
        EXPECT_EQ(l.heard[0].kind, c.kind);
        m.close();
        EXPECT_EQ(l.heard.size(), 1u) << l.heard.back().message;
        EXPECT_EQ(zok_driver_report_kind(m.driver()), -1) << "no kind outside the callback";
    }
}

// The home directory descriptor is judged at open workstation: a missing
// prologue, or a descriptor naming a directory without one, is reported
// then, once a job (the driver's own report when the setup is written is
// not repeated), and zok_last_error says the same.
TEST(DriverReports, AnUnusableHomeIsReportedAtOpenOnceAJob) {
    const struct {
        const char* what;
        bool with_prologue;
        std::vector<uint8_t> descriptor;
        const char* names;
    } cases[] = {
        {"no prologue in the driver's home", false, {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0},
         "no prologue PST*.PRE in the home directory C:\\ZOKDRV"},
        {"a descriptor naming another directory", true, {2, '\\', 'E', 'L', 'S', 'E', 0},
         "no prologue PST*.PRE in the home directory C:\\ELSE (the driver's home is C:\\ZOKDRV)"},
        {"no descriptor at all", true, {}, "no home directory descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(c.with_prologue);
        m.root().dir("ELSE");
        Listener l{m.driver()};
        zok_driver_set_report(m.driver(), collect, &l);
        for (int job = 1; job <= 2; ++job) {
            SCOPED_TRACE("job " + std::to_string(job));
            m.home = c.descriptor;
            ASSERT_EQ(m.open(), 1) << zok_last_error();
            ASSERT_EQ(l.heard.size(), static_cast<std::size_t>(job));
            const Heard& h = l.heard.back();
            EXPECT_EQ(h.severity, ZOK_REPORT_WARNING);
            EXPECT_EQ(h.kind, ZOK_REPORT_KIND_UNUSABLE_HOME);
            EXPECT_NE(h.message.find(c.names), std::string::npos) << h.message;
            EXPECT_NE(h.message.find("the job holds only the driver's error page"), std::string::npos) << h.message;
            EXPECT_NE(std::string(zok_last_error()).find(c.names), std::string::npos) << zok_last_error();
            m.line();
            m.close();
            EXPECT_EQ(l.heard.size(), static_cast<std::size_t>(job)) << l.heard.back().message;
        }
    }
}

// A caller that gives no descriptor at open (an emulated caller's mode 1)
// hears of the missing prologue from the driver when the setup is written.
TEST(DriverReports, AMissingPrologueIsReportedWhenTheSetupIsWrittenAfterAnOpenWithoutDescriptor) {
    Machine m(false);
    Listener l{m.driver()};
    zok_driver_set_report(m.driver(), collect, &l);
    m.mode = 1;
    ASSERT_EQ(m.open(), 1) << zok_last_error();
    EXPECT_TRUE(l.heard.empty());
    m.line();
    ASSERT_EQ(l.heard.size(), 1u);
    EXPECT_EQ(l.heard[0].severity, ZOK_REPORT_WARNING);
    EXPECT_EQ(l.heard[0].kind, ZOK_REPORT_KIND_NO_PROLOGUE);
    // Without a descriptor the driver knows no directory to name.
    EXPECT_EQ(l.heard[0].message, "no prologue pst*.pre in the driver directory: the job prints an error page unless "
                                  "the printer already holds the prologue");
    m.close();
    EXPECT_EQ(l.heard.size(), 1u);
}

// A downloadable font whose file is in neither form: once a job, however
// often its text is drawn.
TEST(DriverReports, AFontWithoutItsFileIsReportedOnceAJob) {
    Machine m;
    m.root().file("FONTS/DEMOFACE.PFI", "name(Demo-Face) face(77) file(DEMOFACE)\n");
    Listener l{m.driver()};
    zok_driver_set_report(m.driver(), collect, &l);
    for (int job = 1; job <= 2; ++job) {
        ASSERT_EQ(m.open(), 1) << zok_last_error();
        for (int i = 0; i < 3; ++i) {
            m.call(ZOK_OP_SET_TEXT_FONT, {77});
            m.call(ZOK_OP_TEXT, {'H', 'i'}, {100, 300});
        }
        m.close();
        ASSERT_EQ(l.heard.size(), static_cast<std::size_t>(job));
        EXPECT_EQ(l.heard.back().kind, ZOK_REPORT_KIND_FONT_FILE_MISSING);
        EXPECT_EQ(l.heard.back().message, "no font file DEMOFACE.PFB or .PFA in the font directory: the printer sets "
                                          "the text in a font of its own");
    }
}

// The job and every answer are the same whether anyone listens or not.
TEST(DriverReports, JobAndAnswersAreTheSameWithOrWithoutACallback) {
    std::string jobs[2];
    std::vector<int16_t> answers[2];
    for (int listening = 0; listening < 2; ++listening) {
        Machine m;
        Listener l{m.driver()};
        std::vector<Heard>& heard = l.heard;
        if (listening != 0) zok_driver_set_report(m.driver(), collect, &l);
        m.open();
        answers[listening] = m.int_out;
        m.line();
        m.bit_image("NOPE.IMG");
        answers[listening].insert(answers[listening].end(), m.control.begin(), m.control.end());
        m.include("GONE.EPS");
        m.close();
        jobs[listening] = m.root().read("JOB.PS");
        EXPECT_EQ(heard.size(), listening != 0 ? 2u : 0u);
    }
    EXPECT_FALSE(jobs[0].empty());
    EXPECT_TRUE(jobs[0] == jobs[1]);
    EXPECT_EQ(answers[0], answers[1]);
}

// A file that may not grow past 2048 bytes: the job is cut short, and its
// close reports how much of it reached the file.
TEST(DriverReports, AJobCutShortByAFullDiskIsAnErrorWithTheBytesThatReachedIt) {
    Machine m;
    Listener l{m.driver()};
    std::vector<Heard>& heard = l.heard;
    zok_driver_set_report(m.driver(), collect, &l);
    ASSERT_EQ(m.open("C:\\FULL.PS"), 1) << zok_last_error();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 200; ++i) m.line();
    m.close();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].severity, ZOK_REPORT_ERROR);
    // The job cut short is never given its name.
    EXPECT_FALSE(fs::exists(m.root() / "FULL.PS"));
    const std::string reached = "2048";
    EXPECT_EQ(heard[0].kind, ZOK_REPORT_KIND_OUTPUT_FAILED);
    // The host's reason, and what reached the file of what the driver offered.
    EXPECT_EQ(heard[0].message.rfind("output to the file C:\\FULL.PS lost: File too large (" + reached + " of ", 0), 0u)
        << heard[0].message;
    EXPECT_NE(heard[0].message.find(" bytes reached it)"), std::string::npos) << heard[0].message;
}

// The printer hangs up after the job's start: the embedder hears of the
// loss once, as an error with the host's target and reason, whether the
// port is given up in the middle of the job or when its output closes.
TEST(DriverReports, APortThatFailsIsOneErrorWithTheHostsTargetAndReason) {
    PrinterThatHangsUp printer(64 * 1024);
    ASSERT_NE(printer.port(), 0);
    const std::string target = "tcp:127.0.0.1:" + std::to_string(printer.port());
    Machine m;
    std::string why;
    ASSERT_TRUE(m.driver()->platform.ports().map_port("COM1", target, &why)) << why;
    zok_driver_set_port_timeout(m.driver(), 30000);
    Listener l{m.driver()};
    zok_driver_set_report(m.driver(), collect, &l);
    // To COM1: word 11 the serial port, word 12 its number.
    ASSERT_EQ(m.call(ZOK_OP_OPEN_WORKSTATION, {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 1, 0}), 1) << zok_last_error();
    for (int i = 0; i < 20000; ++i) m.call(ZOK_OP_POLYLINE, {}, {100, 100, 400, static_cast<int16_t>(300 + i % 2000)});
    m.close();
    ASSERT_EQ(l.heard.size(), 1u) << l.heard.back().message;
    EXPECT_EQ(l.heard[0].severity, ZOK_REPORT_ERROR);
    EXPECT_EQ(l.heard[0].kind, ZOK_REPORT_KIND_OUTPUT_FAILED);
    EXPECT_EQ(l.heard[0].message.rfind("output to COM1 (" + target + ") lost: ", 0), 0u) << l.heard[0].message;
    EXPECT_NE(l.heard[0].message.find(" bytes reached it)"), std::string::npos) << l.heard[0].message;
}

// From the callback: the queries answer, an entry call is refused cleanly.
struct Reentry {
    ZokDriver* driver = nullptr;
    unsigned refused_images = 0;
    int16_t entry_value = -1;
    std::string entry_error;
    int16_t far_value = -1;
    std::string far_error;
    ZokJobChannel channel{};
    int calls = 0;
};

void call_back_in(void* context, int, const char*) {
    Reentry& r = *static_cast<Reentry*>(context);
    ++r.calls;
    r.refused_images = zok_driver_refused_images(r.driver, nullptr);
    zok_driver_job_channel(r.driver, &r.channel);
    int16_t control[ZOK_CONTROL_LENGTH] = {ZOK_OP_POLYLINE};
    int16_t words[128] = {0}, out[45] = {0}, points[256] = {0}, points_out[12] = {0};
    const ZokParamBlock params{control, words, points, out, points_out};
    r.entry_value = zok_entry(r.driver, &params, 1, nullptr);
    r.entry_error = zok_last_error();
    // An emulated machine whose memory is all zeros: a call of opcode 0.
    const ZokMemory memory{nullptr, [](void*, uint32_t) -> uint8_t { return 0; }, [](void*, uint32_t, uint8_t) {}};
    r.far_value = zok_entry_far(r.driver, &memory, 0x1000, 0, 1, 0, 0);
    r.far_error = zok_last_error();
}

TEST(DriverReports, TheCallbackMayAskButAnEntryCallFromItIsRefused) {
    Machine m;
    m.root().file("BAD.IMG", "no image");
    Reentry r;
    r.driver = m.driver();
    zok_driver_set_report(m.driver(), call_back_in, &r);
    m.open();
    m.line();
    const std::string before = m.root().read("JOB.PS");
    m.bit_image("BAD.IMG");
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.refused_images, 1u);
    EXPECT_EQ(r.channel.kind, ZOK_CHANNEL_FILE);
    EXPECT_STREQ(r.channel.file_name, "JOB.PS");
    EXPECT_EQ(r.entry_value, 0);
    EXPECT_EQ(r.entry_error, "zok_entry: refused, called from the report callback");
    EXPECT_EQ(r.far_value, 0);
    EXPECT_EQ(r.far_error, "zok_entry_far: refused, called from the report callback");
    // The driver goes on as before.
    zok_driver_set_report(m.driver(), nullptr, nullptr);
    m.line();
    m.close();
    const std::string job = m.root().read("JOB.PS");
    EXPECT_GT(job.size(), before.size());
    EXPECT_NE(job.find("%%EOF"), std::string::npos);
}

// Destroy from the callback is deferred: the callback hears no more, the
// entry call returns its value, and the driver is gone afterwards (the
// sanitizer build sees a use after free or a leak if it is not).
struct Destroyer {
    ZokDriver* driver = nullptr;
    int calls = 0;
};

void destroy_from_callback(void* context, int, const char*) {
    Destroyer& d = *static_cast<Destroyer*>(context);
    ++d.calls;
    zok_driver_destroy(d.driver);
    zok_driver_destroy(d.driver);   // a second request while delivering changes nothing
}

// One call's reports beyond the queue's room are counted, and the count
// is the last thing the callback hears of that call.
TEST(DriverReports, ReportsBeyondTheQueueAreCountedAsDropped) {
    Machine m;
    Listener l{m.driver()};
    std::vector<Heard>& heard = l.heard;
    zok_driver_set_report(m.driver(), collect, &l);
    m.open();
    m.line();
    for (int i = 0; i < zok::kReportSlots; ++i) m.root().file("BAD" + std::to_string(i) + ".IMG", "no image");
    // Within one call: the reports of earlier refusals recorded straight
    // into the queue, then the call's own.
    for (int i = 0; i < zok::kReportSlots + 2; ++i) zok::report(m.driver()->area, zok::ReportKind::image_unnamed);
    m.bit_image("BAD0.IMG");
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(zok::kReportSlots) + 1);
    EXPECT_EQ(heard.back().severity, ZOK_REPORT_WARNING);
    EXPECT_EQ(heard.back().message, "3 more reports of this call dropped: the queue was full");
    EXPECT_EQ(heard.back().kind, ZOK_REPORT_KIND_DROPPED);
    // The next call starts with an empty queue.
    heard.clear();
    m.bit_image("BAD1.IMG");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message.rfind("bit image BAD1.IMG left out", 0), 0u);
}

TEST(DriverReports, DestroyFromTheCallbackWaitsForTheCallToReturn) {
    zok::test::TempDirectory root("zokreport");
    root.dir("ZOKDRV");
    zok::test::InDirectory in_root(root.path());
    ZokDriver* driver = zok_driver_create_host(root.at("ZOKDRV").c_str());
    ASSERT_NE(driver, nullptr);
    Destroyer d;
    d.driver = driver;
    zok_driver_set_report(driver, destroy_from_callback, &d);
    static const uint8_t home[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};
    int16_t control[ZOK_CONTROL_LENGTH] = {0};
    int16_t int_in[128] = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0, 'J', '.', 'P', 'S'};
    int16_t pts_in[256] = {0}, int_out[45] = {0}, pts_out[12] = {0};
    const ZokParamBlock params{control, int_in, pts_in, int_out, pts_out};
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_OPEN_WORKSTATION;
    control[ZOK_CONTROL_WORDS_IN] = 16;
    // Opened without a home directory descriptor (mode 1), so that the open
    // says nothing: the first call that sends to the page writes the setup
    // (no prologue: one report) and then misses its picture (a second one).
    ASSERT_EQ(zok_entry(driver, &params, 1, nullptr), 1);
    EXPECT_EQ(d.calls, 0);
    const int16_t include[] = {1, 0, 0, 'G', 'O', 'N', 'E', '.', 'E', 'P', 'S'};
    std::copy(std::begin(include), std::end(include), int_in);
    control[ZOK_CONTROL_OPCODE] = ZOK_OP_ESCAPE;
    control[ZOK_CONTROL_SUB_FUNCTION] = ZOK_ESCAPE_INCLUDE_FILE;
    control[ZOK_CONTROL_WORDS_IN] = static_cast<int16_t>(std::size(include));
    control[ZOK_CONTROL_POINTS_IN] = 2;
    pts_in[2] = 100;
    pts_in[3] = 100;
    zok_entry(driver, &params, 1, home);
    EXPECT_EQ(d.calls, 1);
    // The driver is gone with the job open: a job cut short takes no name,
    // and nothing of it is left.
    EXPECT_FALSE(fs::exists(root / "J.PS"));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ZOKDRV"});
}

}  // namespace
