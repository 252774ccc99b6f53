// Files that are not plain files, files too large, and streams without end:
// FIFOs and devices are refused at once as inputs and outputs, files of
// 2 GiB or more are refused with their name, and no stream makes the script
// reader take memory or time without bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/script/call_script.h"
#include "tests/support/files.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/metafile_fixtures.h"
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/loopback.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;


// ---- Files that are not plain files, and sizes ------------------------------------------

// A warning of the script's line 2 that names the file and gives the reason.
bool warns_on_line_2(const std::string& err, const std::string& name, const std::string& reason) {
    // The text is checked line by line, so the name and the reason must stand in one warning;
    // searching the whole text could pair the name from one with the reason from another.
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("s.zcs:2: warning: ", 0) == 0 && contains(line, name) && contains(line, reason)) return true;
        start = end + 1;
    }
    return false;
}

TEST(InputFiles, FifosAndDevicesAreRefusedAtOnce) {
    struct Case {
        const char* what;
        std::string call;
        std::string name;
    };
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. F: is
    // mapped to /dev, so F:\zero is a device that never reports an end.
    const std::vector<Case> cases = {
        {"picture", include_picture("E:\\PIPE"), "E:\\PIPE"},
        {"bit image", place_image("E:\\PIPE"), "E:\\PIPE"},
        {"picture from a device", include_picture("F:\\zero"), "F:\\zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        fs::create_directories(scratch / "e");
        ASSERT_EQ(::mkfifo((scratch / "e" / "PIPE").c_str(), 0600), 0);
        const auto started = Clock::now();
        WatchedRun run;
        // The deadline ends a hung run so that the test fails instead of blocking; the 10 seconds
        // checked below are the tighter bound.
        run.deadline_ms = 20000;
        const WatchedResult result =
            play_watched(scratch, open_to_file("OUT.PS") + c.call + kDrawAndClose,
                         {"--drive", "E=" + (scratch / "e").string(), "--drive", "F=/dev"}, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        // A refused input costs a warning and the job goes on, whereas a refused output, in the
        // next test, ends the run with status 1.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(warns_on_line_2(result.err, c.name, ": it is not a plain file")) << result.err;
    }
}

TEST(InputFiles, AFifoAsOutputIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::string open;
        std::vector<std::string> options;
        std::string reason;
    };
    // The two targets are refused on different grounds: a file named by the script must be a plain
    // file, while the port's target is refused because its FIFO has no reader.
    const std::vector<Case> cases = {
        {"open workstation's file", open_to_file("PIPE"), {}, "cannot create PIPE: it is not a plain file"},
        {"a port's target", open_to_port(true, 0), {"--port", "COM1=PIPE"}, "it is a FIFO that nobody reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        ASSERT_EQ(::mkfifo((scratch / "PIPE").c_str(), 0600), 0);
        WatchedRun run;
        run.deadline_ms = 20000;
        const WatchedResult result = play_watched(scratch, c.open + kDrawAndClose, c.options, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, c.reason)) << result.err;
    }
}

TEST(InputFiles, FilesOf2GiBOrMoreAreRefusedWithTheirName) {
    struct Case {
        const char* what;
        std::string call;
        std::string name;
    };
    for (const Case& c : {Case{"picture", include_picture("BIG.EPS"), "BIG.EPS"},
                          Case{"bit image", place_image("BIG.IMG"), "BIG.IMG"}}) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        // 4 GiB and 1000 bytes, of which 32-bit arithmetic sees 1000.
        {
            std::ofstream big(scratch / c.name, std::ios::binary);
            big << kSmallPicture;
        }
        // The block above has closed the stream, so the picture's bytes are written out before the
        // file grows. The added part reads as zeros and, on file systems with holes, takes up
        // hardly any disk space.
        fs::resize_file(scratch / c.name, (uint64_t{1} << 32) + 1000);
        const WatchedResult result = play_watched(scratch, open_to_file("OUT.PS") + c.call + kDrawAndClose);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(warns_on_line_2(result.err, c.name, ": it is 2 GiB or larger")) << result.err;
        // The file starts with a real picture, so a reader that cut the size to 1000 would have
        // had something to include.
        EXPECT_FALSE(contains(read_file(scratch / "OUT.PS"), "% the included picture"));
    }
}

// ---- Unbounded input ------------------------------------------------------------------

TEST(UnboundedInput, NoStreamTakesMemoryOrTimeWithoutBound) {
    Scratch scratch;
    // The fixed seed gives the same bytes on each run. The noise is 1 << 20 = 1048576 bytes long,
    // exactly the line limit, so it cannot be refused for a line that is too long.
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    write_file(scratch / "noise", noise);
    struct Case {
        const char* what;
        fs::path input;
        std::string error;
    };
    // /dev/zero yields no newline and no end, so the reader has to give up by itself: column
    // 1048577 is the first byte past the limit of 1048576.
    const std::vector<Case> cases = {
        {"an endless stream without lines", "/dev/zero", "<stdin>:1:1048577: error: line longer than 1048576 bytes"},
        {"random bytes", scratch / "noise", "<stdin>:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedRun run;
        run.args = {"--home", scratch.home().string(), "-"};
        run.cwd = scratch.path();
        run.stdin_file = c.input;
        run.deadline_ms = 30000;
        const WatchedResult result = run_watched(run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 2) << result.err.substr(0, 400);
        EXPECT_TRUE(contains(result.err, c.error)) << result.err.substr(0, 400);
        // A random byte is a newline about once in 256, which makes some 4096 lines in the noise;
        // without a cap the error messages could run to thousands.
        EXPECT_LE(count_lines_with(result.err, "error:"), static_cast<int>(host::kMaxReportedScriptErrors));
        EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    }
}


// A metafile on standard input is kept up to the bound of a script; one
// longer than that is refused for its length, not for the record the cut
// fell in. Past the header and the first record the file is a hole.
TEST(UnboundedInput, AMetafileOnStandardInputPastTheBoundIsRefusedForItsLength) {
    Scratch scratch;
    MetafileBuilder b;
    b.header(raster_1000()).record(Op::polyline, {0, 0, 1000, 1000}, {});
    const std::vector<uint8_t>& bytes = b.bytes();
    write_file(scratch / "big.zmf", std::string(bytes.begin(), bytes.end()));
    // The size passes the bound by 65536 bytes, so the cut falls in the zero-filled part, well
    // behind the complete first record.
    fs::resize_file(scratch / "big.zmf", host::kLongestScript + 64 * 1024);
    WatchedRun run;
    run.args = {"--home", scratch.home().string(), "-"};
    run.cwd = scratch.path();
    run.stdin_file = scratch / "big.zmf";
    const WatchedResult result = run_watched(run);
    fs::remove(scratch / "big.zmf");
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 2) << result.err;
    // The whole text is compared, so a second message about the record at the cut would fail the
    // test.
    EXPECT_EQ(result.err, "<stdin>: error: a metafile on standard input longer than " +
                              std::to_string(host::kLongestScript) + " bytes is not read: give it by its file name\n");
    EXPECT_FALSE(fs::exists(scratch / "metafile.ps"));
}

}  // namespace
}  // namespace zok::test
