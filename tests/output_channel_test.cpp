// The output channel on the simulated machine: the file buffer, failed
// writes, the ports with their flow control and readiness, the bounded waits.
#include <gtest/gtest.h>

#include <string>

#include "core/output_channel.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::DriverFixture;

// A channel of the given kind opened directly, without a job around it.
struct Channel {
    // Kind and file name are set before open_channel, which works from them. The constructor does
    // not check the outcome, so a test that cares looks at error_count.
    explicit Channel(DeviceKind kind, const char* name = "OUT.PS") {
        d().channel.kind = kind;
        std::snprintf(d().channel.output_file_name, sizeof d().channel.output_file_name, "%s", name);
        open_channel(d());
    }
    DataArea& d() { return f.area(); }
    // Sends through put_char one byte at a time. put_bytes is exercised only where a test calls it
    // directly.
    void send(const std::string& bytes) {
        for (char c : bytes) put_char(d(), static_cast<uint8_t>(c));
    }
    DriverFixture f;
};

TEST(FileChannel, WritesOnlyWhenTheBufferIsFull) {
    Channel ch(DeviceKind::file);
    ASSERT_EQ(ch.d().error_count, 0);
    EXPECT_EQ(ch.f.sim.outstanding_allocations(), 1);
    // Exactly fills the buffer of 1024 bytes, and nothing reaches the file yet. The next byte,
    // which has no room, forces the write and is then alone in the buffer.
    ch.send(std::string(1024, 'a'));
    EXPECT_EQ(ch.f.sim.file_text("OUT.PS"), "");
    ch.send("b");
    EXPECT_EQ(ch.f.sim.file_text("OUT.PS"), std::string(1024, 'a'));
    EXPECT_EQ(ch.d().channel.buffer_fill, 1);
    close_channel(ch.d());
    EXPECT_EQ(ch.f.sim.file_text("OUT.PS"), std::string(1024, 'a') + "b");
    EXPECT_EQ(ch.f.sim.open_handle_count(), 0);
    EXPECT_EQ(ch.f.sim.outstanding_allocations(), 0);
    close_channel(ch.d());   // a second close does nothing
    EXPECT_EQ(ch.f.sim.file_text("OUT.PS"), std::string(1024, 'a') + "b");
}

// put_bytes leaves the file and the buffer as the same bytes through
// put_char would: a full buffer is written only when the next byte comes.
TEST(FileChannel, ByteRunsFillAndWriteTheBufferAsSingleBytesDo) {
    std::string run;
    // 2600 bytes span more than two buffers. As 26 does not divide 1024, each buffer starts at
    // another letter, and a block written twice or out of place would change the text.
    for (int i = 0; i < 2600; ++i) run += static_cast<char>('a' + i % 26);
    // Bytes already buffered before the run: none, one, one short of full, and full but not yet
    // written. With 1023 the total is 3623, so three buffers of 1024 are written and 551 bytes
    // remain.
    for (int lead : {0, 1, 1023, 1024}) {
        Channel bytes(DeviceKind::file);
        Channel singles(DeviceKind::file);
        bytes.send(std::string(static_cast<size_t>(lead), '-'));
        singles.send(std::string(static_cast<size_t>(lead), '-'));
        put_bytes(bytes.d(), reinterpret_cast<const uint8_t*>(run.data()), static_cast<int32_t>(run.size()));
        singles.send(run);
        // Compared before closing, because closing writes the rest and would hide a difference in
        // when the buffer was written.
        EXPECT_EQ(bytes.f.sim.file_text("OUT.PS"), singles.f.sim.file_text("OUT.PS")) << lead;
        EXPECT_EQ(bytes.d().channel.buffer_fill, singles.d().channel.buffer_fill) << lead;
        close_channel(bytes.d());
        close_channel(singles.d());
        EXPECT_EQ(bytes.f.sim.file_text("OUT.PS"), std::string(static_cast<size_t>(lead), '-') + run) << lead;
    }
}

TEST(FileChannel, ByteRunsOfNoBytesOrWithoutAFileSendNothing) {
    Channel ch(DeviceKind::file);
    const uint8_t byte = 'q';
    put_bytes(ch.d(), &byte, 0);
    EXPECT_EQ(ch.d().channel.buffer_fill, 0);
    ch.d().channel.file_handle = 0;   // as after a failed open
    put_bytes(ch.d(), &byte, 1);
    EXPECT_EQ(ch.d().channel.buffer_fill, 0);
}

TEST(SerialChannel, ByteRunsGoOutByteByByte) {
    Channel ch(DeviceKind::serial);
    const std::string text = "run of bytes";
    put_bytes(ch.d(), reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(ch.f.sim.serial_sent.begin(), ch.f.sim.serial_sent.end()), text);
}

TEST(FileChannel, FailuresAtOpenAreCountedAndLeaveNothingOpen) {
    // Fault 0 refuses the allocation, 1 refuses to create the file, and 2 leaves the name empty.
    // Each must count a single error and give back whatever had been obtained by then.
    for (int fault = 0; fault < 3; ++fault) {
        DriverFixture f;
        f.sim.fail_allocation = fault == 0;
        f.sim.fail_create = fault == 1;
        DataArea& d = f.area();
        d.channel.kind = DeviceKind::file;
        if (fault == 2) d.channel.output_file_name[0] = '\0';   // never given a name
        else std::snprintf(d.channel.output_file_name, sizeof d.channel.output_file_name, "OUT.PS");
        open_channel(d);
        EXPECT_EQ(d.error_count, 1) << fault;
        EXPECT_EQ(d.channel.file_handle, 0) << fault;
        EXPECT_EQ(f.sim.outstanding_allocations(), 0) << fault;
        put_char(d, 'x');   // dropped
        close_channel(d);
        EXPECT_EQ(f.sim.open_handle_count(), 0) << fault;
    }
}

TEST(FileChannel, AFullDiskLosesOneFlushAndGoesOn) {
    Channel ch(DeviceKind::file);
    // The first flush takes 1024 bytes and leaves room for 476, so the second is cut short and
    // loses 548. That counts one error, and the last byte is still accepted into the buffer,
    // whereas the ports drop everything once an error is counted.
    ch.f.sim.disk_space = 1500;
    ch.send(std::string(2049, 'z'));   // two flushes: 1024 fit, then 476 of 1024
    EXPECT_EQ(ch.d().error_count, 1);
    EXPECT_EQ(ch.d().channel.buffer_fill, 1);
    // Lifts the limit, so the byte still buffered reaches the file at close and the size comes to
    // 1525.
    ch.f.sim.disk_space = -1;
    close_channel(ch.d());
    EXPECT_EQ(ch.f.sim.file_text("OUT.PS").size(), 1024u + 476u + 1u);
}

TEST(DiscardChannel, OpensAndDropsEverything) {
    Channel ch(DeviceKind::discard);
    ch.send("anything");
    close_channel(ch.d());
    EXPECT_EQ(ch.d().error_count, 0);
    EXPECT_TRUE(ch.f.sim.file_names().empty());
}

TEST(ParallelChannel, NotReadyAtOpenAsksTheCriticalErrorHandler) {
    // Retry reads the status again and finds the printer ready, and ignore goes on regardless, so
    // neither counts an error. Abort and fail count one each.
    const struct {
        CriticalAnswer answer;
        int errors;
    } cases[] = {{CriticalAnswer::retry, 0}, {CriticalAnswer::ignore, 0}, {CriticalAnswer::abort, 1},
                 {CriticalAnswer::fail, 1}};
    for (const auto& c : cases) {
        DriverFixture f;
        f.sim.parallel_statuses = {0x20 | SimPlatform::kParallelReady};   // out of paper, then ready
        f.sim.critical_answers = {c.answer};
        f.area().channel.kind = DeviceKind::parallel;
        open_channel(f.area());
        // An assertion that ends the test, because the lines below index the first call.
        ASSERT_EQ(f.sim.critical_calls.size(), 1u);
        EXPECT_EQ(f.sim.critical_calls[0].device_name, "PRINTER");
        EXPECT_EQ(f.sim.critical_calls[0].error_class, 0x80);
        EXPECT_EQ(f.area().error_count, c.errors);
    }
}

TEST(ParallelChannel, ReadinessNeedsSelectedAndNotBusyWithoutErrors) {
    // Ready needs both 0x80 and 0x10 set, with 0x08 and 0x20 clear. So 0x98 and 0xB0 fail for
    // their extra bit, 0x80 and 0x10 fail for the missing one, and 0x91 passes because 0x01 does
    // not count here.
    const struct {
        uint8_t status;
        bool ready;
    } cases[] = {{0x90, true}, {0x98, false}, {0xB0, false}, {0x80, false}, {0x10, false}, {0x91, true}};
    for (const auto& c : cases) {
        DriverFixture f;
        f.sim.parallel_statuses = {c.status};
        f.area().channel.kind = DeviceKind::parallel;
        open_channel(f.area());
        // Readiness is seen from outside: the critical error handler is called at open exactly
        // when the status was judged not ready.
        EXPECT_EQ(f.sim.critical_calls.empty(), c.ready) << int(c.status);
    }
}

TEST(ParallelChannel, ARefusedByteIsOfferedAgain) {
    Channel ch(DeviceKind::parallel);
    // Three refusals in a row, each for a different bit on top of the ready pattern 0x90. The bit
    // 0x01, harmless in the check at open, does refuse a byte here. The byte must arrive once and
    // no error be counted.
    ch.f.sim.parallel_print_statuses = {0x01 | 0x90, 0x08 | 0x90, 0x20 | 0x90};
    ch.send("A");
    EXPECT_EQ(std::string(ch.f.sim.parallel_sent.begin(), ch.f.sim.parallel_sent.end()), "A");
    EXPECT_EQ(ch.d().error_count, 0);
}

TEST(PortChannels, WithAFailureCountedEveryByteIsDropped) {
    for (DeviceKind kind : {DeviceKind::serial, DeviceKind::parallel}) {
        Channel ch(kind);
        // Set by hand after a good open, so the bytes are dropped because of the count alone and
        // not because of a closed port.
        ch.d().error_count = 1;
        ch.send("lost");
        EXPECT_TRUE(ch.f.sim.serial_sent.empty());
        EXPECT_TRUE(ch.f.sim.parallel_sent.empty());
    }
}

TEST(SerialChannel, XoffHoldsTheNextByteUntilXon) {
    Channel ch(DeviceKind::serial);
    // After the first byte the printer sends XOFF, some noise, then XON.
    ch.f.sim.serial_arrivals = {{1, 19}, {1, 'n'}, {1, 17}};
    // The first byte goes out, then 19 (XOFF) stops the second. While waiting, the channel reads
    // and discards the noise, and only 17 (XON) releases the second byte.
    ch.send("ab");
    EXPECT_EQ(std::string(ch.f.sim.serial_sent.begin(), ch.f.sim.serial_sent.end()), "ab");
    EXPECT_TRUE(ch.f.sim.serial_received.empty());   // noise and XON consumed
}

TEST(SerialChannel, AnyOtherWaitingCharacterIsReadAndDropped) {
    Channel ch(DeviceKind::serial);
    ch.f.sim.serial_received = {'?'};
    ch.send("x");
    EXPECT_TRUE(ch.f.sim.serial_received.empty());
    EXPECT_EQ(ch.f.sim.serial_sent.size(), 1u);
}

TEST(SerialChannel, ASendTimeOutRetriesTheByte) {
    Channel ch(DeviceKind::serial);
    // Two attempts time out and the third succeeds. The byte appears once in what was sent, so a
    // failed attempt does not count as sent.
    ch.f.sim.serial_send_statuses = {0x80, 0x80};
    ch.send("q");
    EXPECT_EQ(std::string(ch.f.sim.serial_sent.begin(), ch.f.sim.serial_sent.end()), "q");
}

TEST(SerialChannel, ALineThatTimesOutAtInitialisationIsPutToTheUser) {
    DriverFixture f;
    // The first time-out is answered with retry, which initialises the line again. The second is
    // answered with abort, hence two calls to the handler but one error.
    f.sim.serial_init_statuses = {0x80, 0x80};
    f.sim.critical_answers = {CriticalAnswer::retry, CriticalAnswer::abort};
    f.area().channel.kind = DeviceKind::serial;
    open_channel(f.area());
    EXPECT_EQ(f.sim.critical_calls.size(), 2u);
    EXPECT_EQ(f.area().error_count, 1);
}

TEST(BoundedWaits, XonThatNeverComesGivesUpTheByte) {
    Channel ch(DeviceKind::serial);
    // Set after the open, so the limit applies to the waits of the sends below.
    ch.d().channel.port_timeout_ms = 500;
    ch.f.sim.serial_received = {19};   // XOFF and nothing more
    ch.send("xy");
    EXPECT_TRUE(ch.f.sim.serial_sent.empty());
    // One error for two bytes: the first gives up after waiting for XON, and the second is dropped
    // at once because an error is already counted.
    EXPECT_EQ(ch.d().error_count, 1);
    EXPECT_EQ(ch.d().channel.port_timed_out, 1);
}

TEST(BoundedWaits, APrinterThatRefusesForeverGivesUpTheByte) {
    Channel ch(DeviceKind::parallel);
    ch.d().channel.port_timeout_ms = 100;
    // A supply of refusals meant to outlast the limit of 100 ms. If it ran out first, the byte
    // would be accepted and the check for nothing sent would fail.
    ch.f.sim.parallel_print_statuses = std::deque<uint8_t>(1000, 0x08);
    ch.send("z");
    EXPECT_TRUE(ch.f.sim.parallel_sent.empty());
    EXPECT_EQ(ch.d().error_count, 1);
    EXPECT_EQ(ch.d().channel.port_timed_out, 1);
}

TEST(DefaultSelection, OutputSelectionByteChoosesKindAndPort) {
    // 0 to 2 select that parallel port, 3 and 4 select serial ports 0 and 1, 5 discards, and 6 and
    // 7 write to a file. The larger values tried, 8 and 255, fall back to serial port 0.
    const struct {
        uint8_t selection;
        DeviceKind kind;
        uint8_t port;
    } cases[] = {{0, DeviceKind::parallel, 0}, {1, DeviceKind::parallel, 1}, {2, DeviceKind::parallel, 2},
                 {3, DeviceKind::serial, 0},   {4, DeviceKind::serial, 1},   {5, DeviceKind::discard, 0},
                 {6, DeviceKind::file, 0},     {7, DeviceKind::file, 0},     {8, DeviceKind::serial, 0},
                 {255, DeviceKind::serial, 0}};
    for (const auto& c : cases) {
        const DefaultSelection s = default_selection(c.selection);
        EXPECT_EQ(s.kind, c.kind) << int(c.selection);
        EXPECT_EQ(s.port_number, c.port) << int(c.selection);
    }
}

TEST(PrinterDeviceHeader, NamesThePrinterAsACharacterDevice) {
    EXPECT_EQ(printer_device_header[0], 0xFF);
    EXPECT_EQ(printer_device_header[3], 0xFF);
    EXPECT_EQ(printer_device_header[5], 0x80);
    // The name field is eight bytes padded with a blank and has no terminator, so the length is
    // passed explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(printer_device_header + 10), 8), "PRINTER ");
}

}  // namespace
}  // namespace zok

namespace zok {
namespace {

TEST(PortChannels, NothingReachesAPortAfterCloseWorkstation) {
    test::DriverFixture f;
    f.call(Op::open_workstation, test::DriverFixture::open_arguments(0x0001, "\x00"));   // serial port 0
    f.call(Op::polyline, {}, {1, 2, 3, 4});
    f.close();
    // Taken after the close, so that anything closing sends belongs to the baseline and only the
    // later calls are measured.
    const size_t sent = f.sim.serial_sent.size();
    // Had the job sent nothing at all, the final comparison would hold at zero and prove nothing.
    ASSERT_GT(sent, 0u);
    f.call(Op::polyline, {}, {5, 6, 7, 8});
    f.call(Op::text, {'x'}, {10, 10});
    EXPECT_EQ(f.sim.serial_sent.size(), sent);
}

}  // namespace
}  // namespace zok
