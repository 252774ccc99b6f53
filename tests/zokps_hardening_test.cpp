// zokps against an unlucky user and an attacker: output that does not reach
// its target is reported and fails the run, what the driver skips is a
// warning with its line, a signal leaves no job that looks whole, inputs
// stay on their drive and are never replaced by a job, files that are not
// plain files or are too large are refused, and no stream makes the script
// reader take memory or time without bound. Every case runs the built
// program against real files, links, FIFOs, devices and sockets.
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
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/loopback.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Plays short call scripts through the built zokps program in scratch directories and compares the
// exit status or signal, the messages and the files left behind. Most tests walk a table of cases
// and hand the script text to play_watched; those that need their own arguments fill a WatchedRun
// and call run_watched. A while_running callback gets the child's process id and acts on it while
// the job is being written. Skipped inputs give a warning and status 0, or 1 under --strict; lost
// or refused output gives 1, and an unreadable script gives 2.
const fs::path kLogo = fs::path(ZOK_SOURCE_DIR) / "examples" / "ZOKLOGO.IMG";

std::string include_picture(const std::string& dos_name) {
    return "escape.30 pts 100 100 600 600 ints 1 1 0 str " + script_string(dos_name) + "\n";
}
std::string place_image(const std::string& dos_name) {
    return "escape.23 pts 100 100 499 499 ints 0 0 0 0 0 str " + script_string(dos_name) + "\n";
}
// The last line is a PostScript comment that draws nothing and serves as a marker: finding it in a
// job shows that the picture's contents were copied there.
const std::string kPicture = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n% the included picture\n";

// Many drawing calls: a job long enough to be caught while it is written.
// Long enough that the job is still being written well after its first
// block reaches the file, however busy the machine: a signal or a deletion
// must find the run in the middle of the job.
constexpr int kInterruptedLines = 400000;

std::string long_drawing(int lines) {
    std::string text;
    // The second y runs from 200 to 3199 and then starts again: i = 2999 gives 3199 and i = 3000
    // gives 200. Neighbouring calls therefore never draw the same line.
    for (int i = 0; i < lines; ++i) text += "polyline pts 100 200 400 " + std::to_string(200 + i % 3000) + "\n";
    return text;
}

// Counts lines, not occurrences: a line that holds the part twice counts once. That lets a test
// state that a loss is reported on a single line. Empty text gives 0.
int count_lines_with(const std::string& text, const std::string& part) {
    int n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still examined: its end becomes text.size(), and start
        // then moves past it and ends the loop.
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
        start = end + 1;
    }
    return n;
}

// ---- Lost output ---------------------------------------------------------------

TEST(LostOutput, AFullDeviceFailsTheRunAndSaysWhatWasLost) {
    struct Case {
        const char* what;
        std::string script;
        std::vector<std::string> options;
        bool stdout_full;
        // The text expected directly after "error: job 1: ", up to the system's reason for the
        // failure.
        std::string target;
    };
    // /dev/full can be opened, but every write to it fails with "No space left on device", so
    // these cases test failing writes and not a failing open. Mapping drive E to /dev lets the DOS
    // name E:\FULL reach that device.
    const std::vector<Case> cases = {
        {"the open workstation's file",
         open_to_file("E:\\FULL") + kDrawAndClose,
         {"--drive", "E=/dev"},
         false,
         "output to the file E:\\FULL lost: No space left on device"},
        {"a port's file target",
         open_to_port(true, 0) + kDrawAndClose,
         {"--port", "COM1=/dev/full"},
         false,
         "output to COM1 (/dev/full) lost: No space left on device"},
        {"standard output",
         open_to_port(false, 0) + kDrawAndClose,
         {},
         true,
         "output to LPT1 (standard output) lost: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        WatchedRun run;
        if (c.stdout_full) run.stdout_file = "/dev/full";
        const auto started = Clock::now();
        const WatchedResult result = play_watched(scratch, c.script, c.options, run);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "error: job 1: " + c.target)) << result.err;
        // The device takes nothing at all, so the count in the message is exactly 0.
        EXPECT_TRUE(contains(result.err, "(0 bytes reached it)")) << result.err;
        // The loss must be named on one line, even if later parts of the job, such as its trailer,
        // fail as well.
        EXPECT_EQ(count_lines_with(result.err, "lost"), 1) << result.err;
        // A hard error is final at once: no port time-out is waited out.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    }
}

// A small file system that fills up in the middle of the job.
TEST(LostOutput, AFileSystemThatFillsMidJobFailsTheRun) {
    Scratch scratch;
    const fs::path small = scratch / "small";
    fs::create_directories(small);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped where it is
    // refused.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const WatchedResult result =
        play_watched(scratch, open_to_file("E:\\OUT.PS") + long_drawing(3000) + "close_workstation\n",
                     {"--drive", "E=" + small.string()});
    // Read before the unmount, since the file lives in the tmpfs and is gone with it. The
    // expectations come afterwards and use only the saved result.
    const bool job_whole = is_whole_job(read_file(small / "OUT.PS"));
    ::umount(small.c_str());
    EXPECT_EQ(result.status, 1) << result.err;
    // The expected text stops at the parenthesis because the number of bytes that fitted is not
    // fixed, unlike on a full device, where it is 0.
    EXPECT_TRUE(contains(result.err, "output to the file E:\\OUT.PS lost: No space left on device (")) << result.err;
    EXPECT_FALSE(job_whole);
}

// On POSIX systems an open file goes on taking writes after its name is removed, so no write fails
// here. The program can notice the loss only by checking what the name now refers to.
TEST(LostOutput, AJobFileDeletedMidJobIsReported) {
    Scratch scratch;
    WatchedRun run;
    bool deleted_while_running = false;
    run.while_running = [&](pid_t child) {
        // The wait is bounded: if the file never appears, remove finds nothing and returns false,
        // and the assertion after the run stops the test before it judges the messages.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!fs::exists(scratch / "OUT.PS") && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Held still while its file goes, so that the deletion falls mid-job.
        ::kill(child, SIGSTOP);
        deleted_while_running = fs::remove(scratch / "OUT.PS");
        ::kill(child, SIGCONT);
    };
    const WatchedResult result =
        play_watched(scratch, open_to_file("OUT.PS") + long_drawing(kInterruptedLines) + "close_workstation\n", {}, run);
    ASSERT_TRUE(deleted_while_running);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(
        contains(result.err, "output to the file OUT.PS lost: it was deleted or replaced while the job was written"))
        << result.err;
}

// A socket printer that takes the first bytes of a job and then resets the
// connection.
class PrinterThatHangsUp {
public:
    // The thread starts last because it reads listener_ without a lock. If listening fails no
    // thread is started, and the test checks port() before it plays a job.
    PrinterThatHangsUp() {
        listener_ = test::listen_on_loopback(&port_, 1);
        if (listener_ < 0) return;
        thread_ = std::thread([this] { take_a_little_and_hang_up(); });
    }
    // Joins before closing, since the thread still polls and accepts on listener_. The join cannot
    // hang: each of the thread's two polls gives up after 10 seconds.
    ~PrinterThatHangsUp() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    void take_a_little_and_hang_up() {
        // Waiting with poll instead of calling accept directly lets the thread end when no client
        // ever connects, for example because the program failed early.
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1) return;
        const int connection = ::accept(listener_, nullptr, nullptr);
        char buffer[1024];
        pollfd readable{connection, POLLIN, 0};
        // At most 1024 bytes are taken. The result is discarded because it does not matter how
        // much arrived, only that the job had begun before the connection goes away.
        if (::poll(&readable, 1, 10000) == 1) static_cast<void>(::read(connection, buffer, sizeof buffer));
        const linger reset{1, 0};  // close with a reset, not an orderly end
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(LostOutput, ASocketPrinterThatClosesMidJobFailsThePortAtOnce) {
    PrinterThatHangsUp printer;
    ASSERT_NE(printer.port(), 0);
    Scratch scratch;
    // The run must end within 10 seconds although the port time-out is set to 30, so waiting out
    // even a single time-out fails the test.
    const auto started = Clock::now();
    const WatchedResult result =
        play_watched(scratch, open_to_port(true, 0) + long_drawing(3000) + "close_workstation\n",
                     {"--port", "COM1=tcp:127.0.0.1:" + std::to_string(printer.port()), "--port-timeout", "30"});
    // Neither the job's rest nor the trailer at close waits out a time-out.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(result.status, 1) << result.err;
    // The expected text ends at the colon before the port number, which differs from run to run.
    EXPECT_TRUE(contains(result.err, "error: job 1: output to COM1 (tcp:127.0.0.1:")) << result.err;
    EXPECT_FALSE(contains(result.err, "took no byte")) << result.err;
    EXPECT_EQ(count_lines_with(result.err, "lost"), 1) << result.err;
}

TEST(LostOutput, AClosedStandardOutput) {
    struct Case {
        bool ignore_sigpipe;
        int status;
        int signal;
    };
    // With SIGPIPE ignored, the write fails with "Broken pipe", which the program reports before
    // it exits with 1. With the default action, the signal ends the process at that write: there
    // is no exit status, recorded as -1, and no message.
    for (const Case& c : {Case{true, 1, 0}, Case{false, -1, SIGPIPE}}) {
        SCOPED_TRACE(c.ignore_sigpipe ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        Scratch scratch;
        use_bundled_home(scratch);
        WatchedRun run;
        run.stdout_closed = true;
        run.ignore_sigpipe = c.ignore_sigpipe;
        const WatchedResult result = play_watched(scratch, open_to_port(false, 0) + kDrawAndClose, {}, run);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.signal, c.signal);
        if (c.ignore_sigpipe)
            EXPECT_TRUE(contains(result.err, "(standard output) lost: Broken pipe")) << result.err;
        else
            EXPECT_EQ(result.err, "");
    }
}

// Trace, metafile and dump are outputs beside the job. Each must fail the run by itself, even
// where the job reaches OUT.PS in full.
TEST(LostOutput, TraceDumpAndRecordReportTheirOwnWriteErrors) {
    Scratch scratch;
    const std::string script = open_to_file("OUT.PS") + kDrawAndClose;
    // This run leaves behind what the cases below use: s.zcs for the trace and record cases, and
    // m.zmf for the dump. It is asserted because without them the cases would fail for an
    // unrelated reason.
    ASSERT_EQ(play_watched(scratch, script, {"--record", "m.zmf"}).status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool stdout_full;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"trace",
         {"--home", scratch.home().string(), "--trace", "/dev/full", "s.zcs"},
         false,
         "cannot write the trace file /dev/full: No space left on device"},
        {"record",
         {"--home", scratch.home().string(), "--record", "/dev/full", "s.zcs"},
         false,
         "cannot write the metafile /dev/full: No space left on device"},
        {"dump",
         {"--home", scratch.home().string(), "--dump", "m.zmf"},
         true,
         "cannot write the dump to standard output: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedRun run;
        run.args = c.args;
        run.cwd = scratch.path();
        // Only the dump writes to standard output; the other two cases name /dev/full as their
        // output file.
        if (c.stdout_full) run.stdout_file = "/dev/full";
        const WatchedResult result = run_watched(run);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    }
}

// ---- A workstation left open, inputs skipped ---------------------------------------

TEST(EndOfScript, AWorkstationLeftOpenIsClosedWithAWarning) {
    // The warning and the finished job must be the same in both rounds; --strict only turns the
    // status from 0 into 1.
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
        // On failure only the last 80 characters are printed, where the end of a whole job would
        // show. A shorter job is printed from its start, which keeps the unsigned subtraction from
        // wrapping.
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
        // Produces 200 points with x from 100 to 299 at y 200, which is 72 more than the 128 the
        // driver takes from one call.
        for (int i = 0; i < 200; ++i) pts += " " + std::to_string(100 + i) + " 200";
        return pts + "\n";
    }();
    const std::vector<Case> cases = {
        {"missing picture", include_picture("NONE.EPS"), "cannot open NONE.EPS: No such file or directory"},
        {"missing bit image", place_image("NONE.IMG"), "cannot open NONE.IMG: No such file or directory"},
        {"more points than one call passes", many_points, "200 points given: the driver takes 128"},
        {"more characters than one call passes", "text pts 100 300 str \"" + std::string(200, 'x') + "\"\n",
         "200 words given: the driver takes 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string jobs[2];
        for (const bool strict : {false, true}) {
            // Each round gets a directory of its own, so the OUT.PS read below cannot be left over
            // from the round before.
            Scratch scratch;
            std::vector<std::string> options;
            if (strict) options.push_back("--strict");
            const WatchedResult result =
                play_watched(scratch, open_to_file("OUT.PS") + c.call + kDrawAndClose, options);
            EXPECT_EQ(result.status, strict ? 1 : 0) << result.err;
            EXPECT_TRUE(contains(result.err, "s.zcs:2: warning: " + c.warning)) << result.err;
            // The bool serves as the index: the plain run fills jobs[0] and the strict run
            // jobs[1], which are compared after the loop.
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
            // The high byte goes first whatever the byte order of the machine: 9000 is 0x2328 and
            // becomes the bytes 0x23 and 0x28.
            bytes += static_cast<char>((w >> 8) & 0xFF);
            bytes += static_cast<char>(w & 0xFF);
        }
        return bytes;
    };
    // Each file is wrong in a different way. The first stops after four words. The second has all
    // eight words but a width of 9000, and carries 64 bytes of data so that missing data cannot be
    // the reason given. The third describes a plausible 16 by 16 image and ends right behind its
    // header.
    const struct {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a header too short", header({1, 3, 1, 1}), "its header cannot be read or describes no image"},
        {"too wide", header({1, 8, 1, 1, 1, 1, 9000, 8}) + std::string(64, '\xff'),
         "its header cannot be read or describes no image"},
        {"no data", header({1, 8, 1, 1, 1, 1, 16, 16}), "it holds no image data behind its header"},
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
            EXPECT_TRUE(contains(result.err, std::string("s.zcs:2: warning: the bit image BAD.IMG is left out: ") +
                                                 c.reason))
                << result.err;
            const std::string job = read_file(scratch / "OUT.PS");
            EXPECT_TRUE(is_whole_job(job));
            EXPECT_FALSE(contains(job, "fstimg")) << "nothing of the image is sent";
        }
    }
}

// A downloadable font whose file is in neither form in the font directory is
// not sent: the printer substitutes a font of its own. Said once a job.
TEST(SkippedInputs, AMissingFontFileIsSaidOncePerJob) {
    // Uses the font twice in one job, with escape.20 between the two uses, so that a warning
    // repeated at each use would be counted twice.
    const std::string text_in_the_font = "set_text_font ints 77\ntext pts 100 300 str \"Hi\"\n";
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "the .PFA is there" : "no font file");
        Scratch scratch;
        // Ties face 77, which the script selects, to the base name DEMOFACE, from which the names
        // of the .PFB and .PFA files are formed.
        write_file(scratch / "FONTS" / "DEMOFACE.PFI", "name(Demo-Face) face(77) file(DEMOFACE)\n");
        // The .PFA form alone is enough to silence the warning; no .PFB is written in either
        // round.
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
    // Only the prologue is taken away. The run still ends with 0 and writes its job, so the
    // warning is the user's only sign that the pages will not print.
    fs::remove(scratch.home() / "PSTZOK.PRE");
    const WatchedResult result =
        play_watched(scratch, open_to_file("OUT.PS") + "polyline pts 100 200 400 200\nescape.20\n" + kDrawAndClose);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count_lines_with(result.err, "warning: no prologue in the home directory"), 1) << result.err;
    EXPECT_TRUE(contains(result.err, "the job prints only an error page")) << result.err;
    use_bundled_home(scratch);
    // The counter-check: with the bundled home in place a similar job gives no message at all, so
    // the warning above does come from the missing prologue.
    EXPECT_EQ(play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose).err, "");
}

// ---- Signals -------------------------------------------------------------------------

TEST(Signals, AnInterruptedJobDoesNotLookWhole) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        Scratch scratch;
        WatchedRun run;
        bool signalled = false;
        run.while_running = [&](pid_t child) {
            // Caught once the job's first block has reached its file, well
            // past open workstation.
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            std::error_code none;
            // With an error code, file_size returns the largest uintmax_t value instead of
            // throwing when the file does not exist. The loop thus goes on both while the file is
            // missing and while it is empty.
            while (fs::file_size(scratch / "OUT.PS", none) == static_cast<std::uintmax_t>(-1) ||
                   fs::file_size(scratch / "OUT.PS", none) == 0) {
                if (Clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // kill returns 0 only if the signal could be sent. The assertion after the run thus
            // separates a test that never interrupted anything from a program that reacted
            // wrongly.
            signalled = ::kill(child, signal_number) == 0;
        };
        const WatchedResult result =
            play_watched(scratch, open_to_file("OUT.PS") + long_drawing(kInterruptedLines) + "close_workstation\n", {}, run);
        ASSERT_TRUE(signalled);
        // The program must end by the signal itself, after removing the partial job, and not by an
        // ordinary exit. The parent process can then tell that the run was interrupted.
        EXPECT_EQ(result.signal, signal_number) << result.err;
        EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
        EXPECT_TRUE(
            contains(result.err, "interrupted: the partial job " + (scratch / "OUT.PS").string() + " was removed"))
            << result.err;
    }
}

// Unlike the file of an open workstation, a port's target is not removed on a signal. The message
// calls the job incomplete, and what has been written must not pass for a whole job.
TEST(Signals, AnInterruptedPortJobIsNamedIncomplete) {
    Scratch scratch;
    WatchedRun run;
    run.while_running = [&](pid_t child) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // The existence check has to come first, because this form of file_size throws when the
        // file is missing.
        while ((!fs::exists(scratch / "com1.ps") || fs::file_size(scratch / "com1.ps") == 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(child, SIGTERM);
    };
    const WatchedResult result =
        play_watched(scratch, open_to_port(true, 0) + long_drawing(kInterruptedLines) + "close_workstation\n",
                     {"--port", "COM1=" + (scratch / "com1.ps").string()}, run);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_TRUE(
        contains(result.err, "interrupted: the job to COM1 (" + (scratch / "com1.ps").string() + ") is incomplete"))
        << result.err;
    EXPECT_FALSE(is_whole_job(read_file(scratch / "com1.ps")));
}

// ---- Drives and the run's inputs ----------------------------------------------------

TEST(Drives, NoNameLeavesItsDriveThroughASymbolicLink) {
    // Three places are set up: cwd, where the program runs and names without a drive letter are
    // looked up; e, mapped as drive E; and outside, which lies in neither and can be reached only
    // through links.
    Scratch scratch;
    write_file(scratch / "outside" / "PIC.EPS", kPicture);
    fs::create_directories(scratch / "cwd");
    fs::create_directories(scratch / "e");
    fs::create_directory_symlink(scratch / "outside", scratch / "e" / "OUT");
    fs::create_symlink(scratch / "outside" / "PIC.EPS", scratch / "cwd" / "LINK.EPS");
    // A relative link target is resolved from the directory that holds the link, so "../outside"
    // leads from cwd to the outside directory, while "inside" below stays within cwd.
    fs::create_directory_symlink("../outside", scratch / "cwd" / "UP");
    write_file(scratch / "cwd" / "inside" / "PIC.EPS", kPicture);
    fs::create_directory_symlink("inside", scratch / "cwd" / "ALIAS");
    struct Case {
        std::string name;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"E:\\OUT\\PIC.EPS", false},
        {"LINK.EPS", false},
        {"UP\\PIC.EPS", false},
        {"ALIAS\\PIC.EPS", true},  // a link that stays on the drive is followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedRun run;
        run.cwd = scratch / "cwd";
        write_file(scratch / "cwd" / "s.zcs", open_to_file("OUT.PS") + include_picture(c.name) + kDrawAndClose);
        run.args = {"--home", scratch.home().string(), "--drive", "E=" + (scratch / "e").string(), "s.zcs"};
        const WatchedResult result = run_watched(run);
        EXPECT_EQ(result.status, 0) << result.err;
        // Both sides are checked for each name: the marker line of kPicture is in the job exactly
        // when the picture may be reached, and the warning is there exactly when it may not.
        EXPECT_EQ(contains(read_file(scratch / "cwd" / "OUT.PS"), "% the included picture"), c.reaches);
        EXPECT_EQ(contains(result.err, "it leads out of its drive through a symbolic link"), !c.reaches) << result.err;
    }
}

// A refused picture costs only a warning, but a job that cannot be created leaves nothing to write
// to, so the run fails with 1.
TEST(Drives, AJobIsNotWrittenThroughASymbolicLink) {
    Scratch scratch;
    write_file(scratch / "elsewhere.txt", "untouched");
    fs::create_symlink(scratch / "elsewhere.txt", scratch / "OUT.PS");
    const WatchedResult result = play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "cannot create OUT.PS: it is a symbolic link")) << result.err;
    // Creating the job through the link would have truncated or overwritten the file it points to,
    // so its unchanged text shows that the link was not followed.
    EXPECT_EQ(read_file(scratch / "elsewhere.txt"), "untouched");
}

TEST(Drives, AJobNeverReplacesAnInputOfTheRun) {
    struct Case {
        const char* what;
        std::string open;  // the job's open workstation
        std::vector<std::string> options;
        std::string file;  // below the scratch directory
        std::string reason;
    };
    // Each case pairs the name the script or option uses with the path of the same file below the
    // scratch directory. S.ZCS must be recognised as s.zcs, so comparing the names as plain text
    // would not be enough to protect the input.
    const std::vector<Case> cases = {
        {"the script", open_to_file("S.ZCS"), {}, "s.zcs", "cannot create S.ZCS: it is an input of this run"},
        {"the configuration",
         open_to_file("C:\\DRIVERS\\PSTZOK.CNF"),
         {},
         "DRIVERS/PSTZOK.CNF",
         "cannot create C:\\DRIVERS\\PSTZOK.CNF: it is an input of this run"},
        {"the prologue",
         open_to_file("C:\\DRIVERS\\PSTZOK.PRE"),
         {},
         "DRIVERS/PSTZOK.PRE",
         "it is an input of this run"},
        {"a font file", open_to_file("C:\\FONTS\\F.PFB"), {}, "FONTS/F.PFB", "it is an input of this run"},
        {"a port's file target",
         open_to_port(true, 0),
         {"--port", "COM1=s.zcs"},
         "s.zcs",
         "cannot open s.zcs for COM1: it is an input of this run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        use_bundled_home(scratch);
        write_file(scratch / "FONTS" / "F.PFB", "font bytes");
        const std::string script = c.open + kDrawAndClose;
        // Written before the snapshot is taken, so that the cases about s.zcs compare real
        // contents. play_watched is given the same text, which leaves the comparison valid.
        write_file(scratch / "s.zcs", script);
        const std::string before = read_file(scratch / c.file);
        const WatchedResult result = play_watched(scratch, script, c.options);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "open workstation failed: ")) << result.err;
        EXPECT_TRUE(contains(result.err, c.reason)) << result.err;
        // The message alone would not do: a file opened for writing first and refused afterwards
        // would already be empty.
        EXPECT_EQ(read_file(scratch / c.file), before);
    }
}

// The job of a metafile goes to its name with ".ps": for "draw.ps" that is
// the metafile itself, which is refused; "DRAW.PS" gives "DRAW.ps", another
// file.
TEST(Drives, AMetafileIsNotOverwrittenByItsOwnJob) {
    struct Case {
        const char* name;
        int status;
    };
    for (const Case& c : {Case{"draw.ps", 1}, Case{"DRAW.PS", 0}}) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        ASSERT_EQ(play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose, {"--record", c.name}).status, 0);
        const std::string metafile = read_file(scratch / c.name);
        WatchedRun run;
        run.cwd = scratch.path();
        // The recorded metafile is now the input, and no output is named, so the program derives
        // the job's name from it.
        run.args = {"--home", scratch.home().string(), c.name};
        const WatchedResult result = run_watched(run);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(contains(result.err, "it is an input of this run"), c.status == 1) << result.err;
        // The contents must survive in both cases. For DRAW.PS this relies on a file system that
        // tells upper from lower case, since DRAW.ps would otherwise be the metafile itself.
        EXPECT_EQ(read_file(scratch / c.name), metafile);
    }
}

// ---- Files that are not plain files, and sizes ------------------------------------------

TEST(InputFiles, FifosAndDevicesAreRefusedAtOnce) {
    struct Case {
        const char* what;
        std::string call;
        std::string name;
    };
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and
    // /dev/zero never ends. A program that simply opened and read these names would hang.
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
        // The deadline stops a run that hangs, so that it shows up as a failed expectation and
        // does not block the whole test program.
        run.deadline_ms = 20000;
        const WatchedResult result =
            play_watched(scratch, open_to_file("OUT.PS") + c.call + kDrawAndClose,
                         {"--drive", "E=" + (scratch / "e").string(), "--drive", "F=/dev"}, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.err, "warning: cannot open " + c.name + ": it is not a plain file")) << result.err;
    }
}

// Opening a FIFO for writing normally blocks until a reader comes, and here none ever does. The
// two outputs differ in their reason: the workstation's file must be a plain file, while a port's
// target is refused because nobody reads the FIFO.
TEST(InputFiles, AFifoAsOutputIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::string open;
        std::vector<std::string> options;
        std::string reason;
    };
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
            // The inner block closes the stream, so the picture's text is in the file before its
            // size is changed.
            std::ofstream big(scratch / c.name, std::ios::binary);
            big << kPicture;
        }
        // Growing the file this way fills it with zeros, which file systems with sparse files do
        // not store, so no 4 GiB are written. The picture's text stays at the front: a reader that
        // took the size for 1000 bytes would copy the marker into the job.
        fs::resize_file(scratch / c.name, (uint64_t{1} << 32) + 1000);
        const WatchedResult result = play_watched(scratch, open_to_file("OUT.PS") + c.call + kDrawAndClose);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.err, "warning: cannot open " + c.name + ": it is 2 GiB or larger")) << result.err;
        EXPECT_FALSE(contains(read_file(scratch / "OUT.PS"), "% the included picture"));
    }
}

// ---- Unbounded input ------------------------------------------------------------------

TEST(UnboundedInput, NoStreamTakesMemoryOrTimeWithoutBound) {
    Scratch scratch;
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so the same
    // noise is tested on each run and a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    write_file(scratch / "noise", noise);
    struct Case {
        const char* what;
        fs::path input;
        std::string error;
    };
    // /dev/zero never delivers a newline, so the reader has to give up by itself: 1048576 bytes
    // are allowed in a line, and the error points to column 1048577, the first byte too many. For
    // the noise only the start of the message is fixed, as the place of the first error is not the
    // point here.
    const std::vector<Case> cases = {
        {"an endless stream without lines", "/dev/zero", "<stdin>:1:1048577: error: line longer than 1048576 bytes"},
        {"random bytes", scratch / "noise", "<stdin>:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedRun run;
        // The dash makes the program read its script from standard input, which stdin_file
        // connects to the device or the noise file.
        run.args = {"--home", scratch.home().string(), "-"};
        run.cwd = scratch.path();
        run.stdin_file = c.input;
        run.deadline_ms = 30000;
        const WatchedResult result = run_watched(run);
        EXPECT_FALSE(result.timed_out);
        // An unreadable script ends with 2, apart from the 1 used for lost or refused output. The
        // printed messages are cut to 400 characters because noise can fill them with long lines.
        EXPECT_EQ(result.status, 2) << result.err.substr(0, 400);
        EXPECT_TRUE(contains(result.err, c.error)) << result.err.substr(0, 400);
        // Noise can hold an error in nearly every line, so the number of reported errors must stay
        // within the limit the script reader sets.
        EXPECT_LE(count_lines_with(result.err, "error:"), static_cast<int>(host::kMaxReportedScriptErrors));
        EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    }
}

}  // namespace
}  // namespace zok::test
