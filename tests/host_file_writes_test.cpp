// The job's way to the disk on the host: the driver's file channel hands over
// 1024 bytes at a time, the host file service writes them in blocks of 64 KiB,
// and a write that fails still counts as a failed write of the job, at the
// latest when the channel closes. Real files, a real full device (/dev/full)
// and a real file size limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/data_area.h"
#include "core/output_channel.h"
#include "driver/data_area_setup.h"
#include "dos_linux/host_platform.h"
#include "dos_linux/host_ports.h"
#include "tests/support/temp_directory.h"

namespace zok {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = WriteGather::kBlockBytes;

// A fresh temporary directory that is the current directory (drive D:)
// while the test runs.
struct TempCurrentDirectory : test::TempDirectory {
    TempCurrentDirectory() : test::TempDirectory("host_writes"), here(path()) {}
    std::size_t size_on_disk(const std::string& name) const {
        struct stat st {};
        return ::stat(at(name).c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    }
    test::InDirectory here;
};

// The size of a job's file while it is written: it has no name until it is
// closed, so it is found among this process's descriptors, as the system
// shows an unnamed file ("DIR/#123 (deleted)").
std::size_t unnamed_size_in(const fs::path& dir) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        const std::string target = fs::read_symlink(entry.path(), failed).string();
        struct stat st {};
        if (!failed && target.rfind(dir.string() + "/", 0) == 0 && target.find(" (deleted)") != std::string::npos &&
            ::stat(entry.path().c_str(), &st) == 0)
            return static_cast<std::size_t>(st.st_size);
    }
    return 0;
}

std::string job_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>("%!PS 0123456789 moveto\r\n"[i % 24]);
    return s;
}

// The driver's output channel on the host platform, open to a DOS file name.
struct HostChannel {
    explicit HostChannel(const char* name) : area(std::make_unique<DataArea>()) {
        initialise_data_area(*area, platform);
        platform.paths().map_drive('E', "/dev");
        area->channel.kind = DeviceKind::file;
        std::snprintf(area->channel.output_file_name, sizeof area->channel.output_file_name, "%s", name);
    }
    ~HostChannel() { close_channel(*area); }
    DataArea& d() { return *area; }
    void send(const std::string& bytes) {
        put_bytes(d(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    }
    HostPlatform platform;
    std::unique_ptr<DataArea> area;
};

TEST(HostFileWrites, KibibyteWritesReachTheDiskIn64KibBlocksAndAllOfThemAtCommit) {
    TempCurrentDirectory dir;
    HostPlatform platform;
    const int16_t out = platform.create_file("OUT.PS");
    ASSERT_NE(out, 0);
    const std::string job = job_bytes(kBlock + 10 * 1024 + 5);
    std::size_t sent = 0;
    const auto write_kib = [&] {
        const std::size_t n = std::min<std::size_t>(1024, job.size() - sent);
        ASSERT_EQ(platform.write_file(out, reinterpret_cast<const uint8_t*>(job.data()) + sent, static_cast<uint16_t>(n)), n);
        sent += n;
    };
    for (int i = 0; i < 63; ++i) write_kib();
    EXPECT_EQ(unnamed_size_in(dir.path()), 0u) << "63 KiB are still gathered";
    write_kib();
    EXPECT_EQ(unnamed_size_in(dir.path()), kBlock) << "the 64th KiB fills the block, which is written whole";
    while (sent < job.size()) write_kib();
    EXPECT_EQ(unnamed_size_in(dir.path()), kBlock);
    EXPECT_TRUE(platform.commit_file(out));
    EXPECT_EQ(unnamed_size_in(dir.path()), job.size());
    EXPECT_FALSE(fs::exists(dir.at("OUT.PS"))) << "named only when closed";
    platform.close_file(out);
    EXPECT_EQ(dir.read("OUT.PS"), job);
}

// A file the driver creates goes where -o sends it (a named file, or a
// descriptor of the print filter) in the same 64 KiB blocks as a file of
// its own name.
TEST(HostFileWrites, CreatedFilesSentElsewhereAreWrittenIn64KibBlocksToo) {
    for (bool to_descriptor : {false, true}) {
        SCOPED_TRACE(to_descriptor ? "to a descriptor" : "to a named file");
        TempCurrentDirectory dir;
        HostPlatform platform;
        const int fd = ::open(dir.at("TARGET.PS").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        if (to_descriptor) {
            platform.send_created_files_to(fd);
        } else {
            platform.send_created_files_to_file("TARGET.PS");
        }
        // A named file takes the run's jobs unnamed until the first is whole.
        const auto written = [&] { return to_descriptor ? dir.size_on_disk("TARGET.PS") : unnamed_size_in(dir.path()); };
        const int16_t out = platform.create_file("OUT.PS");
        ASSERT_NE(out, 0);
        const std::string job = job_bytes(kBlock + 300);
        for (std::size_t sent = 0; sent < job.size(); sent += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, job.size() - sent);
            ASSERT_EQ(platform.write_file(out, reinterpret_cast<const uint8_t*>(job.data()) + sent,
                                          static_cast<uint16_t>(n)),
                      n);
            if (sent + n == kBlock - 1024) {
                EXPECT_EQ(written(), 0u) << "63 KiB are still gathered";
            }
        }
        EXPECT_EQ(written(), kBlock);
        platform.close_file(out);
        EXPECT_EQ(dir.read("TARGET.PS"), job);
        ::close(fd);
    }
}

// What a close finds gathered is written before the job takes its name; a
// job still open when the platform ends was cut short and takes none.
TEST(HostFileWrites, CloseWritesWhatIsGatheredAndAFileLeftOpenIsNotNamed) {
    TempCurrentDirectory dir;
    const std::string job = job_bytes(3000);
    {
        HostPlatform platform;
        const int16_t a = platform.create_file("A.PS");
        const int16_t b = platform.create_file("B.PS");
        platform.write_file(a, reinterpret_cast<const uint8_t*>(job.data()), 3000);
        platform.write_file(b, reinterpret_cast<const uint8_t*>(job.data()), 1000);
        platform.close_file(a);
        EXPECT_EQ(dir.read("A.PS"), job);
        EXPECT_FALSE(fs::exists(dir.at("B.PS")));
    }
    EXPECT_FALSE(fs::exists(dir.at("B.PS"))) << "a file left open is a job cut short";
    EXPECT_EQ(dir.read("A.PS"), job);
}

TEST(HostFileWrites, SeeksAndReadsOfACreatedFileSeeWhatWasWritten) {
    TempCurrentDirectory dir;
    HostPlatform platform;
    const int16_t h = platform.create_file("OUT.PS");
    platform.write_file(h, reinterpret_cast<const uint8_t*>("abcdef"), 6);
    EXPECT_EQ(platform.seek_file(h, 0, 2), 6);
    EXPECT_EQ(platform.seek_file(h, 2, 0), 2);
    uint8_t got[4] = {};
    EXPECT_EQ(platform.read_file(h, got, 4), 4);
    EXPECT_EQ(std::string(got, got + 4), "cdef");
    platform.close_file(h);
}

// The channel's jobs of every length, each complete in the file the moment
// the channel has closed, with no failure counted.
TEST(HostFileWrites, TheJobIsWholeOnDiskWhenTheChannelCloses) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{1024}, kBlock - 1, kBlock,
                                     kBlock + 1, 5 * kBlock + 777}) {
        SCOPED_TRACE(length);
        TempCurrentDirectory dir;
        HostChannel ch("OUT.PS");
        open_channel(ch.d());
        ASSERT_EQ(ch.d().error_count, 0);
        const std::string job = job_bytes(length);
        for (std::size_t at = 0; at < length; at += 1000) ch.send(job.substr(at, 1000));
        close_channel(ch.d());
        EXPECT_EQ(ch.d().error_count, 0);
        EXPECT_EQ(dir.read("OUT.PS"), job);
        EXPECT_EQ(ch.platform.open_handle_count(), 0);
    }
}

// A full device takes nothing: the failure shows in error_count during a job
// long enough to fill a block, and when the channel closes in any job, even
// after close workstation has cleared the count before its trailer.
TEST(HostFileWrites, AFullDeviceCountsAFailedWriteAtTheLatestWhenTheChannelCloses) {
    const struct {
        const char* label;
        std::size_t body;
        bool failed_before_close;
    } cases[] = {
        {"a job shorter than the driver's buffer", 100, false},
        {"a job shorter than a block", kBlock - 2048, false},
        {"a job of several blocks", 3 * kBlock, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HostChannel ch("E:\\FULL");
        open_channel(ch.d());
        ASSERT_EQ(ch.d().error_count, 0) << ch.platform.last_error();
        ch.send(job_bytes(c.body));
        EXPECT_EQ(ch.d().error_count != 0, c.failed_before_close);
        ch.d().error_count = 0;   // as close workstation does before the trailer
        ch.send("%%EOF\r\n");
        close_channel(ch.d());
        EXPECT_GE(ch.d().error_count, 1);
        EXPECT_EQ(ch.platform.open_handle_count(), 0);
    }
}

// A file that may not grow past a limit keeps every byte of the job up to
// the limit, as writes of 1024 bytes would leave it, and the loss is counted.
// A job cut short is not given its name: a file there before stays as it
// was, and no part of the job is left under any name.
TEST(HostFileWrites, AFileThatReachesItsSizeLimitIsNotNamed) {
    TempCurrentDirectory dir;
    dir.file("OUT.PS", "the job before");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    constexpr rlim_t kLimit = 100000;
    const std::string job = job_bytes(3 * kBlock);
    Word errors = 0;
    {
        HostChannel ch("OUT.PS");
        open_channel(ch.d());
        ASSERT_EQ(ch.d().error_count, 0);
        rlimit limited = saved;
        limited.rlim_cur = kLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        ch.send(job);
        close_channel(ch.d());
        errors = ch.d().error_count;
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_GE(errors, 1);
    EXPECT_EQ(dir.read("OUT.PS"), "the job before");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"OUT.PS"});
}

// A port mapped to a file takes the job a byte at a time and writes it in
// blocks of 64 KiB, the rest when the job releases the port.
TEST(HostFileWrites, APortsFileTargetIsWrittenIn64KibBlocks) {
    TempCurrentDirectory dir;
    std::string why;
    HostPorts ports(why);
    ASSERT_TRUE(ports.map_port("LPT1", "PORT.OUT"));
    const std::string job = job_bytes(kBlock + 300);
    for (std::size_t i = 0; i < job.size(); ++i) {
        ASSERT_EQ(ports.parallel_print(0, static_cast<uint8_t>(job[i])) & kParallelTimeOut, 0);
        if (i == kBlock - 2) {
            EXPECT_EQ(unnamed_size_in(dir.path()), 0u) << "a byte short of a block";
        }
    }
    EXPECT_EQ(unnamed_size_in(dir.path()), kBlock);
    ports.release(false, 0);
    EXPECT_EQ(dir.read("PORT.OUT"), job);
}

}  // namespace
}  // namespace zok
