// The host's DOS file, search and memory services on the real file system.
#include "dos_linux/host_platform.h"
#include "host/print/not_ready.h"
#include "host/report/reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/temp_directory.h"

namespace zok {
namespace {

namespace fs = std::filesystem;

// A fresh temporary directory that is also the current directory (drive D:)
// while the test runs.
struct TempCurrentDirectory : test::TempDirectory {
    // The base class is built before the member, so path() already names the new directory when
    // here enters it. Destruction runs the other way round: here goes first, while the directory
    // still exists.
    TempCurrentDirectory() : test::TempDirectory("host_platform"), here(path()) {}
    test::InDirectory here;
};

// Seventy blocks of 1000 bytes make 70000, more than a 16-bit offset can express (65535), so the
// positions must be carried in a wider type.
TEST(HostFiles, SeventyThousandBytesWrittenSeekEndGivesTheirCount) {
    TempCurrentDirectory dir;
    HostPlatform platform;
    int16_t out = platform.create_file("BIG.DAT");
    ASSERT_EQ(out, HostPlatform::kFirstFileHandle);
    uint8_t block[1000];
    for (int i = 0; i < 70; ++i) {
        // Each block is filled with its own number, so the byte at offset n is n / 1000 and a read
        // shows which position it came from.
        std::memset(block, i, sizeof block);
        ASSERT_EQ(platform.write_file(out, block, sizeof block), sizeof block);
    }
    platform.close_file(out);

    // Created in upper case and opened in lower case: the lookup ignores case although the Linux
    // file system does not.
    int16_t in = platform.open_file("big.dat");
    ASSERT_NE(in, 0);
    // The last argument is the origin: 0 from the start, 1 from the current position, 2 from the
    // end.
    EXPECT_EQ(platform.seek_file(in, 0, 2), 70000);
    EXPECT_EQ(platform.seek_file(in, 35500, 0), 35500);
    // 35500 - 500 = 35000, the first byte of block 35, which is the value the read below expects.
    EXPECT_EQ(platform.seek_file(in, -500, 1), 35000);
    ASSERT_EQ(platform.read_file(in, block, sizeof block), sizeof block);
    EXPECT_EQ(block[0], 35);
    // Only 70000 - 69990 = 10 bytes remain, so asking for 1000 gives a short count, and the next
    // read gives 0.
    EXPECT_EQ(platform.seek_file(in, -10, 2), 69990);
    EXPECT_EQ(platform.read_file(in, block, sizeof block), 10);
    EXPECT_EQ(platform.read_file(in, block, sizeof block), 0) << "end of file";
    platform.close_file(in);
    EXPECT_EQ(platform.open_handle_count(), 0);
}

TEST(HostFiles, CreatedFileKeepsItsCaseAndAnExistingOneIsReused) {
    TempCurrentDirectory dir;
    HostPlatform platform;
    int16_t h = platform.create_file("MixedCase.Ps");
    ASSERT_NE(h, 0);
    platform.write_file(h, reinterpret_cast<const uint8_t*>("first job"), 9);
    platform.close_file(h);
    EXPECT_EQ(dir.read("MixedCase.Ps"), "first job");

    h = platform.create_file("MIXEDCASE.PS");
    ASSERT_NE(h, 0);
    // The second text is shorter than the first, so a file that was reused but not emptied would
    // read "twost job".
    platform.write_file(h, reinterpret_cast<const uint8_t*>("two"), 3);
    platform.close_file(h);
    EXPECT_EQ(dir.read("MixedCase.Ps"), "two") << "emptied and reused";
    EXPECT_FALSE(fs::exists(dir.at("MIXEDCASE.PS")));
}

TEST(HostFiles, FailuresGiveZeroAndSayWhy) {
    TempCurrentDirectory dir;
    HostPlatform platform;
    EXPECT_EQ(platform.open_file("NOPE.TXT"), 0);
    EXPECT_EQ(platform.last_error(), "cannot open NOPE.TXT: No such file or directory");
    // The tests run as root, who may write anywhere: a missing directory is
    // what makes the create fail.
    EXPECT_EQ(platform.create_file("NODIR\\OUT.PS"), 0);
    EXPECT_EQ(platform.last_error(), "cannot create NODIR\\OUT.PS: No such file or directory");
    EXPECT_EQ(platform.create_file("Q:\\OUT.PS"), 0);
    EXPECT_EQ(platform.last_error(), "cannot create Q:\\OUT.PS: drive Q: is not mapped");
    fs::create_directory(dir.at("sub"));
    // SUB matches the directory sub without regard to case, hence the reason is not that the name
    // is missing.
    EXPECT_EQ(platform.open_file("SUB"), 0);
    EXPECT_EQ(platform.last_error(), "cannot open SUB: Is a directory");
    // None of the failed calls above may leave a handle occupied.
    EXPECT_EQ(platform.open_handle_count(), 0);
    platform.clear_last_error();
    EXPECT_EQ(platform.last_error(), "");
}

TEST(HostFiles, HandleTableHoldsFifteenFiles) {
    TempCurrentDirectory dir;
    dir.file("A.TXT");
    HostPlatform platform;
    std::vector<int16_t> handles;
    for (int i = 0; i < HostPlatform::kHandleTableSize - HostPlatform::kFirstFileHandle; ++i) {
        // The same file is opened each time: every open takes a slot of its own, and handles are
        // given out in ascending order.
        handles.push_back(platform.open_file("a.txt"));
        EXPECT_EQ(handles.back(), HostPlatform::kFirstFileHandle + i);
    }
    EXPECT_EQ(platform.open_handle_count(), 15);
    EXPECT_EQ(platform.open_file("a.txt"), 0);
    EXPECT_EQ(platform.last_error(), "cannot open a.txt: Too many open files");
    platform.close_file(handles[3]);
    // A full table becomes usable again after one close, and the freed number is handed out anew.
    // That makes handles[3] valid again, so the loop below closes this file too.
    EXPECT_EQ(platform.open_file("A.txt"), handles[3]);
    for (int16_t h : handles) platform.close_file(h);
    EXPECT_EQ(platform.open_handle_count(), 0);
}

TEST(HostFiles, UnknownHandlesDoNothing) {
    HostPlatform platform;
    uint8_t b[4];
    // Nothing has been opened, so numbers inside the table are as unknown as those outside it.
    // Read and write answer 0 bytes, while seek answers -1 because 0 is a real position.
    for (int16_t h : {0, 1, 4, 5, 19, 20, -1}) {
        EXPECT_EQ(platform.read_file(h, b, 4), 0);
        EXPECT_EQ(platform.write_file(h, b, 4), 0);
        EXPECT_EQ(platform.seek_file(h, 0, 2), -1);
        platform.close_file(h);
    }
}

TEST(HostFiles, DestructorClosesWhatIsStillOpen) {
    TempCurrentDirectory dir;
    dir.file("A.TXT");
    auto count_descriptors = [] {
        // Listing the directory needs a descriptor itself, which is counted on each call and so
        // cancels out when two counts are compared.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    auto before = count_descriptors();
    {
        HostPlatform platform;
        platform.open_file("a.txt");
        platform.create_file("b.txt");
        EXPECT_EQ(count_descriptors(), before + 2);
    }
    EXPECT_EQ(count_descriptors(), before);
}

// ---- Searches -------------------------------------------------------------

TEST(HostSearch, FindFirstAndNextGiveNamesInDosOrder) {
    TempCurrentDirectory dir;
    dir.file("Drv/pstzok.cnf", "12345");
    dir.file("Drv/PSTB.CNF");
    dir.file("Drv/other.cnf");
    HostPlatform platform;
    ASSERT_TRUE(platform.paths().set_home(dir.at("Drv")));
    SearchRecord r;
    // The record is filled with a non-zero pattern, so the zeros checked below must have been
    // written by the search.
    std::memset(r.bytes, 0xEE, sizeof r.bytes);
    ASSERT_TRUE(platform.find_first("c:\\Drv\\PST*.CNF", kSearchAttributes, r));
    EXPECT_STREQ(r.found_name(), "PSTB.CNF");
    ASSERT_TRUE(platform.find_next(r));
    EXPECT_STREQ(r.found_name(), "pstzok.cnf");
    // The file holds "12345", so the four size bytes are 5, 0, 0, 0.
    EXPECT_EQ(r.bytes[26], 5);  // size, little-endian
    EXPECT_EQ(r.bytes[27] | r.bytes[28] | r.bytes[29], 0);
    // The name pstzok.cnf has ten characters, at offsets 0 to 9 of the field.
    EXPECT_EQ(r.bytes[SearchRecord::kNameOffset + 10], 0) << "name field cleared behind the NUL";
    EXPECT_FALSE(platform.find_next(r));
    EXPECT_FALSE(platform.find_next(r));
}

TEST(HostSearch, ANewFindFirstEndsThePreviousSearchOfTheRecord) {
    TempCurrentDirectory dir;
    dir.file("a.pfi");
    dir.file("b.pfi");
    dir.file("x.cnf");
    HostPlatform platform;
    SearchRecord r{}, other{};
    ASSERT_TRUE(platform.find_first("*.PFI", kSearchAttributes, r));
    EXPECT_STREQ(r.found_name(), "a.pfi");
    ASSERT_TRUE(platform.find_first("*.cnf", kSearchAttributes, other));  // a second record: its own search
    ASSERT_TRUE(platform.find_next(r));
    EXPECT_STREQ(r.found_name(), "b.pfi");
    ASSERT_TRUE(platform.find_first("*.pfi", kSearchAttributes, r));
    EXPECT_STREQ(r.found_name(), "a.pfi");
    // A find_first without a match also ends the record's earlier search; otherwise find_next
    // would still deliver b.pfi.
    EXPECT_FALSE(platform.find_first("*.none", kSearchAttributes, r));
    EXPECT_FALSE(platform.find_next(r));
    // Only x.cnf matches this record's pattern, and its find_first has already returned that.
    EXPECT_FALSE(platform.find_next(other));
}

TEST(HostSearch, ManyAbandonedSearchesDoNotRunOut) {
    TempCurrentDirectory dir;
    dir.file("a.pfi");
    dir.file("b.pfi");
    HostPlatform platform;
    std::vector<SearchRecord> records(100);
    // Each search stops after its first match with b.pfi still to come, so none ends by itself and
    // old ones must give way to new ones.
    for (auto& r : records) ASSERT_TRUE(platform.find_first("*.pfi", kSearchAttributes, r));
    ASSERT_TRUE(platform.find_next(records.back()));
    EXPECT_STREQ(records.back().found_name(), "b.pfi");
    EXPECT_FALSE(platform.find_next(records.front())) << "its slot was taken by a newer search";
}

TEST(HostSearch, ARecordOfAnotherPlatformFindsNothing) {
    TempCurrentDirectory dir;
    dir.file("a.pfi");
    dir.file("b.pfi");
    HostPlatform one, two;
    SearchRecord r{};
    ASSERT_TRUE(one.find_first("*.pfi", kSearchAttributes, r));
    // A record continues only on the platform that began it. The refused attempt must not disturb
    // the search in the first platform, which still has b.pfi to give.
    EXPECT_FALSE(two.find_next(r));
    EXPECT_TRUE(one.find_next(r));
}

// ---- Memory, clock, critical error ----------------------------------------

TEST(HostMemory, ParagraphsAreSixteenBytesEach) {
    HostPlatform platform;
    // 64 paragraphs of 16 bytes are 1024 bytes, the length filled below.
    uint8_t* block = platform.allocate_paragraphs(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 1024);  // the whole block is usable
    EXPECT_EQ(platform.allocated_block_count(), 1);
    platform.free_memory(block);
    EXPECT_EQ(platform.allocated_block_count(), 0);
    platform.free_memory(nullptr);
}

TEST(HostClock, CountsMillisecondsForward) {
    HostPlatform platform;
    uint32_t start = platform.clock_ms();
    ::usleep(20000);
    // Unsigned subtraction stays right even if the millisecond counter wraps between the two
    // readings.
    uint32_t elapsed = platform.clock_ms() - start;
    // One millisecond of slack below the 20 slept, and a wide upper bound for a busy machine.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(HostCriticalError, GivesUpSilentlyUnlessAPolicySaysOtherwise) {
    HostPlatform platform;
    uint8_t header[18] = {};
    // The device name is a field of eight bytes at offset 10, padded with blanks; the message
    // shows it without the padding.
    std::memcpy(header + 10, "PRINTER ", 8);
    std::ostringstream said;
    host::Reporter reporter(said);
    // The Linux services speak to nobody: the failed open says what happened.
    EXPECT_EQ(platform.critical_error(0x80, 2, header), CriticalAnswer::fail);
    // The policy's function refers to reporter, which is destroyed before platform. Setting the
    // policy to null further down drops that reference in time.
    platform.set_critical_error_policy(std::make_unique<host::FailPolicy>(
        [&reporter](const std::string& text) { reporter.note(host::Place::nowhere(), text); }));
    EXPECT_EQ(platform.critical_error(0x80, 2, header), CriticalAnswer::fail);
    reporter.flush();
    EXPECT_EQ(said.str(), "zokps: Not ready error writing device PRINTER: answered Fail\n");
    platform.set_critical_error_policy(nullptr);
    EXPECT_EQ(platform.critical_error(0x80, 2, header), CriticalAnswer::fail);
    reporter.flush();
    EXPECT_EQ(said.str(), "zokps: Not ready error writing device PRINTER: answered Fail\n")
        << "no policy set: nothing said";
}

}  // namespace
}  // namespace zok
