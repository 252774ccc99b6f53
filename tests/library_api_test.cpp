// The library's C interface beyond the entry: why a call failed, per
// thread, with the host's own reason for a failed open workstation, and the
// version the library reports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/host_access.h"
#include "tests/support/temp_directory.h"
#include "tests/support/loopback.h"
#include "zok/zok_driver.h"

namespace {

namespace fs = std::filesystem;

// C: with the driver directory ZOKDRV in it, which holds a prologue.
class DriveC {
public:
    // The directory has to exist before the stream opens, since an ofstream makes no directories
    // and would quietly write nothing. The stream is a temporary that closes at the end of its
    // statement, so the prologue is complete before a test creates a driver. The home path goes
    // into the text so that a test can tell from a job which directory's prologue was used.
    DriveC() {
        fs::create_directory(home());
        std::ofstream(home() / "PSTZOK.PRE") << "%% the prologue of " << home().string() << "\n";
    }
    fs::path root() const { return root_.path(); }
    fs::path home() const { return root_ / "ZOKDRV"; }

private:
    zok::test::TempDirectory root_{"zokapi"};
};

// A failure on this thread that every test starts from, so that a test
// sees its own call's reason and not one left by another test.
void start_from_a_known_error() {
    // Any failing call would do; a null driver needs no set-up. The ASSERT ends only this helper
    // when it fails, so the calling test carries on, already marked as failed.
    zok_entry(nullptr, nullptr, 0, nullptr);
    ASSERT_STREQ(zok_last_error(), "zok_entry: no driver");
}

// The vectors own the arrays that a ZokParamBlock merely points into, so a Call has to outlive the
// entry call it is used for. Everything starts at zero, and a caller fills in just the words its
// operation needs.
struct Call {
    std::vector<int16_t> control = std::vector<int16_t>(12, 0);
    std::vector<int16_t> int_in = std::vector<int16_t>(128, 0);
    std::vector<int16_t> pts_in = std::vector<int16_t>(256, 0);
    std::vector<int16_t> int_out = std::vector<int16_t>(45, 0);
    std::vector<int16_t> pts_out = std::vector<int16_t>(12, 0);
};

// Open workstation with output selection `selection` (0 file, 1 serial
// port) and the file name or, for a port, its number in int_in[12].
const uint8_t kHomeDescriptor[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};

// Returns the entry's own result, which the tests expect to be 1 for an opened workstation and 0
// for a failed one. The workstation stays open on the driver; close_workstation ends it.
int16_t open_workstation(ZokDriver* driver, int16_t selection, const std::string& name, int16_t port = 0,
                         const uint8_t* home = kHomeDescriptor) {
    Call c;
    const int16_t args[12] = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, selection};
    std::copy(std::begin(args), std::end(args), c.int_in.begin());
    // Counts the words filled so far. The name starts right after the twelve fixed words:
    // C:\JOB.PS has 9 characters, fills int_in[12] to int_in[20] and makes the count 21. As int_in
    // holds 128 words, a name may have at most 116 characters.
    int16_t words = 12;
    if (selection == 0) {
        // Going through uint8_t keeps a character above 127 positive in its word, where a signed
        // char would be extended to a negative number.
        for (char ch : name) c.int_in[words++] = static_cast<uint8_t>(ch);
    } else {
        c.int_in[words++] = port;
    }
    // control[0] picks the operation (1 opens here, 2 closes below) and control[3] tells how many
    // words of int_in count.
    c.control[0] = 1;
    c.control[3] = words;
    c.control[6] = 1;
    const ZokParamBlock params{c.control.data(), c.int_in.data(), c.pts_in.data(), c.int_out.data(), c.pts_out.data()};
    return zok_entry(driver, &params, 0, home);
}

void close_workstation(ZokDriver* driver) {
    Call c;
    c.control[0] = 2;
    const ZokParamBlock params{c.control.data(), c.int_in.data(), c.pts_in.data(), c.int_out.data(), c.pts_out.data()};
    zok_entry(driver, &params, 0, kHomeDescriptor);
}

// A file that cannot be opened gives an empty string, so a search in the result fails as an
// ordinary expectation.
std::string file_text(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets ZOK_DRIVER_DIR for one scope, and gives back what it was.
class DriverDirVariable {
public:
    explicit DriverDirVariable(const std::string& value) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer hold it once the variable is changed.
        if (const char* was = std::getenv("ZOK_DRIVER_DIR")) was_ = was;
        ::setenv("ZOK_DRIVER_DIR", value.c_str(), 1);
    }
    ~DriverDirVariable() {
        // An empty was_ stands for no earlier value, so the variable is removed and later lookups
        // find it unset.
        if (was_.empty()) {
            ::unsetenv("ZOK_DRIVER_DIR");
        } else {
            ::setenv("ZOK_DRIVER_DIR", was_.c_str(), 1);
        }
    }
    // Not copyable, since each copy would put the old value back at its own end of scope, possibly
    // while another still needs the variable set.
    DriverDirVariable(const DriverDirVariable&) = delete;
    DriverDirVariable& operator=(const DriverDirVariable&) = delete;

private:
    std::string was_;
};

// A loopback port that nobody listens on: bound, then let go.
int closed_loopback_port() { return zok::test::unused_loopback_port(); }

TEST(LibraryErrors, ACreateThatFailsSaysWhy) {
    DriveC c;
    std::ofstream(c.root() / "PLAIN") << "not a directory";
    const struct {
        std::string home;
        std::string reason;
    } cases[] = {
        {(c.root() / "MISSING").string(), "cannot use " + (c.root() / "MISSING").string() +
                                              " as home directory: not a directory"},
        {(c.root() / "PLAIN").string(), "cannot use " + (c.root() / "PLAIN").string() +
                                            " as home directory: not a directory"},
        {"/", "cannot use / as home directory: it has no parent directory"},
    };
    // A missing directory and a plain file get the same wording, while the root is refused for
    // another reason: C: is the parent of the home directory, and the root has none.
    for (const auto& t : cases) {
        start_from_a_known_error();
        EXPECT_EQ(zok_driver_create_host(t.home.c_str()), nullptr) << t.home;
        EXPECT_EQ(zok_last_error(), t.reason);
    }
}

TEST(DriverDirectorySearch, ZokDriverDirIsTheHomeOfACreateWithoutOne) {
    DriveC c;
    // Has to be in place before the driver is created and stays until the test ends. With a null
    // home the create call has nothing but this variable to go by.
    const DriverDirVariable named(c.home().string());
    ZokDriver* driver = zok_driver_create_host(nullptr);
    ASSERT_NE(driver, nullptr) << zok_last_error();
    ASSERT_EQ(open_workstation(driver, 0, "C:\\JOB.PS"), 1);
    close_workstation(driver);
    zok_driver_destroy(driver);
    // The job was named C:\JOB.PS and is found beside ZOKDRV, which shows that C: is the parent of
    // the directory named. The prologue line carries that directory's path, so finding it proves
    // whose prologue went into the job. The file is read after close and destroy, when the job is
    // finished.
    EXPECT_NE(file_text(c.root() / "JOB.PS").find("%% the prologue of " + c.home().string()), std::string::npos);
}

TEST(DriverDirectorySearch, AZokDriverDirThatIsNoDirectoryIsTheOnlyPlaceNamed) {
    DriveC c;
    std::ofstream(c.root() / "PLAIN") << "not a directory";
    for (const fs::path& named : {c.root() / "MISSING", c.root() / "PLAIN"}) {
        // Lives for one pass of the loop, so the earlier value is back before the next path is
        // tried. A wrong value is an error of its own: the search does not move on to another
        // place, as it does when the variable is unset.
        const DriverDirVariable variable(named.string());
        start_from_a_known_error();
        EXPECT_EQ(zok_driver_create_host(nullptr), nullptr);
        EXPECT_EQ(zok_last_error(), "ZOK_DRIVER_DIR names no directory: " + named.string());
    }
}

TEST(DriverDirectorySearch, ProgramsOfTheBuildTreeFindTheBuildsDriverDirectory) {
    // This test program is linked in the build tree, which lays down its
    // driver directory beside it (bundle/ZOKDRV), with the prologue.
    ::unsetenv("ZOK_DRIVER_DIR");
    ZokDriver* driver = zok_driver_create_host(nullptr);
    ASSERT_NE(driver, nullptr) << zok_last_error();
    zok_driver_destroy(driver);
}

TEST(LibraryErrors, AnOpenWithoutAUsableHomeDescriptorSaysWhyTheJobHoldsOnlyTheErrorPage) {
    DriveC c;
    fs::create_directory(c.root() / "OTHER");
    // A descriptor is a drive number, the path's bytes and a closing zero. This one shows up in
    // the expected reason as C:\OTHER, so 2 stands for C:. The directory exists but has no
    // prologue in it, which is the case wanted here.
    const uint8_t other[] = {2, '\\', 'O', 'T', 'H', 'E', 'R', 0};
    const uint8_t lower_case[] = {2, '\\', 'z', 'o', 'k', 'd', 'r', 'v', 0};
    const struct {
        const uint8_t* descriptor;
        std::string reason;   // empty: the known error stays
    } cases[] = {
        {nullptr, "open workstation: no home directory descriptor; the job holds only the driver's error page"},
        {other, "open workstation: no prologue PST*.PRE in the home directory C:\\OTHER (the driver's home is "
                "C:\\ZOKDRV); the job holds only the driver's error page"},
        {lower_case, ""},
        {kHomeDescriptor, ""},
    };
    // The open returns 1 in every row, even when the job gets nothing but the error page, so the
    // last error is the one sign of trouble checked here. The lower case descriptor counts as the
    // driver's home and must leave the known error in place.
    for (const auto& t : cases) {
        ZokDriver* driver = zok_driver_create_host(c.home().c_str());
        ASSERT_NE(driver, nullptr) << zok_last_error();
        start_from_a_known_error();
        EXPECT_EQ(open_workstation(driver, 0, "C:\\JOB.PS", 0, t.descriptor), 1);
        EXPECT_EQ(zok_last_error(), t.reason.empty() ? std::string("zok_entry: no driver") : t.reason);
        close_workstation(driver);
        zok_driver_destroy(driver);
    }
}

TEST(LibraryErrors, AFailedOpenWorkstationSaysWhatTheHostSaid) {
    DriveC c;
    fs::create_directory(c.root() / "ADIR");
    const int refused = closed_loopback_port();
    const struct {
        int16_t selection;
        std::string name;     // a file, or a port's target
        // A pattern, because the temporary directory's path differs between runs and is matched by
        // .* in the serial port row. Dots and backslashes that are meant literally are escaped.
        std::string reason;   // a regular expression
    } cases[] = {
        {0, "C:\\NODIR\\JOB.PS", R"(cannot create C:\\NODIR\\JOB\.PS: No such file or directory)"},
        {0, "C:\\ADIR", R"(cannot create C:\\ADIR: Is a directory)"},
        {0, "Q:\\JOB.PS", R"(cannot create Q:\\JOB\.PS: drive Q: is not mapped)"},
        {1, (c.root() / "NODIR" / "ttyS9").string(), R"(cannot open .*/NODIR/ttyS9 for COM1: No such file or directory)"},
        {1, "tcp:127.0.0.1:" + std::to_string(refused),
         "cannot connect to tcp:127\\.0\\.0\\.1:" + std::to_string(refused) + ": Connection refused"},
    };
    for (const auto& t : cases) {
        ZokDriver* driver = zok_driver_create_host(c.home().c_str());
        ASSERT_NE(driver, nullptr) << zok_last_error();
        // The mapping has to be there before the open, which looks up COM1 at that point. Port
        // number 0 in int_in[12] is COM1, as the expected reason for ttyS9 shows.
        if (t.selection == 1) zok::host::host_platform(*driver).ports().map_port("COM1", t.name);
        start_from_a_known_error();
        EXPECT_EQ(open_workstation(driver, t.selection, t.selection == 0 ? t.name : "", 0), 0) << t.name;
        const std::string text = zok_last_error();
        // regex_match wants the whole text to fit, so anything added before or after the host's
        // reason fails the test.
        EXPECT_TRUE(std::regex_match(text, std::regex("open workstation failed: " + t.reason))) << text;
        zok_driver_destroy(driver);
    }
}

TEST(LibraryErrors, ASucceedingCallLeavesTheLastErrorAndTheNextFailureReplacesIt) {
    DriveC c;
    ZokDriver* driver = zok_driver_create_host(c.home().c_str());
    ASSERT_NE(driver, nullptr);
    start_from_a_known_error();
    EXPECT_EQ(open_workstation(driver, 0, "C:\\JOB.PS"), 1);
    EXPECT_STREQ(zok_last_error(), "zok_entry: no driver");
    // The failure comes from a different function than the one that set the known error, which
    // shows that the reason is shared by the library's calls on this thread.
    EXPECT_EQ(zok_driver_configuration_area(nullptr), nullptr);
    EXPECT_STREQ(zok_last_error(), "zok_driver_configuration_area: no driver");
    // A second open that fails reports its own file, not a reason left over.
    EXPECT_EQ(open_workstation(driver, 0, "C:\\NODIR\\X.PS"), 0);
    EXPECT_STREQ(zok_last_error(), "open workstation failed: cannot create C:\\NODIR\\X.PS: No such file or directory");
    zok_driver_destroy(driver);
}

TEST(LibraryErrors, CallsWithoutWhatTheyNeedSayWhatIsMissing) {
    DriveC c;
    ZokDriver* driver = zok_driver_create_host(c.home().c_str());
    ASSERT_NE(driver, nullptr);
    int16_t control[12] = {};
    const ZokParamBlock no_control{nullptr, nullptr, nullptr, nullptr, nullptr};
    const ZokMemory no_accessors{nullptr, nullptr, nullptr};
    ZokJobChannel channel{};
    const struct {
        // Wrapping the calls in std::function lets functions with different parameters share one
        // table. The lambdas capture by reference, so the driver, the channel and the blocks above
        // must outlive the loop.
        std::function<int()> call;
        const char* reason;
    } cases[] = {
        {[&] { return zok_entry(driver, nullptr, 0, nullptr); }, "zok_entry: no ParamBlock or no control array"},
        {[&] { return zok_entry(driver, &no_control, 0, nullptr); }, "zok_entry: no ParamBlock or no control array"},
        {[&] { return zok_entry_far(nullptr, &no_accessors, 0, 0, 0, 0, 0); }, "zok_entry_far: no driver"},
        {[&] { return zok_entry_far(driver, &no_accessors, 0, 0, 0, 0, 0); }, "zok_entry_far: no memory accessors"},
        {[&] { return zok_entry_far(driver, nullptr, 0, 0, 0, 0, 0); }, "zok_entry_far: no memory accessors"},
        {[&] { return zok_driver_job_channel(nullptr, &channel); }, "zok_driver_job_channel: no driver"},
        {[&] { return zok_driver_job_channel(driver, nullptr); }, "zok_driver_job_channel: no channel"},
    };
    // The row with a null driver and empty accessors must report the driver, which fixes the order
    // of the checks in zok_entry_far: driver first, accessors second.
    for (const auto& t : cases) {
        start_from_a_known_error();
        EXPECT_EQ(t.call(), 0) << t.reason;
        EXPECT_STREQ(zok_last_error(), t.reason);
    }
    // A call with its arrays goes through and leaves the reason alone.
    control[0] = 4;   // update workstation
    const ZokParamBlock with_control{control, nullptr, nullptr, nullptr, nullptr};
    // Returns 0 like the failures above, so the result alone cannot tell them apart; the unchanged
    // reason does. It is still that of the last row, cases[6]. Null arrays are accepted here,
    // where the counts in control are all zero.
    EXPECT_EQ(zok_entry(driver, &with_control, 1, nullptr), 0);
    EXPECT_STREQ(zok_last_error(), cases[6].reason);
    zok_driver_destroy(driver);
}

TEST(LibraryErrors, EachThreadHasItsOwnLastError) {
    DriveC c;
    const std::string missing = (c.root() / "MISSING").string();
    std::string seen_first, seen_after;
    start_from_a_known_error();
    // Both texts are copied into strings on the thread itself, since the reason belongs to that
    // thread and may not outlast it. The join below makes them ready to read here.
    std::thread other([&] {
        seen_first = zok_last_error();
        zok_driver_create_host(missing.c_str());
        seen_after = zok_last_error();
    });
    other.join();
    EXPECT_EQ(seen_first, "");
    EXPECT_EQ(seen_after, "cannot use " + missing + " as home directory: not a directory");
    EXPECT_STREQ(zok_last_error(), "zok_entry: no driver");
}

TEST(LibraryVersion, IsTheProjectsVersion) {
    // Checks the form on its own, three numbers with dots between, so a malformed version fails
    // even when the library and the build agree on it.
    EXPECT_TRUE(std::regex_match(zok_version(), std::regex(R"(\d+\.\d+\.\d+)"))) << zok_version();
    EXPECT_STREQ(zok_version(), ZOK_PROJECT_VERSION);
}

}  // namespace
