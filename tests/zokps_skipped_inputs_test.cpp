// What the driver goes on without: a workstation left open at the end, a
// picture, bit image, font file or prologue that cannot be had. Each is a
// warning with its line (once per job where it recurs), and the job is what
// the driver makes without it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/script/call_script.h"
#include "tests/support/files.h"
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/loopback.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;


// ---- A workstation left open, inputs skipped ---------------------------------------

TEST(EndOfScript, AWorkstationLeftOpenIsClosedWithAWarning) {
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "--strict" : "plain");
        Scratch scratch;
        std::vector<std::string> options;
        if (strict) options.push_back("--strict");
        const WatchedResult result =
            play_watched(scratch, open_to_file("OUT.PS") + "polyline pts 100 200 400 200\n", options);
        EXPECT_EQ(result.status, strict ? 1 : 0) << result.err;
        EXPECT_TRUE(contains(result.err, "s.zcs:2: warning: the script ends with the workstation open")) << result.err;
        const std::string job = read_file(scratch / "OUT.PS");
        EXPECT_TRUE(is_whole_job(job)) << job.substr(job.size() > 80 ? job.size() - 80 : 0);
        EXPECT_TRUE(contains(job, "showpage")) << "the page was ended";
    }
}

TEST(SkippedInputs, EachIsAWarningWithItsLineAndTheJobIsWhatTheDriverMakes) {
    struct Case {
        const char* what;
        std::string call;     // line 2 of the script
        std::string warning;  // after "s.zcs:2: warning: "
    };
    const std::string many_points = [] {
        std::string pts = "polyline pts";
        for (int i = 0; i < 200; ++i) pts += " " + std::to_string(100 + i) + " 200";
        return pts + "\n";
    }();
    const std::vector<Case> cases = {
        {"missing picture", include_picture("NONE.EPS"),
         "the picture NONE.EPS is left out: it cannot be opened or read: No such file or directory"},
        {"missing bit image", place_image("NONE.IMG"),
         "bit image NONE.IMG left out: the file could not be opened: No such file or directory"},
        {"more points than one call passes", many_points, "200 points given: the driver takes 128"},
        {"more characters than one call passes", "text pts 100 300 str \"" + std::string(200, 'x') + "\"\n",
         "200 words given: the driver takes 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string jobs[2];
        for (const bool strict : {false, true}) {
            Scratch scratch;
            std::vector<std::string> options;
            if (strict) options.push_back("--strict");
            const WatchedResult result =
                play_watched(scratch, open_to_file("OUT.PS") + c.call + kDrawAndClose, options);
            EXPECT_EQ(result.status, strict ? 1 : 0) << result.err;
            EXPECT_TRUE(contains(result.err, "s.zcs:2: warning: " + c.warning)) << result.err;
            jobs[strict] = read_file(scratch / "OUT.PS");
        }
        EXPECT_TRUE(is_whole_job(jobs[0]));
        EXPECT_EQ(jobs[0], jobs[1]) << "--strict changes the exit status only";
    }
}

// A bit image whose file opens but which the driver refuses is left out of
// the job, and the user is told which and why.
TEST(SkippedInputs, ARefusedBitImageIsAWarningWithItsReason) {
    // Header words, big-endian: version, header length, planes, pattern
    // length, pixel width and height, width, height.
    const auto header = [](std::initializer_list<int> words) {
        std::string bytes;
        for (int w : words) {
            bytes += static_cast<char>((w >> 8) & 0xFF);
            bytes += static_cast<char>(w & 0xFF);
        }
        return bytes;
    };
    const struct {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a header too short", header({1, 3, 1, 1}), "its header cannot be read or describes no printable image"},
        {"too wide", header({1, 8, 1, 1, 1, 1, 9000, 8}) + std::string(64, '\xff'),
         "its header cannot be read or describes no printable image"},
        {"no data", header({1, 8, 1, 1, 1, 1, 16, 16}), "no image data follows its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool strict : {false, true}) {
            Scratch scratch;
            write_file(scratch / "BAD.IMG", c.file);
            std::vector<std::string> options;
            if (strict) options.push_back("--strict");
            const WatchedResult result =
                play_watched(scratch, open_to_file("OUT.PS") + place_image("BAD.IMG") + kDrawAndClose, options);
            EXPECT_EQ(result.status, strict ? 1 : 0) << result.err;
            EXPECT_TRUE(contains(result.err, std::string("s.zcs:2: warning: bit image BAD.IMG left out: ") + c.reason))
                << result.err;
            EXPECT_EQ(count_lines_with(result.err, "BAD.IMG"), 1) << result.err;
            const std::string job = read_file(scratch / "OUT.PS");
            EXPECT_TRUE(is_whole_job(job));
            EXPECT_FALSE(contains(job, "fstimg")) << "nothing of the image is sent";
        }
    }
}

// A downloadable font whose file is in neither form in the font directory is
// not sent: the printer substitutes a font of its own. Said once a job.
TEST(SkippedInputs, AMissingFontFileIsSaidOncePerJob) {
    const std::string text_in_the_font = "set_text_font ints 77\ntext pts 100 300 str \"Hi\"\n";
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "the .PFA is there" : "no font file");
        Scratch scratch;
        write_file(scratch / "FONTS" / "DEMOFACE.PFI", "name(Demo-Face) face(77) file(DEMOFACE)\n");
        if (present) write_file(scratch / "FONTS" / "DEMOFACE.PFA", "%!PS-AdobeFont-1.0: Demo-Face\n");
        const WatchedResult result = play_watched(
            scratch, open_to_file("OUT.PS") + text_in_the_font + "escape.20\n" + text_in_the_font + kDrawAndClose);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(count_lines_with(result.err, "warning: no font file DEMOFACE.PFB or .PFA in the font directory"),
                  present ? 0 : 1)
            << result.err;
        EXPECT_TRUE(present || contains(result.err, "s.zcs:3: warning")) << result.err;
    }
}

TEST(SkippedInputs, AMissingPrologueIsSaidOncePerJob) {
    Scratch scratch;
    fs::remove(scratch.home() / "PSTZOK.PRE");
    const WatchedResult result =
        play_watched(scratch, open_to_file("OUT.PS") + "polyline pts 100 200 400 200\nescape.20\n" + kDrawAndClose);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count_lines_with(result.err, "no prologue"), 1) << result.err;
    EXPECT_TRUE(contains(result.err, "s.zcs:1: warning: open workstation: no prologue PST*.PRE in the home directory "
                                     "C:\\DRIVERS; the job holds only the driver's error page"))
        << result.err;
    use_bundled_home(scratch);
    EXPECT_EQ(play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose).err, "");
}


// A prologue or configuration file that is a FIFO or a device is no file
// the driver can read: it is said for what it is and that the driver goes
// on without it, never taken for a missing file or passed over in silence.
TEST(SkippedInputs, APrologueOrConfigurationThatIsNoPlainFileIsSaidForWhatItIs) {
    struct Case {
        const char* what;
        const char* name;
        bool fifo;   // else a socket
    };
    for (const Case& c : {Case{"a FIFO prologue", "PSTZOK.PRE", true}, Case{"a FIFO configuration", "PSTZOK.CNF", true},
                          Case{"a socket configuration", "PSTZOK.CNF", false}}) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path path = scratch.home() / c.name;
        fs::remove(path);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        } else {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(s, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.string().size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(s);
        }
        const WatchedResult result = play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string said = std::string("\\") + c.name + ": it is " + (c.fifo ? "a FIFO" : "a socket") +
                                 ", not a plain file: the driver goes on without it";
        EXPECT_EQ(count_lines_with(result.err, said), 1) << result.err;
        EXPECT_TRUE(is_whole_job(read_file(scratch / "OUT.PS")));
    }
}

}  // namespace
}  // namespace zok::test
