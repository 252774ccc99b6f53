// The driver takes nothing from the heap per call: across 1,000 and across
// 100,000 drawing calls the heap sees the same number of allocations (none).
// The job goes nowhere (output selection 3), so the simulated platform's
// in-memory files cannot allocate on the driver's behalf; every drawing
// call still composes its whole PostScript text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "driver/entry.h"
#include "tests/support/driver_fixture.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* counted_allocation(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace zok {
namespace {

using test::DriverFixture;

// Calls straight into the entry with fixed caller arrays, so that nothing
// but the driver runs while the allocations are counted.
class Caller {
public:
    explicit Caller(DataArea& d) : d_(d) {}
    void call(Op op, int words, int points) {
        std::memset(control_, 0, sizeof control_);
        control_[0] = number(op);
        control_[1] = static_cast<Word>(points);
        control_[3] = static_cast<Word>(words);
        control_[6] = 1;
        const ParamBlock block{control_, int_in, pts_in, int_out_, pts_out_};
        // Mode 1: the home directory given at open stays.
        driver_entry(d_, block, 1, nullptr);
    }
    Word int_in[kIntInWords] = {};
    Word pts_in[kPtsInWords] = {};

private:
    DataArea& d_;
    Word control_[kControlWords] = {};
    Word int_out_[kIntOutWords] = {};
    Word pts_out_[kPtsOutWords] = {};
};

// One drawing call of each workload, the i-th: points walk over the page.
void polyline(Caller& c, long i) {
    for (int k = 0; k < 16; ++k) c.pts_in[k] = static_cast<Word>((i * 37 + k * 101) % 3000);
    c.call(Op::polyline, 0, 8);
}

void fill(Caller& c, long i) {
    c.int_in[0] = i % 2 == 0 ? 1 : 2;   // solid, then a pattern
    c.call(Op::set_fill_interior_style, 1, 0);
    if (i % 2 == 1) {
        c.int_in[0] = static_cast<Word>(9 + (i / 2) % 16);
        c.call(Op::set_fill_style_index, 1, 0);
    }
    for (int k = 0; k < 8; ++k) c.pts_in[k] = static_cast<Word>((i * 53 + k * 211) % 3000);
    c.call(Op::fill_area, 0, 4);
}

void text(Caller& c, long i) {
    if (i % 10 == 9) {
        c.int_in[0] = 900;
        c.call(Op::set_character_baseline_rotation, 1, 0);
    }
    for (int k = 0; k < 10; ++k) c.int_in[k] = static_cast<Word>('a' + (i + k) % 26);
    c.pts_in[0] = static_cast<Word>(i % 2000);
    c.pts_in[1] = static_cast<Word>(300 + i % 2800);
    c.call(Op::text, 10, 1);
    if (i % 10 == 9) {
        c.int_in[0] = 0;
        c.call(Op::set_character_baseline_rotation, 1, 0);
    }
}

using Workload = void (*)(Caller&, long);

// Allocations across n calls of the workload on a job whose document setup
// has been sent.
long allocations_across(Workload workload, long n) {
    DriverFixture f;
    f.call(Op::open_workstation, DriverFixture::open_arguments(0x0003));
    EXPECT_EQ(f.area().channel.kind, DeviceKind::discard);
    Caller c(f.area());
    workload(c, 0);   // releases the document setup
    g_allocations.store(0);
    g_counting.store(true);
    for (long i = 1; i <= n; ++i) workload(c, i);
    g_counting.store(false);
    const long counted = g_allocations.load();
    f.close();
    return counted;
}

struct Case {
    const char* name;
    Workload workload;
};

class AllocationCount : public ::testing::TestWithParam<Case> {};

TEST_P(AllocationCount, SameAcrossAThousandAndAHundredThousandCalls) {
    const long small = allocations_across(GetParam().workload, 1000);
    const long large = allocations_across(GetParam().workload, 100000);
    EXPECT_EQ(small, large);
    EXPECT_EQ(large, 0);
}

INSTANTIATE_TEST_SUITE_P(Drawing, AllocationCount,
                         ::testing::Values(Case{"polyline", polyline}, Case{"fill_area", fill}, Case{"text", text}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The counter itself sees an allocation, so a zero above is a measurement.
TEST(AllocationCountHook, CountsAnAllocationWhileCounting) {
    g_allocations.store(0);
    g_counting.store(true);
    // A direct call of the allocation function, which no compiler may leave out.
    void* volatile probe = ::operator new(16);
    g_counting.store(false);
    ::operator delete(probe);
    EXPECT_EQ(g_allocations.load(), 1);
}

}  // namespace
}  // namespace zok
