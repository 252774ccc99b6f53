// Where the job goes: ports mapped onto files, character devices, sockets and
// standard output, and a printer that stops taking bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/loopback.h"
#include "tests/support/watched_run.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::count_of;
using test::ends_with;
using test::is_whole_job;
using test::kDrawAndClose;
using test::kJobEnd;
using test::kJobStart;
using test::kOpenAsConfigured;
using test::open_to_port;
using test::read_file;
using test::ChildResult;
using test::Scratch;
using test::starts_with;
using test::write_file;
using test::play_watched;
using test::WatchedResult;
using test::WatchedRun;

// Plays small call scripts with ports mapped to a file, standard output, a character device or a
// TCP socket, and checks where the job bytes arrive. The tests join an open line to drawing lines,
// hand the script to a Scratch of their own and then read the exit status, the two output streams
// and the target. A PortCase is one row of the mapping table; with both flags false the job must
// appear nowhere. SocketPrinter is the far end of the TCP tests: it listens before the script is
// played, reads on its own thread, and gives out the bytes after that thread has ended.
struct PortCase {
    const char* name;
    std::vector<std::string> options;   // "@" stands for the target file
    std::string open;
    bool to_file;                       // the job lands in the file
    bool to_standard_output;            // the job lands on standard output
};

TEST(ZokpsPorts, JobGoesWhereThePortIsMapped) {
    const PortCase cases[] = {
        {"COM1 to a file", {"--port", "COM1=@"}, open_to_port(true, 0), true, false},
        {"COM1 to a file, name in lower case", {"--port=com1=@"}, open_to_port(true, 0), true, false},
        {"LPT2 to standard output", {"--port", "LPT2=-"}, open_to_port(false, 1), false, true},
        {"COM2 not mapped", {"--port", "COM1=@"}, open_to_port(true, 1), false, true},
        {"LPT3 not mapped", {}, open_to_port(false, 2), false, true},
        {"port number beyond the names", {}, open_to_port(true, 7), false, true},
        {"selection 3 (the stored one): COM1", {"--port", "COM1=@"}, kOpenAsConfigured, true, false},
        {"selection 0: LPT1", {"--selection", "0", "--port", "LPT1=@"}, kOpenAsConfigured, true, false},
        {"selection 4: COM2", {"--selection", "4", "--port", "COM2=@"}, kOpenAsConfigured, true, false},
        {"selection 5: discarded", {"--selection", "5", "--port", "COM1=@"}, kOpenAsConfigured, false, false},
        {"selection 1 not mapped", {"--selection=1"}, kOpenAsConfigured, false, true},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string target = (scratch / "printer.out").string();
        std::vector<std::string> options;
        for (std::string option : c.options) {
            // The target's path is known only once this pass has its scratch directory, so the
            // table holds "@" and the path goes in here: "COM1=@" becomes "COM1=" followed by the
            // path of printer.out. Just the first "@" is replaced.
            if (const std::size_t at = option.find('@'); at != std::string::npos) option.replace(at, 1, target);
            options.push_back(option);
        }
        const ChildResult result = scratch.play(c.open + kDrawAndClose, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(is_whole_job(read_file(target)), c.to_file);
        EXPECT_EQ(is_whole_job(result.out), c.to_standard_output) << result.out.substr(0, 80);
        // is_whole_job is false for half a job too, so a stray fragment would pass the line above.
        // When the job belongs elsewhere, standard output must be empty.
        if (!c.to_standard_output) {
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST(ZokpsPorts, StandardOutputCarriesExactlyTheJobBytes) {
    Scratch scratch;
    const std::string script = open_to_port(true, 0) + "set_character_height pts 0 50\n" + kDrawAndClose;
    const std::string target = (scratch / "job.out").string();
    const ChildResult to_file = scratch.play(script, {"--port", "COM1=" + target});
    const ChildResult to_output = scratch.play(script, {"--port", "COM1=-", "--trace", "-"});
    ASSERT_EQ(to_file.status, 0);
    ASSERT_EQ(to_output.status, 0);
    EXPECT_TRUE(is_whole_job(to_output.out));
    // The file from the first run is the reference. A trace line or message mixed into standard
    // output would make the two differ.
    EXPECT_EQ(to_output.out, read_file(target));
    EXPECT_TRUE(contains(to_output.err, "\"opcode\":12")) << "the trace goes to standard error";
}

TEST(ZokpsPorts, FileTargetIsEmptiedByTheFirstJobAndTakesLaterJobsBehindIt) {
    Scratch scratch;
    const fs::path target = scratch / "printer.out";
    write_file(target, "left over from an earlier run\n");
    const std::string job = open_to_port(true, 0) + kDrawAndClose;
    const ChildResult result = scratch.play(job + job, {"--port", "COM1=" + target.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string text = read_file(target);
    EXPECT_TRUE(starts_with(text, kJobStart));
    // Two starts show that the second open added to the file. Had it emptied the file again, the
    // count would be 1 and the text would still begin correctly.
    EXPECT_EQ(count_of(text, kJobStart), 2);
    EXPECT_FALSE(contains(text, "left over"));
}

TEST(ZokpsPorts, CharacterDeviceTargetTakesTheJobButCannotBeRendered) {
    Scratch scratch;
    const ChildResult taken = scratch.play(open_to_port(false, 0) + kDrawAndClose, {"--port", "LPT1=/dev/null"});
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(taken.out, "");
    const ChildResult rendered = scratch.play(open_to_port(false, 0) + kDrawAndClose,
                                              {"--port", "LPT1=/dev/null", "--pdf", "o.pdf"});
    EXPECT_EQ(rendered.status, 2) << "refused before anything runs";
    EXPECT_EQ(rendered.err, "zokps: --port LPT1=/dev/null sends the job to a device, where --pdf cannot render it\n"
                            "Try 'zokps --help' for more information.\n");
    EXPECT_EQ(rendered.out, "");
}

// A program that reads a FIFO for as long as the run lasts: open before the
// run starts (so a writer never waits for it), read until stop().
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ >= 0) thread_ = std::thread([this] { read_until_stopped(); });
    }
    ~FifoReader() { stop(); }
    bool reading() const { return fd_ >= 0; }
    // Everything the FIFO carried.
    std::string stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return received_;
    }

private:
    void read_until_stopped() {
        for (;;) {
            const bool last_round = stopping_;
            pollfd p{fd_, POLLIN, 0};
            char buffer[4096];
            const ssize_t n = ::poll(&p, 1, 50) > 0 ? ::read(fd_, buffer, sizeof buffer) : 0;
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (last_round) return;
            // No writer yet, or the writer is gone: wait a little.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int fd_;
    std::atomic<bool> stopping_{false};
    std::string received_;
    std::thread thread_;
};

// A FIFO passes the job on and cannot be read back: a rendering of a job
// sent to one is refused, never handed to Ghostscript to wait on the FIFO
// for ever. Where the command line alone decides that every job goes to a
// FIFO or a device, the run is refused before it starts.
TEST(ZokpsPorts, JobToAFifoOrADeviceIsNeverRendered) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool reader;           // someone reads the FIFO
        int status;
        std::string message;
        bool job_in_fifo;      // the FIFO carried the whole job
    };
    const std::vector<Case> cases = {
        {"port to a FIFO with a reader", {"--port", "LPT1=PIPE", "--pdf", "o.pdf"}, true, 2,
         "zokps: --port LPT1=PIPE sends the job to a FIFO, where --pdf cannot render it\n", false},
        {"port to a link to a FIFO", {"--port", "LPT1=LINK", "--pdf", "o.pdf"}, true, 2,
         "zokps: --port LPT1=LINK sends the job to a FIFO, where --pdf cannot render it\n", false},
        {"port to a link to a FIFO nobody reads", {"--port", "LPT1=LINK", "--png", "o"}, false, 2,
         "zokps: --port LPT1=LINK sends the job to a FIFO, where --png cannot render it\n", false},
        {"every job to a FIFO", {"--output", "PIPE", "--pdf", "o.pdf"}, true, 2,
         "zokps: --output PIPE sends the job to a FIFO, where --pdf cannot render it\n", false},
        {"every job to a link to a FIFO", {"--output", "LINK", "--png", "o"}, false, 2,
         "zokps: --output LINK sends the job to a FIFO, where --png cannot render it\n", false},
        {"every job to a device", {"--output", "/dev/null", "--pdf", "o.pdf"}, false, 2,
         "zokps: --output /dev/null sends the job to a device, where --pdf cannot render it\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        ASSERT_EQ(::mkfifo((scratch / "PIPE").c_str(), 0600), 0);
        fs::create_symlink("PIPE", scratch / "LINK");
        std::optional<FifoReader> reader;
        if (c.reader) {
            reader.emplace(scratch / "PIPE");
            ASSERT_TRUE(reader->reading());
        }
        WatchedRun run;
        run.deadline_ms = 20000;
        const WatchedResult result = play_watched(scratch, open_to_port(false, 0) + kDrawAndClose, c.options, run);
        const std::string carried = reader ? reader->stop() : "";
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_FALSE(contains(result.err, "Ghostscript")) << result.err;
        EXPECT_EQ(is_whole_job(carried), c.job_in_fifo) << carried.size() << " bytes";
        if (!c.job_in_fifo) {
            EXPECT_EQ(carried, "");
        }
        EXPECT_FALSE(fs::exists(scratch / "o.pdf"));
    }
}

// A socket printer: a listener on the loopback that reads one connection to
// its end.
class SocketPrinter {
public:
    // reply: what the printer sends back once the job's first 4 KB have
    // come, well past the opening lines.
    static constexpr std::size_t kReplyAfterBytes = 4096;
    // The thread starts in the body, when the members it uses, received_ among them, are already
    // initialised. If listening fails no thread is started, and the tests check the port against 0
    // before they go on.
    explicit SocketPrinter(std::string reply = "") : reply_(std::move(reply)) {
        listener_ = test::listen_on_loopback(&port_, 1);
        if (listener_ < 0) return;
        reader_ = std::thread([this] { received_ = read_one_connection(); });
    }
    // The join comes first because the thread polls and accepts on listener_. Destroying a
    // std::thread that is still joinable would also end the program.
    ~SocketPrinter() {
        if (reader_.joinable()) reader_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Waits for the connection to end, so received_ is read only after the thread has written it.
    // A second call finds nothing to join and returns the same text.
    std::string received() {
        if (reader_.joinable()) reader_.join();
        return received_;
    }

private:
    std::string read_one_connection() {
        pollfd waiting{listener_, POLLIN, 0};
        // The wait is limited to 10 s so that a run which never connects cannot block the join for
        // ever. The text returned then is no whole job, so the test fails.
        if (::poll(&waiting, 1, 10000) != 1) return "(no connection)";
        const int connection = ::accept(listener_, nullptr, nullptr);
        std::string text;
        char buffer[4096];
        for (;;) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 10000) != 1) break;
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            // True just for the read that crosses the 4096 mark, so the reply goes out once. With
            // 4000 bytes held and 200 arriving, 4000 < 4096 and 4200 >= 4096; at the next read
            // 4200 is already past it.
            const bool reply_due = !reply_.empty() && text.size() < kReplyAfterBytes &&
                                   text.size() + static_cast<std::size_t>(n) >= kReplyAfterBytes;
            text.append(buffer, static_cast<std::size_t>(n));
            if (reply_due && ::write(connection, reply_.data(), reply_.size()) < 0) break;
        }
        ::close(connection);
        return text;
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::string received_;
};

TEST(ZokpsPorts, SocketPrinterTargetReceivesTheJob) {
    SocketPrinter printer;
    ASSERT_NE(printer.port(), 0);
    Scratch scratch;
    const ChildResult result = scratch.play(open_to_port(true, 1) + kDrawAndClose,
                                          {"--port", "COM2=tcp:127.0.0.1:" + std::to_string(printer.port())});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(is_whole_job(printer.received()));
}

TEST(ZokpsPorts, APrinterThatHoldsXoffIsGivenUpAfterThePortTimeOut) {
    SocketPrinter printer("\x13");   // XOFF after the first 4 KB, and never XON
    ASSERT_NE(printer.port(), 0);
    Scratch scratch;
    // A job long enough (some 100 KB, sent byte by byte) that the XOFF is
    // seen long before its end.
    std::string script = open_to_port(true, 0);
    for (int i = 0; i < 2000; ++i) script += "polyline pts 100 200 400 " + std::to_string(200 + i) + "\n";
    script += "close_workstation\n";
    const ChildResult result =
        scratch.play(script, {"--port", "COM1=tcp:127.0.0.1:" + std::to_string(printer.port()), "--port-timeout", "1"});
    // Part of the job is lost: the run fails.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "job 1: COM1 (tcp:127.0.0.1:")) << result.err;
    EXPECT_TRUE(contains(result.err, "took no byte for 1 s: the rest of the job to it is lost")) << result.err;
    // The lines after the XOFF are lost; close workstation still attempts
    // the trailer, which the printer takes.
    const std::string received = printer.received();
    EXPECT_TRUE(starts_with(received, kJobStart));
    // A polyline that gets through leaves one "path" line, so fewer than 2000 of them proves that
    // drawing lines were lost after the printer's reply.
    EXPECT_LT(count_of(received, "path\r\n"), 2000);
    EXPECT_TRUE(ends_with(received, kJobEnd));
}

}  // namespace
}  // namespace zok::host
