// The bounds that end a stream which is no script: an endless pipe of calls
// stops being read past the bound, a line too long to be a call ends the
// check where it stands, and standard input is kept only as far as those
// bounds. The bounds of the program are far larger than a test can feed
// (1 GiB), so the readers are given small ones here; the line bound is the
// program's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "host/script/call_script.h"
#include "host/script/script_stream.h"
#include "host/script/spool_file.h"

namespace zok::host {
namespace {

// A pipe whose writer sends `unit` again and again until the reader closes
// its end.
class EndlessPipe {
public:
    explicit EndlessPipe(std::string unit, std::string start = "") {
        ::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) != 0) return;
        read_fd_ = fds[0];
        writer_ = std::thread([fd = fds[1], unit = std::move(unit), start = std::move(start), this] {
            bool open = start.empty() || ::write(fd, start.data(), start.size()) > 0;
            while (open) {
                const ssize_t n = ::write(fd, unit.data(), unit.size());
                open = n > 0;
                if (open) written_ += static_cast<uint64_t>(n);
            }
            ::close(fd);
        });
    }
    ~EndlessPipe() {
        close_reader();
        if (writer_.joinable()) writer_.join();
    }
    EndlessPipe(const EndlessPipe&) = delete;
    EndlessPipe& operator=(const EndlessPipe&) = delete;
    int fd() const { return read_fd_; }
    void close_reader() {
        if (read_fd_ >= 0) ::close(read_fd_);
        read_fd_ = -1;
    }

private:
    int read_fd_ = -1;
    std::thread writer_;
    std::atomic<uint64_t> written_{0};
};

constexpr uint64_t kSmallBound = 1 << 20;

TEST(ScriptBounds, AnEndlessStreamOfCallsStopsAtTheBound) {
    EndlessPipe pipe("update_workstation\n");
    BlockReader blocks(pipe.fd(), kSmallBound);
    ScriptBlock block;
    uint64_t bytes = 0;
    while (blocks.next(block)) bytes += block.size;
    EXPECT_TRUE(blocks.too_long());
    EXPECT_EQ(blocks.error(), 0);
    EXPECT_LE(bytes, kSmallBound);
    EXPECT_GT(bytes, kSmallBound - 64);
}

TEST(ScriptBounds, ALineTooLongForACallEndsTheCheckAtOnce) {
    // Zeros without a line end, for ever: one fault, on line 1.
    EndlessPipe pipe(std::string(4096, '\0'));
    const CheckedScript script = CheckedScript::read(pipe.fd(), "<stdin>");
    ASSERT_EQ(script.errors().size(), 1u);
    EXPECT_EQ(script.errors()[0].message(), "<stdin>:1:" + std::to_string(kLongestScriptLine + 1) +
                                                ": error: line longer than " + std::to_string(kLongestScriptLine) +
                                                " bytes");
    EXPECT_EQ(script.calls(), 0u);
}

TEST(ScriptBounds, StandardInputIsKeptOnlyAsFarAsTheBounds) {
    struct Case {
        const char* what;
        std::string start;
        std::string unit;
        uint64_t most_bytes;
        std::size_t longest_line;
        uint64_t most_kept;
    };
    const Case cases[] = {
        {"endless calls", "", "polyline pts 1 2 3 4\n", kSmallBound, 0, kSmallBound + 256 * 1024},
        // The copy stops within a read block of the long line.
        {"an endless line", "polyline\n", std::string(4096, 'x'), UINT64_MAX, kLongestScriptLine,
         kLongestScriptLine + 2 * 256 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndlessPipe pipe(c.unit, c.start);
        CopyBounds bounds;
        bounds.most_bytes = c.most_bytes;
        bounds.longest_line = c.longest_line;
        std::string why;
        const int kept = copy_to_private_file(pipe.fd(), &why, bounds);
        ASSERT_GE(kept, 0) << why;
        struct stat st;
        ASSERT_EQ(::fstat(kept, &st), 0);
        EXPECT_LE(static_cast<uint64_t>(st.st_size), c.most_kept);
        EXPECT_GT(st.st_size, 0);
        ::close(kept);
    }
}

TEST(ScriptBounds, AMetafileMarkAndTheBytesBeforeTheCopyAreKept) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string rest = "after the mark";
    ASSERT_EQ(::write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fds[1]);
    const uint8_t mark[2] = {0xFF, 0xFF};
    CopyBounds bounds;
    bounds.prefix = mark;
    bounds.prefix_bytes = sizeof mark;
    std::string why;
    const int kept = copy_to_private_file(fds[0], &why, bounds);
    ::close(fds[0]);
    ASSERT_GE(kept, 0) << why;
    char back[64] = {};
    const ssize_t n = ::read(kept, back, sizeof back);
    ::close(kept);
    EXPECT_EQ(std::string(back, static_cast<std::size_t>(n > 0 ? n : 0)), std::string("\xFF\xFF") + rest);
}

}  // namespace
}  // namespace zok::host
