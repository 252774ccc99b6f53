// The driver's reports through the C interface: what a job skipped or lost
// reaches the embedder's callback after the call that skipped or lost it,
// with a severity and a message naming the DOS file; the job and the
// caller's arrays are the same with or without a callback; the callback may
// ask the read-only queries, a call of the entry from it is refused, and a
// destroy from it is deferred to the end of the delivering call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/reports.h"
#include "driver/driver_handle.h"
#include "tests/support/temp_directory.h"
#include "zok/zok_driver.h"

namespace {

namespace fs = std::filesystem;

struct Heard {
    int severity;
    std::string message;
};

void collect(void* context, int severity, const char* message) {
    static_cast<std::vector<Heard>*>(context)->push_back({severity, message});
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
        static const uint8_t home[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};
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
        return zok_entry(driver_, &params, 0, home);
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

private:
    zok::test::TempDirectory root_{"zokreport"};
    zok::test::InDirectory in_root_{root_.path()};
    ZokDriver* driver_ = nullptr;
};

// What skipped inputs say, each case in a job of its own. An image file
// that is there but holds no image is refused; one that is not there is
// not opened; the same for an included picture.
TEST(DriverReports, SkippedInputsAreWarnedAboutWithTheirDosName) {
    const struct {
        const char* what;
        void (*make)(Machine&);
        const char* message;
    } cases[] = {
        {"a missing bit image", [](Machine& m) { m.bit_image("NOPE.IMG"); },
         "bit image NOPE.IMG left out: the file could not be opened"},
        {"a bit image with no image in it",
         [](Machine& m) {
             m.root().file("BAD.IMG", "this is no image header at all");
             m.bit_image("BAD.IMG");
         },
         "bit image BAD.IMG left out: its header cannot be read or describes no printable image"},
        {"a bit image with bad alignment", [](Machine& m) {
             m.root().file("BAD.IMG", "x");
             std::vector<int16_t> words = {0, 0, 0, 7, 1, 'B', 'A', 'D', '.', 'I', 'M', 'G'};
             m.call(ZOK_OP_ESCAPE, words, {100, 100, 600, 600}, ZOK_ESCAPE_BIT_IMAGE);
         },
         "bit image BAD.IMG left out: its alignment values are outside 0 to 3"},
        {"a missing included picture", [](Machine& m) { m.include("C:\\PICS\\GONE.EPS"); },
         "the picture C:\\PICS\\GONE.EPS is left out: it cannot be opened or read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        ASSERT_NE(m.driver(), nullptr) << zok_last_error();
        std::vector<Heard> heard;
        zok_driver_set_report(m.driver(), collect, &heard);
        ASSERT_EQ(m.open(), 1) << zok_last_error();
        m.line();
        EXPECT_TRUE(heard.empty()) << heard.front().message;
        c.make(m);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].severity, ZOK_REPORT_WARNING);
        EXPECT_EQ(heard[0].message, c.message);
        m.close();
        EXPECT_EQ(heard.size(), 1u) << heard.back().message;
    }
}

TEST(DriverReports, AMissingPrologueIsReportedWhenTheSetupIsWritten) {
    Machine m(false);
    std::vector<Heard> heard;
    zok_driver_set_report(m.driver(), collect, &heard);
    ASSERT_EQ(m.open(), 1) << zok_last_error();
    EXPECT_TRUE(heard.empty());
    m.line();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].severity, ZOK_REPORT_WARNING);
    EXPECT_EQ(heard[0].message, "no prologue c:\\ZOKDRV\\pst*.pre in the driver directory: the job prints an error "
                                "page unless the printer already holds the prologue");
    m.close();
    EXPECT_EQ(heard.size(), 1u);
}

// The job and every answer are the same whether anyone listens or not.
TEST(DriverReports, JobAndAnswersAreTheSameWithOrWithoutACallback) {
    std::string jobs[2];
    std::vector<int16_t> answers[2];
    for (int listening = 0; listening < 2; ++listening) {
        Machine m;
        std::vector<Heard> heard;
        if (listening != 0) zok_driver_set_report(m.driver(), collect, &heard);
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
    std::vector<Heard> heard;
    zok_driver_set_report(m.driver(), collect, &heard);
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
    EXPECT_EQ(heard[0].message.rfind("output to C:\\FULL.PS failed: 2048 of ", 0), 0u) << heard[0].message;
    EXPECT_NE(heard[0].message.find(" bytes reached it"), std::string::npos) << heard[0].message;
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
    std::vector<Heard> heard;
    zok_driver_set_report(m.driver(), collect, &heard);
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
    ASSERT_EQ(zok_entry(driver, &params, 0, home), 1);
    // The first call that sends to the page writes the setup (no prologue:
    // one report) and then misses its picture (a second report).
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
