// The ports on real kernel objects: pseudo-terminals, sockets on 127.0.0.1,
// files and standard output; the parallel status translation; the answers to
// the critical-error handler, the prompt through a pseudo-terminal. Every
// wait is bounded.
#include "dos_linux/host_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "dos_linux/host_platform.h"
#include "host/print/not_ready.h"
#include "host/report/reporter.h"
#include "tests/support/temp_directory.h"
#include "tests/support/loopback.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using host::FailPolicy;
using host::parse_not_ready_policy;
using host::PromptPolicy;
using host::RetryPolicy;
using test::TempDirectory;

constexpr uint8_t k9600_8N1 = 0xE3;
constexpr int kWaitMs = 2000;  // the longest any test waits for the kernel
// These are the same characters as \x13 (XOFF) and \x11 (XON) in the strings below.
constexpr uint8_t kXoff = 19;
constexpr uint8_t kXon = 17;

// Serial answers come as a 16-bit AX value: line status in the high byte, a received character in
// the low byte. 0x8000, for example, gives 0x80 here.
uint8_t high(uint16_t ax) { return static_cast<uint8_t>(ax >> 8); }

// The directory being listed occupies a descriptor itself and is counted too, so only the
// difference between two calls means something.
long descriptor_count() { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}); }

// Reads from fd until want bytes came or kWaitMs passed.
std::string read_bytes(int fd, std::size_t want) {
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        // The limit applies to each wait for more data. On a time-out the text so far is returned,
        // and the caller's comparison then fails instead of the test hanging.
        if (::poll(&p, 1, kWaitMs) <= 0) break;
        char buf[4096];
        // Never asks for more than is still wanted, so bytes after the expected ones stay in the
        // descriptor for a later read.
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Everything fd has now or within a short while.
std::string drain(int fd) {
    std::string got;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // The text counts as complete once nothing has come for 100 ms.
    while (::poll(&p, 1, 100) > 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // End of file and errors both end the loop. A master reports an error once its far side
        // has been closed.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Asks a status function until it shows the received-character bit.
template <typename Status>
bool wait_received(Status status) {
    // 2000 / 5 = 400 attempts with 5 ms of sleep between them, about kWaitMs in all.
    for (int i = 0; i < kWaitMs / 5; ++i) {
        if (high(status()) & kSerialReceivedReady) return true;
        ::usleep(5000);
    }
    return false;
}

// A pseudo-terminal pair: the platform opens the far (slave) side by name,
// as it would a serial line; the test holds the master.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The far side cannot be opened before it is granted and unlocked. If a step fails the
        // name stays empty. ptsname returns a static buffer, so the name is copied at once.
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) name_ = ::ptsname(master_);
    }
    ~PseudoTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    int master() const { return master_; }
    const std::string& slave_name() const { return name_; }

private:
    int master_ = -1;
    std::string name_;
};

// A listener on 127.0.0.1 with an ephemeral port.
class Listener {
public:
    // Here bound_ keeps its initial true; only the constructor with a chosen port works it out.
    Listener() { fd_ = test::listen_on_loopback(&port_); }
    // Listens on a port of our choice (one a closed listener had).
    explicit Listener(int port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Address reuse lets bind succeed on a port whose earlier connections the kernel has not
        // yet forgotten.
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // A failure is only recorded here; the test asserts bound() before it relies on the port.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Listener() {
        // The accepted connection has a descriptor of its own, so close() ends the listening
        // without cutting off a printer that is already connected.
        close();
        if (peer_ >= 0) ::close(peer_);
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // With -1 a second close does nothing. The destructor calls close() again after a test has
        // called it.
        fd_ = -1;
    }
    bool bound() const { return bound_; }
    std::string target() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // The printer's end of the connection; -1 when nobody came.
    int accept() {
        pollfd p{fd_, POLLIN, 0};
        // The poll before it bounds the wait, as accept4 alone would block for ever if nobody
        // connected. The result is kept in peer_ for the destructor to close.
        if (::poll(&p, 1, kWaitMs) > 0) peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    int port_ = 0;
    bool bound_ = true;
};

// A port that refuses connections: its listener has gone.
int refused_port() {
    // Binding first yields a port number that was free a moment ago; once the listener is closed,
    // the kernel refuses connections to it.
    Listener gone;
    int port = gone.port();
    gone.close();
    return port;
}

void send_text(Platform& platform, uint8_t port, const std::string& text) {
    // The answers are ignored, so a byte that is not taken is lost here. The callers compare the
    // complete output afterwards.
    for (char c : text) platform.serial_send(port, static_cast<uint8_t>(c));
}

// ---- Pure translations ------------------------------------------------------

struct LpCase {
    int lp_status;
    uint8_t bios;
    const char* what;
};

// Linux and the BIOS share the bit positions, but the error line has the opposite sense:
// LP_PERRORP set means no error. The table amounts to (status ^ 0x08) & 0xB8. For 0xFF that is
// 0xF7 & 0xB8 = 0xB0, which also drops acknowledge and the unused low bits; for 0 it is 0x08.
TEST(ParallelStatus, LinuxPrinterStatusBecomesBiosBits) {
    const LpCase cases[] = {
        {LP_PBUSY | LP_PSELECD | LP_PERRORP, 0x90, "ready"},
        {LP_PSELECD | LP_PERRORP, 0x10, "busy"},
        {LP_PBUSY | LP_PSELECD | LP_PERRORP | LP_POUTPA, 0xB0, "out of paper"},
        {LP_PBUSY | LP_PERRORP, 0x80, "off line"},
        {LP_PBUSY | LP_PSELECD, 0x98, "error line active"},
        {LP_PBUSY | LP_PSELECD | LP_PERRORP | LP_PACK, 0x90, "acknowledge ignored"},
        {0, 0x08, "nothing there"},
        {0xFF, 0xB0, "every line high"},
    };
    for (const auto& c : cases) EXPECT_EQ(bios_parallel_status(c.lp_status), c.bios) << c.what;
}

struct LineCase {
    uint8_t code;
    unsigned baud;
    char parity;
    int stop_bits;
    int data_bits;
};

// The code packs four fields: three bits of speed, two of parity, one of stop bits, two of data
// length. 0xE3 is 111 00 0 11, or 9600, none, 1, 8. 0x0E is 000 01 1 10, or 110, odd, 2, 7. 0xD0
// has parity bits 10, a second way to say none.
TEST(SerialLine, BiosInitialiseCodeNamesTheLine) {
    const LineCase cases[] = {
        {0xE3, 9600, 'N', 1, 8},
        {0x83, 1200, 'N', 1, 8},
        {0x1B, 110, 'E', 1, 8},
        {0x0E, 110, 'O', 2, 7},
        {0xD0, 4800, 'N', 1, 5},
    };
    for (const auto& c : cases) {
        SerialLine l = serial_line_from_bios(c.code);
        EXPECT_EQ(l.baud, c.baud) << int(c.code);
        EXPECT_EQ(l.parity, c.parity) << int(c.code);
        EXPECT_EQ(l.stop_bits, c.stop_bits) << int(c.code);
        EXPECT_EQ(l.data_bits, c.data_bits) << int(c.code);
    }
}

TEST(PortMapping, NamesAndTargetsAreChecked) {
    std::string sink, why;
    HostPorts ports(sink);
    // Port names are accepted in either case.
    EXPECT_TRUE(ports.map_port("com1", "/dev/null"));
    EXPECT_TRUE(ports.map_port("LPT3", "-"));
    EXPECT_TRUE(ports.map_port("COM4", "tcp:localhost:9100"));
    // An IPv6 address needs brackets, since its own colons would otherwise be confused with the
    // one before the port. Mapping COM4 a second time is allowed.
    EXPECT_TRUE(ports.map_port("COM4", "tcp:[::1]:9100"));
    // The names end at COM4 and LPT3, and the DOS alias PRN is not among them.
    EXPECT_FALSE(ports.map_port("COM5", "-", &why));
    EXPECT_FALSE(ports.map_port("LPT4", "-", &why));
    EXPECT_FALSE(ports.map_port("PRN", "-", &why));
    EXPECT_FALSE(ports.map_port("COM1", "", &why));
    EXPECT_FALSE(ports.map_port("COM1", "tcp:host", &why));
    EXPECT_FALSE(ports.map_port("COM1", "tcp::9100", &why));
    // The port must be a decimal number from 1 to 65535: 0, 65536 and a service name are each
    // refused.
    EXPECT_FALSE(ports.map_port("COM1", "tcp:host:0", &why));
    EXPECT_FALSE(ports.map_port("COM1", "tcp:host:65536", &why));
    EXPECT_FALSE(ports.map_port("COM1", "tcp:host:lpd", &why));
    // The reason belongs to the last refusal, the service name just above.
    EXPECT_EQ(why, "not tcp:HOST:PORT: tcp:host:lpd");
}

// ---- A serial line on a pseudo-terminal -------------------------------------

TEST(SerialPseudoTerminal, LineIsSetTo9600EightNoneOneRaw) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave_name().empty());
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("COM1", pty.slave_name()));
    EXPECT_EQ(high(platform.serial_initialise(0, k9600_8N1)) & kSerialTimeOut, 0);

    // Line settings belong to the terminal and not to one descriptor, so a second open of the same
    // name shows what the platform has set.
    int probe = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios t;
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    ::close(probe);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity, one stop bit and no hardware flow control: the N and the 1 of 8N1.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL ignores the modem lines, so a cable without carrier does not block; CREAD turns the
    // receiver on.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // With IXON the kernel would act on XON and XOFF itself, and they would never reach the driver
    // as received characters. The other flags would translate or strip bytes.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
    // Line mode would hold back replies until a newline, and echo would send the printer's replies
    // back to it.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // Output processing could turn a lone \n into \r\n and so change the job.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST(SerialPseudoTerminal, BytesArriveUnchangedAndRepliesAreSeenWithoutBlocking) {
    PseudoTerminal pty;
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("COM2", pty.slave_name()));
    platform.serial_initialise(1, k9600_8N1);
    // Holds the bytes a terminal in its ordinary mode would change or swallow: \r\n, XOFF, XON,
    // 0xFF and a lone \n.
    const std::string job = "%!PS-Adobe-1.0\r\n\x13\x11\xff\n";
    for (char c : job) EXPECT_EQ(high(platform.serial_send(1, static_cast<uint8_t>(c))) & kSerialTimeOut, 0);
    EXPECT_EQ(read_bytes(pty.master(), job.size()), job);

    // Nothing received: status and receive answer at once.
    uint32_t start = platform.clock_ms();
    EXPECT_EQ(high(platform.serial_status(1)) & kSerialReceivedReady, 0);
    // An empty line answers with the time-out bit instead of waiting for a character.
    EXPECT_EQ(high(platform.serial_receive(1)) & kSerialTimeOut, kSerialTimeOut);
    EXPECT_LT(platform.clock_ms() - start, 500u);

    ASSERT_EQ(::write(pty.master(), "\x13Z", 2), 2);
    // The bytes take a moment to cross the pseudo-terminal, so the status is polled and not asked
    // just once.
    ASSERT_TRUE(wait_received([&] { return platform.serial_status(1); }));
    EXPECT_TRUE(high(platform.serial_status(1)) & kSerialReceivedReady) << "the character stays until taken";
    // The whole 16-bit answer is compared, so a received character must come with no status bit
    // set.
    EXPECT_EQ(platform.serial_receive(1), kXoff);
    ASSERT_TRUE(wait_received([&] { return platform.serial_status(1); }));
    EXPECT_EQ(platform.serial_receive(1), 'Z');
    EXPECT_EQ(high(platform.serial_receive(1)) & kSerialTimeOut, kSerialTimeOut);
}

TEST(SerialPseudoTerminal, DescriptorIsClosedAtReleaseSecondOpenAndEnd) {
    PseudoTerminal pty;
    // Counted after the pseudo-terminal is open, so its master is already included and only the
    // platform's descriptors make a difference.
    long before = descriptor_count();
    {
        HostPlatform platform;
        ASSERT_TRUE(platform.ports().map_port("COM1", pty.slave_name()));
        platform.serial_initialise(0, k9600_8N1);
        EXPECT_EQ(descriptor_count(), before + 1);
        platform.serial_initialise(0, k9600_8N1);
        EXPECT_EQ(descriptor_count(), before + 1) << "a second open closes the first";
        // The first argument selects serial (true) or parallel (false), the second is the
        // zero-based port number: COM1 here.
        platform.release_port(true, 0);
        EXPECT_EQ(descriptor_count(), before);
        EXPECT_EQ(platform.ports().open_descriptor_count(), 0);
        // A released port can be initialised again. It is left open on purpose, for the destructor
        // to close.
        platform.serial_initialise(0, k9600_8N1);
        EXPECT_EQ(platform.ports().open_descriptor_count(), 1);
    }
    EXPECT_EQ(descriptor_count(), before) << "the platform's end closes it";
}

TEST(SerialPseudoTerminal, MissingDeviceGivesTimeOutAndAReason) {
    HostPlatform platform;
    // Mapping checks only the form of the target. The device is first opened by serial_initialise,
    // so this succeeds although the path does not exist.
    ASSERT_TRUE(platform.ports().map_port("COM1", "/nonexistent-dir/line"));
    EXPECT_EQ(high(platform.serial_initialise(0, k9600_8N1)) & kSerialTimeOut, kSerialTimeOut);
    EXPECT_EQ(platform.last_error(), "cannot open /nonexistent-dir/line for COM1: No such file or directory");
    // After a failed open the port stays usable as an object: sending answers with a time-out too.
    EXPECT_EQ(high(platform.serial_send(0, 'x')) & kSerialTimeOut, kSerialTimeOut);
}

// ---- A socket printer ---------------------------------------------------------

TEST(SerialSocket, WholeJobArrivesByteForByteAndXoffComesBack) {
    Listener printer;
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("COM2", printer.target()));
    EXPECT_EQ(high(platform.serial_initialise(1, k9600_8N1)) & kSerialTimeOut, 0);
    // The kernel completes a connection as soon as the listener has room in its queue, so
    // serial_initialise above can succeed before accept is called, all in one thread.
    int peer = printer.accept();
    ASSERT_GE(peer, 0);

    std::string job;
    // 7 and 256 share no factor, so every run of 256 bytes contains each byte value once: i = 37
    // gives 259 % 256 = 3, for instance.
    for (int i = 0; i < 20000; ++i) job += static_cast<char>(i * 7 % 256);
    for (char c : job) {
        // A time-out must mean that the byte was not taken. If it had been sent all the same,
        // offering it again would double it and the comparison below would fail. The peer reads
        // nothing until the whole job has been offered.
        bool taken = false;
        for (int tries = 0; tries < 10 && !taken; ++tries)  // offered again, as the driver does
            taken = !(high(platform.serial_send(1, static_cast<uint8_t>(c))) & kSerialTimeOut);
        ASSERT_TRUE(taken);
    }
    EXPECT_EQ(read_bytes(peer, job.size()), job);

    const uint8_t reply[] = {kXoff, kXon};
    ASSERT_EQ(::send(peer, reply, 2, 0), 2);
    ASSERT_TRUE(wait_received([&] { return platform.serial_status(1); }));
    EXPECT_EQ(platform.serial_receive(1), kXoff);
    ASSERT_TRUE(wait_received([&] { return platform.serial_status(1); }));
    EXPECT_EQ(platform.serial_receive(1), kXon);

    platform.release_port(true, 1);
    char b;
    pollfd p{peer, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, kWaitMs), 0);
    // A recv of 0 is the orderly end of the connection. The poll before it keeps the test from
    // blocking if the port were left open.
    EXPECT_EQ(::recv(peer, &b, 1, 0), 0) << "the connection is closed at release";
}

TEST(SerialSocket, RefusedConnectionGivesTimeOutAndAReason) {
    int port = refused_port();
    HostPlatform platform;
    std::string target = "tcp:127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(platform.ports().map_port("COM3", target));
    // Compared as a whole: a refused connection shows the time-out bit and no other line status.
    EXPECT_EQ(high(platform.serial_initialise(2, k9600_8N1)), kSerialTimeOut);
    EXPECT_EQ(platform.last_error(), "cannot connect to " + target + ": Connection refused");
    EXPECT_EQ(high(platform.serial_send(2, 'x')) & kSerialTimeOut, kSerialTimeOut);
    EXPECT_EQ(high(platform.serial_status(2)) & kSerialTimeOut, kSerialTimeOut);
    EXPECT_EQ(platform.ports().open_descriptor_count(), 0);
}

TEST(SerialSocket, UnknownHostIsReported) {
    HostPlatform platform;
    // The top-level name invalid is reserved and never resolves, so the lookup fails with or
    // without a network.
    ASSERT_TRUE(platform.ports().map_port("COM1", "tcp:no-such-host.invalid:9100"));
    EXPECT_EQ(high(platform.serial_initialise(0, k9600_8N1)), kSerialTimeOut);
    // Only the beginning is compared, as the rest is the resolver's own wording and differs
    // between systems.
    EXPECT_EQ(platform.last_error().rfind("cannot connect to tcp:no-such-host.invalid:9100: ", 0), 0u)
        << platform.last_error();
}

// ---- Parallel ports -------------------------------------------------------------

TEST(ParallelPort, SocketIsAlwaysReadyAndAFailedOneIsAnIoError) {
    Listener printer;
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("LPT1", printer.target()));
    // A parallel port has no initialise call, so asking the status is what opens the connection;
    // accept must come after it. 0x90 is not busy (0x80) plus selected (0x10).
    EXPECT_EQ(platform.parallel_status(0), 0x90);
    int peer = printer.accept();
    ASSERT_GE(peer, 0);
    for (char c : std::string("%!PS\n")) EXPECT_EQ(platform.parallel_print(0, static_cast<uint8_t>(c)), 0x90);
    EXPECT_EQ(read_bytes(peer, 5), "%!PS\n");

    std::string refused = "tcp:127.0.0.1:" + std::to_string(refused_port());
    ASSERT_TRUE(platform.ports().map_port("LPT2", refused));
    // The status shows only the error bit, while printing to the same port below adds the time-out
    // bit.
    EXPECT_EQ(platform.parallel_status(1), kParallelIoError);
    EXPECT_EQ(platform.last_error(), "cannot connect to " + refused + ": Connection refused");
    EXPECT_EQ(platform.parallel_print(1, 'x') & (kParallelTimeOut | kParallelIoError),
              kParallelTimeOut | kParallelIoError);
}

TEST(ParallelPort, CharacterDeviceWithoutPrinterStatusIsReady) {
    PseudoTerminal pty;
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("LPT2", pty.slave_name()));
    // A pseudo-terminal has no printer status lines to report, so the port must count as ready
    // (0x90) and not as failed.
    EXPECT_EQ(platform.parallel_status(1), 0x90);
    EXPECT_EQ(platform.parallel_print(1, 'Q'), 0x90);
    EXPECT_EQ(read_bytes(pty.master(), 1), "Q");
}

TEST(FileTarget, FirstJobOfARunEmptiesItLaterJobsAppend) {
    TempDirectory dir("host_ports");
    std::string out = dir.at("printer.out");
    // The temporary stream is closed at the end of this statement, so the old text is in the file
    // before the platform starts.
    std::ofstream(out) << "left from before";
    {
        HostPlatform platform;
        ASSERT_TRUE(platform.ports().map_port("LPT1", out));
        // Two ports share one file. Whether it has been emptied is a matter of the file and not of
        // the port: the COM4 job further down must append to what LPT1 wrote.
        ASSERT_TRUE(platform.ports().map_port("COM4", out));
        EXPECT_EQ(platform.parallel_status(0), 0x90);
        for (char c : std::string("one;")) platform.parallel_print(0, static_cast<uint8_t>(c));
        // Releasing the port ends the job, and its text can be read under the file's name from
        // then on.
        platform.release_port(false, 0);
        EXPECT_EQ(dir.read("printer.out"), "one;");
        // The next job starts with the first byte printed; no status call is needed in between.
        for (char c : std::string("two;")) platform.parallel_print(0, static_cast<uint8_t>(c));
        platform.release_port(false, 0);
        EXPECT_EQ(high(platform.serial_initialise(3, k9600_8N1)) & kSerialTimeOut, 0);
        send_text(platform, 3, "three;");
        // A file never has anything to receive, so this answers with a time-out instead of reading
        // back the job.
        EXPECT_EQ(high(platform.serial_receive(3)) & kSerialTimeOut, kSerialTimeOut);
    }  // the end of the platform writes what is pending
    EXPECT_EQ(dir.read("printer.out"), "one;two;three;");
    {
        // A new platform counts as a new run, so its first job empties the file again and only "4"
        // remains.
        HostPlatform next_run;
        ASSERT_TRUE(next_run.ports().map_port("LPT1", out));
        next_run.parallel_print(0, '4');
        next_run.release_port(false, 0);
    }
    EXPECT_EQ(dir.read("printer.out"), "4");
}

// A job whose file cannot take its name when it is whole (the name has
// become a directory meanwhile) is lost, and said to be, as a failed write is.
TEST(FileTarget, AJobThatCannotTakeItsNameIsALoss) {
    TempDirectory dir("host_ports");
    const std::string out = dir.at("printer.out");
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("LPT1", out));
    for (char c : std::string("one;")) platform.parallel_print(0, static_cast<uint8_t>(c));
    // create_directory returns true only if it made the directory, so the name must still be free
    // while the job is being written: the bytes are kept elsewhere until the release.
    ASSERT_TRUE(fs::create_directory(out));
    // A file cannot be renamed over a directory, so giving the job its name fails here with
    // EISDIR.
    platform.release_port(false, 0);
    const std::vector<OutputLoss> losses = platform.take_output_losses();
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].target, "LPT1 (" + out + ")");
    EXPECT_EQ(losses[0].reason, std::string("cannot give the jobs their name: ") + std::strerror(EISDIR));
    // All four bytes of "one;" had been written; it is the naming that failed, not the writing.
    EXPECT_EQ(losses[0].bytes_delivered, 4u);
    // The failed job must not remove or replace what now has the name.
    EXPECT_TRUE(fs::is_directory(out));
}

TEST(FileTarget, UncreatableFileIsAnIoErrorWithAReason) {
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("LPT1", "/nonexistent-dir/out.ps"));
    EXPECT_EQ(platform.parallel_status(0), kParallelIoError);
    EXPECT_EQ(platform.last_error(), "cannot open /nonexistent-dir/out.ps for LPT1: No such file or directory");
}

TEST(StandardOutput, PortsNotNamedWriteToStandardOutput) {
    TempDirectory dir("host_ports");
    std::string captured = dir.at("stdout");
    // Text still buffered in stdout would otherwise be written after the switch and land in the
    // captured file.
    fflush(stdout);
    // The duplicate keeps the real standard output open, so that it can be put back afterwards.
    int saved = ::dup(STDOUT_FILENO);
    int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    {
        HostPlatform platform;
        // No port has been mapped yet; LPT3 falls back to standard output and is ready.
        EXPECT_EQ(platform.parallel_status(2), 0x90);
        platform.parallel_print(2, 'L');
        platform.release_port(false, 2);
        platform.serial_initialise(7, k9600_8N1);  // beyond COM4: standard output as well
        send_text(platform, 7, "S8");
        platform.release_port(true, 7);
        ASSERT_TRUE(platform.ports().map_port("COM1", "-"));
        // Sent without serial_initialise and without a release, so the end of the platform has to
        // write it. That is why the inner scope closes before standard output is put back.
        send_text(platform, 0, "-");
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(dir.read("stdout"), "LS8-");
}

// ---- The critical-error handler -------------------------------------------------

const uint8_t* printer_header() {
    // Static, so the returned pointer stays valid after the call; each call writes the same name
    // again.
    static uint8_t header[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
    std::memcpy(header + 10, "PRINTER ", 8);
    return header;
}

TEST(CriticalError, DeviceNameComesFromTheHeader) {
    EXPECT_EQ(device_header_name(printer_header()), "PRINTER");
    uint8_t lpt[18] = {};
    // The name field is padded to eight bytes with blanks, which the result must not contain.
    std::memcpy(lpt + 10, "LPT1    ", 8);
    EXPECT_EQ(device_header_name(lpt), "LPT1");
}

constexpr const char* kQuestion = "Abort, Retry, Ignore, Fail?";

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each match, so the same occurrence is never counted
    // twice.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The user at the terminal: waits for each question, then types the next key.
class TerminalUser {
public:
    // The keys are copied into the thread's function, so the caller's string need not outlive the
    // constructor.
    TerminalUser(int master, std::string keys) : thread_([this, master, keys] { run(master, keys); }) {}
    ~TerminalUser() {
        // finish() may already have joined the thread. Destroying a std::thread that is still
        // joinable would end the program.
        if (thread_.joinable()) thread_.join();
    }
    // Everything the terminal showed.
    std::string finish() {
        // The join comes before shown_ is read, as the thread appends to it without a lock. It
        // also means finish() can be called only once.
        thread_.join();
        return shown_;
    }

private:
    void run(int master, const std::string& keys) {
        std::size_t asked = 0;
        for (char key : keys) {
            // Counts questions in all the text so far, so one that is split over two reads is
            // still recognised. With keys "xA", x is typed after the first question and A only
            // after the second.
            while (occurrences(shown_, kQuestion) <= asked) {
                pollfd p{master, POLLIN, 0};
                char buf[256];
                ssize_t n = ::poll(&p, 1, kWaitMs) > 0 ? ::read(master, buf, sizeof buf) : 0;
                // If no question comes within kWaitMs the user gives up, so that join cannot hang.
                if (n <= 0) return;
                shown_.append(buf, static_cast<std::size_t>(n));
            }
            ++asked;
            if (::write(master, &key, 1) != 1) return;
        }
        // Collects the echo of the last key and whatever follows it.
        shown_ += drain(master);
    }

    // Declared before thread_, so the string exists when the thread starts to append to it.
    // Swapping the two members would break that.
    std::string shown_;
    std::thread thread_;
};

TEST(CriticalErrorPrompt, RetryThenThePrinterIsReady) {
    PseudoTerminal terminal;
    int port = refused_port();
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("LPT1", "tcp:127.0.0.1:" + std::to_string(port)));
    int tty = ::open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    platform.set_critical_error_policy(std::make_unique<PromptPolicy>(tty, tty, kWaitMs));

    // What the driver does at open: status, not ready, ask, retry, status.
    EXPECT_EQ(platform.parallel_status(0), kParallelIoError);
    // The user must be running before critical_error is called, because that call blocks until a
    // key arrives.
    TerminalUser user(terminal.master(), "r");
    EXPECT_EQ(platform.critical_error(0x80, 2, printer_header()), CriticalAnswer::retry);
    std::string shown = user.finish();
    EXPECT_NE(shown.find("zokps: Not ready error writing device PRINTER\r\n"), std::string::npos) << shown;
    // The typed key is shown after the question, followed by a new line.
    EXPECT_NE(shown.find("Abort, Retry, Ignore, Fail?r\r\n"), std::string::npos) << shown;

    // Takes over the very port that was refused before, so the mapping of LPT1 stays as it is.
    Listener printer(port);  // the user made the printer ready
    ASSERT_TRUE(printer.bound());
    // The earlier failure is not remembered: asking the status again makes a new connection
    // attempt.
    EXPECT_EQ(platform.parallel_status(0), 0x90);
    ::close(tty);
}

TEST(CriticalErrorPrompt, AbortAfterAWrongKeyAsksAgain) {
    PseudoTerminal terminal;
    int tty = ::open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    termios before;
    tcgetattr(tty, &before);
    PromptPolicy prompt(tty, tty, kWaitMs);
    TerminalUser user(terminal.master(), "xA");
    EXPECT_EQ(prompt.decide(0x80, 2, "PRINTER"), CriticalAnswer::abort);
    std::string shown = user.finish();
    // A wrong key is shown and only the question is repeated, not the error line above it.
    EXPECT_NE(shown.find("Fail?x\r\nAbort, Retry, Ignore, Fail?A\r\n"), std::string::npos) << shown;
    termios after;
    tcgetattr(tty, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal is left as it was";
    ::close(tty);
}

TEST(CriticalErrorPrompt, EveryLetterInEitherCase) {
    struct {
        const char* typed;
        CriticalAnswer answer;
    } const cases[] = {
        {"a", CriticalAnswer::abort}, {"R", CriticalAnswer::retry}, {"i", CriticalAnswer::ignore},
        {"I", CriticalAnswer::ignore}, {"f", CriticalAnswer::fail}, {"\n\nF", CriticalAnswer::fail},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        int out = ::open("/dev/null", O_WRONLY);
        // The keys are in the pipe before the question is asked, so no second thread is needed
        // here. It also shows that the prompt works when its input is not a terminal.
        ASSERT_EQ(::write(fds[1], c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
        EXPECT_EQ(PromptPolicy(fds[0], out, kWaitMs).decide(0x80, 2, "PRINTER"), c.answer) << c.typed;
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(out);
    }
}

TEST(CriticalErrorPrompt, EndOfInputOrNoAnswerFails) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int out = ::open("/dev/null", O_WRONLY);
    // The write end is still open, so the pipe is empty but not at its end: only the limit of 50
    // ms ends the wait.
    EXPECT_EQ(PromptPolicy(fds[0], out, 50).decide(0x80, 2, "PRINTER"), CriticalAnswer::fail);
    ::close(fds[1]);
    // With the write end closed the read reports end of input at once, well before kWaitMs.
    EXPECT_EQ(PromptPolicy(fds[0], out, kWaitMs).decide(0x80, 2, "PRINTER"), CriticalAnswer::fail);
    ::close(fds[0]);
    ::close(out);
}

// A policy's notes as the run's reporter shows them on the terminal.
struct HeardNotes {
    std::ostringstream out;
    // The reporter writes into out, so out has to be declared first: it is built earlier and
    // destroyed later.
    host::Reporter reporter{out};
    host::PolicyNotes sink() {
        // The function keeps a pointer to this object, which must therefore outlive the policy and
        // stay where it is. The tests declare it before the policy.
        return [this](const std::string& text) { reporter.note(host::Place::nowhere(), text); };
    }
    std::string text() {
        // Notes may still be waiting in the reporter, so they are flushed before the text is
        // taken.
        reporter.flush();
        return out.str();
    }
};

TEST(CriticalErrorPolicy, RetryNTimesThenFailEachAnswerOneLine) {
    HeardNotes heard;
    RetryPolicy policy(2, 0, heard.sink());
    EXPECT_EQ(policy.decide(0x80, 2, "PRINTER"), CriticalAnswer::retry);
    EXPECT_EQ(policy.decide(0x80, 2, "PRINTER"), CriticalAnswer::retry);
    EXPECT_EQ(policy.decide(0x80, 2, "PRINTER"), CriticalAnswer::fail);
    EXPECT_EQ(heard.text(),
              "zokps: Not ready error writing device PRINTER: answered Retry (1 of 2)\n"
              "zokps: Not ready error writing device PRINTER: answered Retry (2 of 2)\n"
              "zokps: Not ready error writing device PRINTER: answered Fail after 2 retries\n");
    EXPECT_EQ(policy.decide(0x80, 2, "PRINTER"), CriticalAnswer::retry) << "after a fail, retries again";
    // One of the two retries has been used just above. Without the reset only one would be left
    // and the second decide below would answer fail.
    policy.reset();
    EXPECT_EQ(policy.decide(0x80, 2, "PRINTER"), CriticalAnswer::retry);
    EXPECT_EQ(policy.decide(0x80, 2, "PRINTER"), CriticalAnswer::retry);
}

TEST(CriticalErrorPolicy, RetriesAreCountedPerJob) {
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("LPT1", "tcp:127.0.0.1:" + std::to_string(refused_port())));
    // A single retry makes the second error of a job the one that fails.
    platform.set_critical_error_policy(std::make_unique<RetryPolicy>(1, 0));
    EXPECT_EQ(platform.parallel_status(0), kParallelIoError);
    EXPECT_EQ(platform.critical_error(0x80, 0, printer_header()), CriticalAnswer::retry);
    EXPECT_EQ(platform.parallel_status(0), kParallelIoError);
    EXPECT_EQ(platform.critical_error(0x80, 0, printer_header()), CriticalAnswer::fail);
    // The release ends the job, so the policy must have its one retry to give again.
    platform.release_port(false, 0);
    EXPECT_EQ(platform.parallel_status(0), kParallelIoError);  // the next job
    EXPECT_EQ(platform.critical_error(0x80, 0, printer_header()), CriticalAnswer::retry);
}

TEST(CriticalErrorPolicy, InitialisingASerialPortAgainIsTheSameJob) {
    HostPlatform platform;
    ASSERT_TRUE(platform.ports().map_port("COM1", "tcp:127.0.0.1:" + std::to_string(refused_port())));
    platform.set_critical_error_policy(std::make_unique<RetryPolicy>(1, 0));
    // What the driver does when the line reports a time-out at open.
    EXPECT_EQ(high(platform.serial_initialise(0, k9600_8N1)), kSerialTimeOut);
    EXPECT_EQ(platform.critical_error(0x80, 2, printer_header()), CriticalAnswer::retry);
    // This second initialise must not start the count afresh. If it did, the answer would be retry
    // each time and the driver would never get out of the loop.
    EXPECT_EQ(high(platform.serial_initialise(0, k9600_8N1)), kSerialTimeOut);
    EXPECT_EQ(platform.critical_error(0x80, 2, printer_header()), CriticalAnswer::fail);
}

TEST(CriticalErrorPolicy, OptionTextNamesAPolicy) {
    std::string why;
    EXPECT_NE(parse_not_ready_policy("fail"), nullptr);
    EXPECT_NE(parse_not_ready_policy("retry:3"), nullptr);
    // Zero is a valid number of retries, unlike an empty, negative or overlarge one in the list
    // below.
    EXPECT_NE(parse_not_ready_policy("retry:0"), nullptr);
    for (const char* bad : {"retry:", "retry:x", "retry:-1", "retry:99999", "sometimes", ""}) {
        EXPECT_EQ(parse_not_ready_policy(bad, &why), nullptr) << bad;
        EXPECT_FALSE(why.empty());
    }
    HeardNotes heard;
    // The parsed policy has to behave like one built directly: one retry, then fail, with the
    // singular "1 retry" in the note.
    auto policy = parse_not_ready_policy("retry:1", nullptr, 0, heard.sink());
    EXPECT_EQ(policy->decide(0x80, 2, "PRINTER"), CriticalAnswer::retry);
    EXPECT_EQ(policy->decide(0x80, 2, "PRINTER"), CriticalAnswer::fail);
    EXPECT_EQ(heard.text(),
              "zokps: Not ready error writing device PRINTER: answered Retry (1 of 1)\n"
              "zokps: Not ready error writing device PRINTER: answered Fail after 1 retry\n");
}

}  // namespace
}  // namespace zok
