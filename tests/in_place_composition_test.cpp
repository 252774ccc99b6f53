// Calls whose bytes are composed in place in the file buffer: a line, a
// one-point line, a line with round ends, an area and a text, started at
// every buffer fill near a flush, leave the file, the writes and the bytes
// held exactly as the same bytes sent one by one with put_char would, and
// send what the same call sends from an empty buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output_channel.h"
#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::DriverFixture;

struct Call {
    const char* label;
    std::vector<std::pair<Op, std::vector<Word>>> before;   // attribute calls first
    Op op;
    std::vector<Word> ints;
    std::vector<Word> pts;
};

// Points on both sides of the end of the ready numbers and below zero.
const std::vector<Word> kEightPoints = {8191, 100, 8192, -5, -1, 0, 0, 3299, 32767, -32768, 1, 2, 9999, 7, 12, 8191};

const Call kCalls[] = {
    {"a line of eight points", {}, Op::polyline, {}, kEightPoints},
    {"a line of one point", {}, Op::polyline, {}, {5, 6}},
    {"a line with round ends", {{Op::set_polyline_end_styles, {2, 2}}}, Op::polyline, {}, kEightPoints},
    {"a line with arrows", {{Op::set_polyline_end_styles, {1, 1}}}, Op::polyline, {}, kEightPoints},
    {"an area of four points", {{Op::set_fill_interior_style, {1}}}, Op::fill_area, {}, {10, 20, 8190, 30, 8193, -40, 0, 0}},
    {"a text", {}, Op::text, {'a', '(', 200, 'z'}, {8191, 8192}},
};

// The fixture opened, its page started and the call's attributes set.
void prepare(DriverFixture& g, const Call& c) {
    g.open_and_start_page();
    for (const auto& [op, ints] : c.before) g.call(op, ints);
}

TEST(InPlaceComposition, CallsMatchTheirBytesSentOneByOneWhereverTheBufferStands) {
    for (const Call& c : kCalls) {
        DriverFixture reference;
        prepare(reference, c);
        // Empty the buffer, so the reference call starts with all the room.
        while (reference.area().channel.buffer_fill != 1024) put_char(reference.area(), 'x');
        put_char(reference.area(), 'x');
        const size_t start = reference.mark();
        reference.call(c.op, c.ints, c.pts);
        const std::string bytes = reference.since(start);
        ASSERT_FALSE(bytes.empty()) << c.label;

        for (int fill = 1; fill <= 1024; fill += fill < 900 ? 97 : 1) {
            SCOPED_TRACE(std::string(c.label) + ", buffer fill " + std::to_string(fill));
            DriverFixture composed;
            DriverFixture bytewise;
            for (DriverFixture* g : {&composed, &bytewise}) {
                prepare(*g, c);
                while (g->area().channel.buffer_fill != fill) put_char(g->area(), 'x');
            }
            composed.call(c.op, c.ints, c.pts);
            for (char b : bytes) put_char(bytewise.area(), static_cast<uint8_t>(b));
            ASSERT_EQ(composed.sim.file_text("OUT.PS"), bytewise.sim.file_text("OUT.PS"));
            ASSERT_EQ(composed.area().channel.buffer_fill, bytewise.area().channel.buffer_fill);
            ASSERT_EQ(composed.output(), bytewise.output());
        }
    }
}

}  // namespace
}  // namespace zok
