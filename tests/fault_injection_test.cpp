// Faults the real machine cannot be made to show on cue: a disk that fills,
// memory that is refused, files that cannot be created, reads that fail at
// any block, a file that shrinks while it is being included. None of them
// may crash or hang the driver, leave a file open, or lose the trailer.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;

// A job long enough to flush several times: lines, text and a page end.
void draw_a_long_job(DriverFixture& f) {
    for (int i = 0; i < 200; ++i) {
        f.call(Op::polyline, {}, {static_cast<Word>(i), 100, 400, static_cast<Word>(200 + i)});
        f.call(Op::text, words_of("flush"), {100, static_cast<Word>(300 + i)});
    }
    f.escape(Escape::page_end);
}

std::string trailer_tail() { return crlf("%%EOF\n") + "\x04"; }

TEST(FaultInjection, TheDiskFillsAtEachFlushOfAJob) {
    DriverFixture reference;
    reference.open_to_file();
    draw_a_long_job(reference);
    reference.close();
    const size_t full_size = reference.sim.file_text("OUT.PS").size();
    ASSERT_GT(full_size, 4 * 1024u);
    // Every flush made while drawing; the last one or two happen at close.
    for (size_t space = 0; space + 2048 < full_size; space += 1024) {
        DriverFixture f;
        f.sim.disk_space = static_cast<int64_t>(space + 100);   // the flush after `space` bytes falls short
        ASSERT_EQ(f.open_to_file().handle, 1) << space;
        draw_a_long_job(f);
        EXPECT_GT(f.area().error_count, 0) << space;
        f.sim.disk_space = -1;   // room again: the trailer is still attempted and lands
        f.close();
        const std::string job = f.sim.file_text("OUT.PS");
        EXPECT_EQ(job.substr(job.size() - trailer_tail().size()), trailer_tail()) << space;
        EXPECT_EQ(f.sim.open_handle_count(), 0);
        EXPECT_EQ(f.sim.outstanding_allocations(), 0);
    }
}

TEST(FaultInjection, OpenFailsWhenMemoryOrTheFileIsRefused) {
    for (int fault = 0; fault < 2; ++fault) {
        DriverFixture f;
        f.sim.fail_allocation = fault == 0;
        f.sim.fail_create = fault == 1;
        const auto r = f.open_to_file();
        EXPECT_EQ(r.handle, 0);
        EXPECT_EQ(r.return_value, 0);
        EXPECT_EQ(f.area().error_count, 1);
        f.call(Op::polyline, {}, {1, 2, 3, 4});   // later calls send nowhere and do no harm
        f.close();
        EXPECT_EQ(f.area().error_count, 0);
        EXPECT_EQ(f.sim.open_handle_count(), 0);
        EXPECT_EQ(f.sim.outstanding_allocations(), 0);
    }
}

// Every input file kind, with reads failing at each block in turn.
struct InputKind {
    const char* name;
    const char* path;
    std::string content;
    void (*use)(DriverFixture&);
};

std::string repeated(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

std::vector<uint8_t> image_file() {
    std::vector<uint8_t> file = {0, 1, 0, 8, 0, 1, 0, 1, 0, 1, 0, 1, 0, 64, 0x0B, 0xB8};   // 64 x 3000
    for (int line = 0; line < 3000; ++line) {
        file.push_back(0x88);   // a solid set run of 8 bytes
    }
    return file;
}

TEST(FaultInjection, ReadsFailAtEveryBlockOfEachInputKind) {
    const std::string image(reinterpret_cast<const char*>(image_file().data()), image_file().size());
    const InputKind kinds[] = {
        {"configuration", DriverFixture::kConfigurationFile, "margins(18 18 18 18) " + repeated("x", 3000),
         [](DriverFixture&) {}},
        {"prologue", "C:\\DRIVERS\\PSTZOK.PRE", repeated("%prologue line\n", 5000), [](DriverFixture&) {}},
        {"font information", "C:\\DRIVERS\\..\\FONTS\\A.PFI", "name(A) file(A) face(60)" + repeated(" ", 3000),
         [](DriverFixture&) {}},
        {"font file", "C:\\DRIVERS\\..\\FONTS\\A.PFA", repeated("%font data\n", 500),
         [](DriverFixture& f) {
             f.call(Op::set_text_font, {60});
             f.call(Op::text, words_of("A"), {10, 10});
         }},
        {"bit image", "IMG.IMG", image,
         [](DriverFixture& f) {
             auto ints = std::vector<Word>{0, 0, 0, 0, 0};
             const auto name = words_of("IMG.IMG");
             ints.insert(ints.end(), name.begin(), name.end());
             f.escape(Escape::bit_image, ints, {100, 100, 163, 3099});
         }},
        {"included file", "PIC.EPS",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + repeated("0 0 moveto\n", 600),
         [](DriverFixture& f) {
             auto ints = std::vector<Word>{1, 0, 0};
             const auto name = words_of("PIC.EPS");
             ints.insert(ints.end(), name.begin(), name.end());
             f.escape(Escape::include_file, ints, {100, 100, 500, 500});
         }},
    };
    for (const InputKind& kind : kinds) {
        const int blocks = static_cast<int>(kind.content.size() / 512) + 2;
        for (int failing = 0; failing < blocks; ++failing) {
            SCOPED_TRACE(std::string(kind.name) + " read " + std::to_string(failing));
            DriverFixture f;
            f.sim.add_file(kind.path, kind.content);
            f.sim.fail_read_at[zok::SimPlatform::normalise(kind.path)] = failing;
            ASSERT_EQ(f.open_to_file().handle, 1);
            kind.use(f);
            EXPECT_EQ(f.sim.open_handle_count(), 1);   // only the job itself
            f.close();
            const std::string job = f.sim.file_text("OUT.PS");
            EXPECT_EQ(job.substr(job.size() - trailer_tail().size()), trailer_tail());
            EXPECT_EQ(f.sim.open_handle_count(), 0);
        }
    }
}

TEST(FaultInjection, AnIncludedFileShrinksAfterItsSizeIsKnown) {
    const std::string picture =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + repeated("1 1 moveto\n", 800);
    for (int64_t left : {0, 10, 1000, 1024, 3000}) {
        SCOPED_TRACE(left);
        DriverFixture f;
        f.sim.add_file("PIC.EPS", picture);
        f.sim.shrink_after_size_check[zok::SimPlatform::normalise("PIC.EPS")] = left;
        f.open_and_start_page();
        auto ints = std::vector<Word>{1, 0, 0};
        const auto name = words_of("PIC.EPS");
        ints.insert(ints.end(), name.begin(), name.end());
        f.escape(Escape::include_file, ints, {100, 100, 500, 500});
        EXPECT_EQ(f.sim.open_handle_count(), 1);
        f.close();
        const std::string job = f.sim.file_text("OUT.PS");
        EXPECT_EQ(job.substr(job.size() - trailer_tail().size()), trailer_tail());
    }
}

}  // namespace
}  // namespace zok
