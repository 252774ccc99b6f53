// The port targets: what kind each target text makes (judged again at each
// open, a FIFO told from a file by one rule), and what a spooler target
// hands on and what it keeps back.
#include "dos_linux/port_targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos_linux/host_ports.h"
#include "tests/support/temp_directory.h"

namespace zok {
namespace {

namespace fs = std::filesystem;

// Line setup word for serial_initialise: 9600 baud, no parity, 8 data bits, 1 stop bit, the same
// line that the spooler test spells out as a SerialLine.
constexpr uint8_t k9600_8N1 = 0xE3;

// A spooler that keeps what each delivery held.
class KeepingSpooler : public JobSpooler {
public:
    // Accepts any target text and leaves the reason string alone, so a refusal seen in a test
    // cannot come from this spooler.
    bool takes(std::string_view, std::string*) const override { return true; }
    void deliver(const std::string& port, const std::string& target, const std::string& path) override {
        // The bytes have to be read during the call: the spool file is gone once close() returns,
        // as the spooler test checks.
        std::ifstream in(path, std::ios::binary);
        delivered.push_back(port + " " + target + ": " +
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        struct stat st;
        // A failed stat is kept as mode 0, which cannot pass for the expected 0600.
        spool_modes.push_back(::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0);
        spool_paths.push_back(path);
    }
    // The spooler test clears this list before each case, but the modes and paths go on growing,
    // so it reads those two with back().
    std::vector<std::string> delivered;
    std::vector<mode_t> spool_modes;
    std::vector<std::string> spool_paths;
};

// Builds a context whose first member fails with -1 and a reason, so nothing here gets a
// descriptor through it. The spooler may be null, which is enough when a target is only asked for
// its kind.
TargetContext context_with(std::shared_ptr<JobSpooler> spooler = nullptr) {
    return TargetContext{[](const std::string&, std::string* why) {
                             *why = "not in this test";
                             return -1;
                         },
                         std::move(spooler), 1000};
}

TEST(PortTargets, TheTextSaysTheKindAndOnlyAFileCanBeReadBack) {
    test::TempDirectory scratch("zoktargets");
    scratch.file("plain.out");
    ASSERT_EQ(::mkfifo(scratch.at("fifo").c_str(), 0600), 0);
    // Links are made to a FIFO and to a device, because the kind expected is that of what the link
    // leads to, not of the link.
    fs::create_symlink(scratch / "fifo", scratch / "to-fifo");
    fs::create_symlink("/dev/null", scratch / "to-null");
    const struct {
        std::string text;
        PortTargetKind kind;
    } cases[] = {
        {"-", PortTargetKind::standard_output},
        {"tcp:127.0.0.1:9100", PortTargetKind::tcp_socket},
        {"tcp:[::1]:9100", PortTargetKind::tcp_socket},
        {"ipp://printer.local/ipp/print", PortTargetKind::spooler},
        {"/dev/null", PortTargetKind::character_device},
        {scratch.at("to-null"), PortTargetKind::character_device},
        {scratch.at("fifo"), PortTargetKind::fifo},
        {scratch.at("to-fifo"), PortTargetKind::fifo},
        {scratch.at("plain.out"), PortTargetKind::file},
        {scratch.at("not-yet.out"), PortTargetKind::file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<PortTarget> target = make_port_target("LPT1", c.text, context_with());
        EXPECT_EQ(target->kind(), c.kind);
        // Reading back is expected for a file alone, which includes a path where nothing exists
        // yet.
        EXPECT_EQ(can_be_read_back(target->kind()), c.kind == PortTargetKind::file);
    }
}

TEST(PortTargets, APortsKindIsWhatItsPathIsWhenTheJobOpensIt) {
    test::TempDirectory scratch("zoktargets");
    std::string error;
    HostPorts ports(error);
    const std::string path = scratch.at("LATER");
    // The port is mapped in lower case, yet describe() and the error text below name it LPT1.
    ASSERT_TRUE(ports.map_port("lpt1", path));
    // The first argument is true for a serial port and false for a parallel one, and the second
    // counts from 0: (false, 0) is LPT1 and (true, 2) is COM3.
    EXPECT_EQ(ports.target_kind(false, 0), PortTargetKind::file) << "nothing there yet: a file is made";
    EXPECT_EQ(ports.describe(false, 0), "LPT1 (" + path + ")");
    // The FIFO appears only after map_port, so a kind remembered from the mapping would still say
    // file.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ports.target_kind(false, 0), PortTargetKind::fifo);
    // Nobody reads it: the open is refused at once, and the port still
    // says what it found.
    EXPECT_EQ(ports.parallel_status(0), kParallelIoError);
    EXPECT_EQ(error, "cannot open " + path + " for LPT1: it is a FIFO that nobody reads");
    EXPECT_EQ(ports.target_kind(false, 0), PortTargetKind::fifo);
    EXPECT_EQ(ports.target_kind(true, 2), PortTargetKind::standard_output) << "a port not mapped";
    EXPECT_EQ(ports.describe(true, 2), "COM3 (standard output)");
}

TEST(PortTargets, WhatEveryPortIsSentToIsAPathWhateverItLooksLike) {
    std::string error;
    HostPorts ports(error);
    ASSERT_TRUE(ports.map_port("COM1", "tcp:127.0.0.1:9100"));
    EXPECT_EQ(ports.target_kind(true, 0), PortTargetKind::tcp_socket);
    // The same tcp: text that map_port took for a socket is a plain path here. Only "-" keeps its
    // special meaning, as the last check shows.
    for (const std::string text : {"tcp:127.0.0.1:9100", "ipp://printer/queue"}) {
        ports.send_every_port_to(text);
        EXPECT_EQ(ports.target_kind(true, 0), PortTargetKind::file) << text;
        EXPECT_EQ(ports.target_kind(false, 2), PortTargetKind::file) << text << ", a port not mapped before";
    }
    ports.send_every_port_to("-");
    EXPECT_EQ(ports.target_kind(true, 0), PortTargetKind::standard_output);
}

TEST(PortTargets, ASpoolerGetsAWholeJobOnlyAndTheSpoolFileGoesEitherWay) {
    test::TempDirectory scratch("zoktargets");
    const char* was = std::getenv("TMPDIR");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the pointer serves only to tell a variable that was unset from one that was empty.
    const std::string saved = was != nullptr ? was : "";
    ::setenv("TMPDIR", scratch.root().c_str(), 1);
    auto spooler = std::make_shared<KeepingSpooler>();
    const SerialLine line{9600, 'N', 1, 8};
    const struct {
        const char* what;
        std::string bytes;
        bool whole;
        bool delivered;
    } cases[] = {
        {"a whole job", "%!PS job", true, true},
        {"a job that lost bytes", "%!PS part", false, false},
        {"an empty job", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spooler->delivered.clear();
        const std::unique_ptr<PortTarget> target = make_port_target("COM2", "ipp://p/q", context_with(spooler));
        std::string why;
        ASSERT_TRUE(target->open(line, &why)) << why;
        // For the empty job this writes 0 bytes, which must succeed as well.
        EXPECT_TRUE(target->write(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
        EXPECT_TRUE(target->flush());
        // The flag decides the delivery: false keeps the job back although its bytes were written,
        // and true still delivers nothing when the job is empty.
        target->close(c.whole);
        EXPECT_EQ(spooler->delivered.size(), c.delivered ? 1u : 0u);
        // The size check above does not stop the test, so the list is tested again before its
        // first entry is read.
        if (c.delivered && !spooler->delivered.empty()) {
            EXPECT_EQ(spooler->delivered[0], "COM2 ipp://p/q: " + c.bytes);
            EXPECT_EQ(spooler->spool_modes.back(), 0600u) << "only its owner reads the job";
            EXPECT_EQ(fs::path(spooler->spool_paths.back()).parent_path(), scratch.path());
        }
        // Checked for all three cases: a job kept back must not leave its spool file behind
        // either.
        EXPECT_TRUE(fs::is_empty(scratch.path())) << "the spool file is gone";
    }
    if (was != nullptr)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(PortTargets, OnlyTargetsOfTheirOwnHoldADescriptor) {
    test::TempDirectory scratch("zoktargets");
    std::string error;
    HostPorts ports(error);
    ASSERT_TRUE(ports.map_port("COM1", "-"));
    ASSERT_TRUE(ports.map_port("COM2", "/dev/null"));
    ASSERT_TRUE(ports.map_port("LPT1", scratch.at("job.out")));
    // This opens COM1 on standard output, which the count leaves out because the port does not own
    // that descriptor.
    ports.serial_initialise(0, k9600_8N1);
    EXPECT_EQ(ports.open_descriptor_count(), 0) << "standard output is never the port's to close";
    ports.serial_initialise(1, k9600_8N1);
    // The status call is made for its side effect of opening job.out; with COM2 on /dev/null that
    // makes two descriptors.
    ports.parallel_status(0);
    EXPECT_EQ(ports.open_descriptor_count(), 2) << error;
    ports.release_all();
    EXPECT_EQ(ports.open_descriptor_count(), 0);
}

}  // namespace
}  // namespace zok
