// The POSIX layer: temporary files and directories where $TMPDIR says and
// private to their owner, the descriptor owner, and reads and writes that
// a signal does not cut short.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "posix/descriptor.h"
#include "posix/file_kind.h"
#include "posix/io.h"
#include "posix/temporary.h"
#include "tests/support/temp_directory.h"

namespace zok::posix {
namespace {

namespace fs = std::filesystem;

// F_GETFD changes nothing and fails on a closed number. It looks at the number alone, so a number
// that has been opened again for something else would also count as open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Keeps the set-id and sticky bits along with the nine permission bits, so an unexpected one
// breaks the comparison. A path that cannot be examined gives 0.
mode_t permissions_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// $TMPDIR set to dir (or unset, for nullopt) while it lasts.
class TemporaryDirectoryIs {
public:
    explicit TemporaryDirectoryIs(const std::optional<std::string>& dir) {
        // Saved as a copy before the variable changes, since setenv may invalidate what getenv
        // returned. When TMPDIR was not set, saved_ stays empty and the destructor unsets it
        // again.
        if (const char* was = std::getenv("TMPDIR")) saved_ = was;
        if (dir)
            ::setenv("TMPDIR", dir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ~TemporaryDirectoryIs() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

TEST(PosixTemporary, TheDirectoryIsTmpdirElseTmp) {
    test::TempDirectory scratch("zokposix");
    const struct {
        std::optional<std::string> tmpdir;
        // An empty TMPDIR counts as no TMPDIR: both lead to /tmp.
        std::string used;
    } cases[] = {{scratch.root(), scratch.root()}, {std::string(), "/tmp"}, {std::nullopt, "/tmp"}};
    for (const auto& c : cases) {
        // Lives for one turn of the loop, so each case starts from the TMPDIR the test program was
        // given.
        TemporaryDirectoryIs set(c.tmpdir);
        EXPECT_EQ(temporary_directory(), c.used);
    }
}

TEST(PosixTemporary, FilesAndDirectoriesArePrivateAndNotInherited) {
    test::TempDirectory scratch("zokposix");
    // Declared after scratch and therefore destroyed before it: TMPDIR is put back before the
    // directory it names goes away.
    TemporaryDirectoryIs set(scratch.root());
    std::string path;
    const Descriptor fd = make_temporary_file("zokps-job", &path);
    ASSERT_TRUE(fd) << std::strerror(errno);
    EXPECT_EQ(fs::path(path).parent_path(), scratch.path());
    // rfind from position 0 can match only at the start, so this asks whether the name begins with
    // the given prefix and a dash.
    EXPECT_EQ(fs::path(path).filename().string().rfind("zokps-job-", 0), 0u) << path;
    EXPECT_EQ(permissions_of(path), 0600u);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0) << "a program the host runs does not inherit it";

    const Descriptor nameless = make_nameless_temporary_file("zokps-spool");
    ASSERT_TRUE(nameless);
    ASSERT_EQ(::write(nameless.get(), "abc", 3), 3);
    std::size_t entries = 0;
    // Adds 1 for each entry other than the named file made above. The nameless file is still open
    // and holds three bytes at this point, but must not show up.
    for (const auto& entry : fs::directory_iterator(scratch.path())) entries += entry.path() != path;
    EXPECT_EQ(entries, 0u) << "a nameless file leaves no name behind";

    std::string directory;
    {
        TemporaryDirectory made("zokps");
        ASSERT_TRUE(made.made());
        directory = made.path();
        EXPECT_EQ(permissions_of(directory), 0700u);
        // The file inside makes the directory non-empty, so the removal at the end of the block
        // has to take the contents too. The stream is a temporary and is closed when this
        // statement ends.
        std::ofstream(directory + "/inside") << "x";
    }
    EXPECT_FALSE(fs::exists(directory)) << "removed with what it held";

    std::string named;
    {
        TemporaryFile file("zokps-pdf");
        ASSERT_TRUE(file.made());
        // The name is copied out because the object that knows it ends with the block, and the
        // check that follows needs it.
        named = file.path();
        EXPECT_EQ(permissions_of(named), 0600u);
    }
    EXPECT_FALSE(fs::exists(named));
}

TEST(PosixTemporary, AMovedDirectoryIsRemovedOnceByItsLastOwner) {
    test::TempDirectory scratch("zokposix");
    TemporaryDirectoryIs set(scratch.root());
    // Held in an optional so that the moved-from object can be destroyed at a chosen moment, while
    // the new owner is still alive.
    std::optional<TemporaryDirectory> first(std::in_place, "zokps");
    const std::string path = first->path();
    TemporaryDirectory second = std::move(*first);
    // Runs the destructor of the moved-from object; had it kept the path, the directory would
    // vanish here.
    first.reset();
    EXPECT_TRUE(fs::is_directory(path)) << "the one it moved from did not remove it";
    EXPECT_EQ(second.path(), path);
    second.remove();
    EXPECT_FALSE(fs::exists(path));
    // After an explicit remove() the object no longer counts as holding a directory.
    EXPECT_FALSE(second.made());
}

TEST(PosixTemporary, NoneWhereTheDirectoryCannotTakeOne) {
    TemporaryDirectoryIs set(std::string("/nonexistent-zok-directory"));
    // A value that can be recognised, to show that a failed call leaves the caller's string as it
    // was.
    std::string path = "unchanged";
    EXPECT_FALSE(make_temporary_file("zokps-job", &path));
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(TemporaryDirectory("zokps").made());
    EXPECT_FALSE(TemporaryFile("zokps-pdf").made());
}

TEST(PosixDescriptor, OneOwnerClosesItOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        Descriptor read_end(fds[0]);
        Descriptor moved = std::move(read_end);
        // The moved-from owner must report itself closed while the number stays open under the new
        // owner.
        EXPECT_FALSE(read_end.is_open());
        EXPECT_EQ(moved.get(), fds[0]);
        EXPECT_TRUE(is_open(fds[0]));
    }
    EXPECT_FALSE(is_open(fds[0])) << "closed when its owner ended";

    Descriptor write_end(fds[1]);
    // release() hands back the number without closing it, so the caller has to close it or give it
    // to an owner, as reset(given) does below.
    const int given = write_end.release();
    EXPECT_EQ(given, fds[1]);
    EXPECT_FALSE(write_end.is_open());
    EXPECT_TRUE(is_open(given)) << "released: the caller's now";
    write_end.reset(given);
    Descriptor other;
    // Move assignment into an empty owner; the number must survive it and be closed only by the
    // reset() that follows.
    other = std::move(write_end);
    EXPECT_TRUE(is_open(given));
    other.reset();
    EXPECT_FALSE(is_open(given));
}

// SIGALRM every millisecond, without SA_RESTART, while it lasts: every
// blocking call in between is interrupted.
class SignalStorm {
public:
    SignalStorm() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART a blocking call comes back with EINTR instead of being resumed by the
        // system, which is the case the functions under test must handle. The handler goes in
        // before the timer starts, because the default action of SIGALRM ends the process.
        action.sa_flags = 0;
        ::sigaction(SIGALRM, &action, &saved_);
        // The interval comes first and the first expiry second, both 0 seconds and 1000
        // microseconds.
        const itimerval every{{0, 1000}, {0, 1000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    // The timer is stopped before the old handler returns, since a late SIGALRM under the default
    // action would end the program.
    ~SignalStorm() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &saved_, nullptr);
    }

private:
    struct sigaction saved_ {};
};

TEST(PosixIo, SignalsDoNotCutReadsWritesOrWaitsShort) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const Descriptor read_end(fds[0]), write_end(fds[1]);
    const std::string data(1 << 20, 'z');   // far more than the pipe holds
    std::string got;
    std::thread reader([&] {
        // Slowly, so that the writer blocks again and again.
        std::vector<char> buffer(8192);
        for (;;) {
            // 1 MiB in pieces of at most 8192 bytes takes at least 128 reads, each after a pause,
            // so the writer meets a full pipe many times while signals arrive.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const ssize_t n = read_some(read_end.get(), buffer.data(), buffer.size());
            if (n <= 0) return;
            got.append(buffer.data(), static_cast<std::size_t>(n));
            // The write end stays open in this test, so no end of file arrives; the reader has to
            // stop by count.
            if (got.size() == data.size()) return;
        }
    });
    {
        SignalStorm storm;
        int error = 0;
        EXPECT_TRUE(write_all(write_end.get(), data.data(), data.size(), &error)) << std::strerror(error);
        // Joined before got is looked at, because the thread appends to it without a lock. It also
        // leaves the pipe empty for the wait below.
        reader.join();
        EXPECT_EQ(got.size(), data.size());

        const auto start = std::chrono::steady_clock::now();
        // The write end is still open and the pipe is empty, so the wait can end only by its
        // timeout, not by data or a hang-up.
        EXPECT_FALSE(wait_until_ready(read_end.get(), POLLIN, 100)) << "nothing came";
        sleep_ms(100);
        // 100 ms of waiting plus 100 ms of sleeping. A wait that gave up at its first signal would
        // last about 1 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200))
            << "each wait lasted its whole time";
    }
}

TEST(PosixIo, AWriteThatFailsSaysWhy) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const Descriptor write_end(fds[1]);
    struct sigaction ignore {}, saved {};
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process;
    // ignored, the write fails with EPIPE instead.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    int error = 0;
    EXPECT_FALSE(write_all(write_end.get(), "abc", 3, &error));
    EXPECT_EQ(error, EPIPE);
    ::sigaction(SIGPIPE, &saved, nullptr);
    // The pipe still has no reader, yet a length of 0 succeeds. The error pointer may be left out.
    EXPECT_TRUE(write_all(write_end.get(), "", 0)) << "nothing to write is written";
}

TEST(PosixFileKind, WhatAPathLeadsToLinksFollowed) {
    test::TempDirectory scratch("zokposix");
    scratch.file("plain");
    scratch.dir("dir");
    ASSERT_EQ(::mkfifo(scratch.at("fifo").c_str(), 0600), 0);
    fs::create_symlink(scratch / "fifo", scratch / "to-fifo");
    // The link itself exists but its target does not, and the answer expected is missing, not a
    // link.
    fs::create_symlink(scratch / "missing", scratch / "dangling");
    const int unix_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = scratch.at("sock");
    // Strictly less, to leave room for the terminating zero that strcpy writes into the fixed-size
    // sun_path.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding is what creates the socket's name in the file system; the descriptor is closed only
    // after the checks.
    ASSERT_EQ(::bind(unix_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        FileKind kind;
    } cases[] = {
        {scratch.at("plain"), FileKind::regular},      {scratch.at("dir"), FileKind::directory},
        {scratch.at("fifo"), FileKind::fifo},          {scratch.at("to-fifo"), FileKind::fifo},
        {"/dev/null", FileKind::character_device},     {socket_path, FileKind::socket},
        {scratch.at("missing"), FileKind::missing},    {scratch.at("dangling"), FileKind::missing},
    };
    for (const auto& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
    // On Linux, opening a FIFO for both reading and writing does not wait for a partner. The kind
    // is then asked of the descriptor, and -1 must give missing rather than an error.
    const Descriptor fifo(::open(scratch.at("fifo").c_str(), O_RDWR | O_NONBLOCK));
    EXPECT_EQ(descriptor_kind(fifo.get()), FileKind::fifo);
    EXPECT_EQ(descriptor_kind(-1), FileKind::missing);
    ::close(unix_socket);
}

}  // namespace
}  // namespace zok::posix
