// The mapping of a metafile's coordinate window onto the printable area:
// positions are moved and scaled, lengths only scaled.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/script/call_script.h"
#include "tests/support/metafile_fixtures.h"

namespace zok::host {
namespace {

using test::calls_of;
using test::kArea;
using test::kLetterArea;
using test::MetafileBuilder;
using test::MetafileHeaderWords;
using test::normalised_1000;
using test::open_call;
using test::parse;
using test::raster_1000;
using test::with_window;

// Checks how recorded coordinates become device coordinates, first on the mapping alone and then
// through the translation of whole records. The first test parses a header for each case and asks
// the mapping for positions and lengths; the second puts one record per case into a metafile and
// compares the points of the resulting calls, which shows which values of each call are treated as
// positions and which as lengths. Most expected numbers rest on a window of 1000 by 1000 and an
// area of 2000 by 3000: the factor is 2, and the 1000 units left over in height are split into 500
// above and 500 below.
struct PointMapping {
    int16_t x, y;
    int16_t expected_x, expected_y;
};

// The one length is passed to both length functions. With proportions kept the two results agree,
// while stretching gives each direction its own factor, as in 100 becoming 200 across and 300
// down.
struct MappingCase {
    const char* name;
    MetafileHeaderWords header;
    PrintableArea area;
    FitMode fit;
    std::vector<PointMapping> positions;
    int16_t length;                       // mapped as an x and a y length
    int16_t expected_length_x, expected_length_y;
};

// Sets the extents and leaves the window at its default, so that the mapping has to fall back on
// the extents. A flag of 2 stands for raster coordinates, 0 for normalised ones.
MetafileHeaderWords with_extents(uint16_t flag, std::initializer_list<int> extents) {
    MetafileHeaderWords h;
    h.coordinates = flag;
    int k = 0;
    for (int v : extents) h.extents[k++] = static_cast<int16_t>(v);
    return h;
}

// The header goes through the builder and the parser, so the mapping gets it in the form a real
// metafile would give. The check is an EXPECT because the function returns a value.
MetafileHeader header_from(const MetafileHeaderWords& words) {
    const MetafileParse parsed = parse(MetafileBuilder().header(words).end_mark());
    EXPECT_TRUE(parsed.ok()) << parsed.error->message();
    return parsed.metafile.header;
}

TEST(CoordinateMapping, TheWindowLandsOnThePrintableArea) {
    // A window of 2000 by 4000 on this area takes the smaller of the factors 1 and 0.75. It
    // becomes 1500 wide, so 250 units stay free on each side and x 1000 lands on 250. Halves are
    // tested with the factor 10 / 4 = 2.5, where 1 gives 3 and -1 gives -3. With the factor 200,
    // 1000 would become 200000 and is held at 32767. Points outside the window are mapped like the
    // others and not clipped.
    const MappingCase cases[] = {
        {"raster window, proportions kept: twice the size, centred down", raster_1000(), kArea,
         FitMode::keep_proportions, {{0, 0, 0, 500}, {100, 100, 200, 700}, {1000, 1000, 2000, 2500}}, 100, 200, 200},
        {"raster window, stretched", raster_1000(), kArea, FitMode::stretch,
         {{0, 0, 0, 0}, {100, 100, 200, 300}, {1000, 1000, 2000, 3000}}, 100, 200, 300},
        {"raster window named from the other corner", with_window(2, {0, 0, 1000, 1000}), kArea,
         FitMode::keep_proportions, {{100, 100, 200, 700}}, 100, 200, 200},
        {"normalised window: y turned over", normalised_1000(), kArea, FitMode::keep_proportions,
         {{0, 0, 0, 2500}, {100, 100, 200, 2300}, {1000, 1000, 2000, 500}}, 100, 200, 200},
        {"normalised without window: 0..32767 both ways", {.coordinates = 0}, kArea, FitMode::keep_proportions,
         {{0, 0, 0, 2500}, {32767, 32767, 2000, 500}, {16384, 16384, 1000, 1500}}, 3277, 200, 200},
        {"normalised without window, stretched", {.coordinates = 0}, kArea, FitMode::stretch,
         {{0, 0, 0, 3000}, {32767, 32767, 2000, 0}, {16384, 16384, 1000, 1500}}, 3277, 200, 300},
        {"normalised window off the origin, taller than the area: centred across",
         with_window(0, {1000, 2000, 3000, 6000}), kArea, FitMode::keep_proportions,
         {{1000, 6000, 250, 0}, {3000, 2000, 1750, 3000}, {2000, 4000, 1000, 1500}}, 100, 75, 75},
        {"raster without window: the extents", with_extents(2, {100, 200, 1100, 2200}), kArea,
         FitMode::keep_proportions, {{100, 200, 250, 0}, {1100, 2200, 1750, 3000}, {600, 1200, 1000, 1500}}, 100, 150,
         150},
        {"raster without window or extents: the points as recorded", {.coordinates = 2}, kArea,
         FitMode::keep_proportions, {{123, 456, 123, 456}, {-5, 4000, -5, 4000}}, 100, 100, 100},
        {"a window that is the area: the identity", with_window(2, {0, 3149, 2399, 0}), kLetterArea,
         FitMode::keep_proportions, {{0, 0, 0, 0}, {2399, 3149, 2399, 3149}, {-20, 3300, -20, 3300}}, 37, 37, 37},
        {"halves round away from zero", with_window(2, {0, 0, 4, 4}), {10, 10}, FitMode::stretch,
         {{1, 3, 3, 8}, {-1, -3, -3, -8}}, 1, 3, 3},
        {"results beyond 16 bits are held", with_window(2, {0, 0, 10, 10}), {2000, 2000}, FitMode::stretch,
         {{1000, -1000, 32767, -32768}}, -1000, -32768, -32768},
    };
    for (const MappingCase& c : cases) {
        // The header, the area and the fit are settled once per case; each coordinate is then
        // mapped independently of the other.
        const CoordinateMapping mapping(header_from(c.header), c.area, c.fit);
        for (const PointMapping& p : c.positions) {
            EXPECT_EQ(mapping.position_x(p.x), p.expected_x) << c.name << ": x of (" << p.x << ", " << p.y << ")";
            EXPECT_EQ(mapping.position_y(p.y), p.expected_y) << c.name << ": y of (" << p.x << ", " << p.y << ")";
        }
        EXPECT_EQ(mapping.length_x(c.length), c.expected_length_x) << c.name << ": x length";
        EXPECT_EQ(mapping.length_y(c.length), c.expected_length_y) << c.name << ": y length";
    }
}

// One record of each call whose points the driver reads, through
// metafile_to_calls: lengths are scaled (×2) and neither moved (+500 in y)
// nor turned over, positions are both.
struct CallPointsCase {
    // The same recorded points have two expected results, because the direction of y matters for
    // positions but not for lengths.
    test::RecordedOperation op;
    std::vector<int> pts;
    std::vector<int> raster;       // mapped from raster_1000()
    std::vector<int> normalised;   // mapped from normalised_1000()
};

TEST(CoordinateMapping, LengthsOfEveryCallAreScaledNotMoved) {
    // The point (100, 100) becomes (200, 200 + 500 = 700) in raster and (200, 2500 - 200 = 2300)
    // in normalised coordinates, while a height of 50 becomes 100 in both. The arc mixes the two
    // kinds: three points are positions, and the final pair 50, 0 is a length, giving 100, 0. A
    // length treated as a position would show up as an extra 500 or a turned y.
    const CallPointsCase cases[] = {
        {Op::set_character_height, {0, 50}, {0, 100}, {0, 100}},
        {Op::set_polyline_line_width, {3, 0}, {6, 0}, {6, 0}},
        {Op::set_polymarker_height, {0, 40}, {0, 80}, {0, 80}},
        {Primitive::arc, {100, 100, 200, 100, 100, 200, 50, 0}, {200, 700, 400, 700, 200, 900, 100, 0},
         {200, 2300, 400, 2300, 200, 2100, 100, 0}},
        {Primitive::pie, {100, 100, 200, 100, 100, 200, 50, 0}, {200, 700, 400, 700, 200, 900, 100, 0},
         {200, 2300, 400, 2300, 200, 2100, 100, 0}},
        {Primitive::circle, {100, 100, 150, 100, 50, 0}, {200, 700, 300, 700, 100, 0}, {200, 2300, 300, 2300, 100, 0}},
        {Primitive::ellipse, {100, 100, 50, 25}, {200, 700, 100, 50}, {200, 2300, 100, 50}},
        {Primitive::elliptical_arc, {100, 100, 50, 25}, {200, 700, 100, 50}, {200, 2300, 100, 50}},
        {Primitive::elliptical_pie, {100, 100, 50, 25}, {200, 700, 100, 50}, {200, 2300, 100, 50}},
        {Primitive::justified_text, {100, 100, 300, 0}, {200, 700, 600, 0}, {200, 2300, 600, 0}},
        {Primitive::positioned_text, {100, 100, 10, 0, 20, 0}, {200, 700, 20, 0, 40, 0}, {200, 2300, 20, 0, 40, 0}},
        {Primitive::bar, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Op::polyline, {100, 100, 200, 200, 300, 50}, {200, 700, 400, 900, 600, 600}, {200, 2300, 400, 2100, 600, 2400}},
        {Op::text, {100, 100}, {200, 700}, {200, 2300}},
        {Op::fill_rectangle, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Op::set_clipping_rectangle, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Escape::alpha_advance, {0, 100, 0, 200}, {0, 700, 0, 900}, {0, 2300, 0, 2100}},
        {Escape::bit_image, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Escape::include_file, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Escape::rotated_bit_image, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        // Only the first point of a size is a length, whatever the sub-function.
        {Op::set_character_height, {0, 50, 100, 100}, {0, 100, 200, 700}, {0, 100, 200, 2300}},
        {{16, 3}, {3, 0}, {6, 0}, {6, 0}},
        // Every value behind the start of positioned text is a length.
        {Primitive::positioned_text, {100, 100, 10, 0, 20, 0, 30, 0, 40, 0}, {200, 700, 20, 0, 40, 0, 60, 0, 80, 0},
         {200, 2300, 20, 0, 40, 0, 60, 0, 80, 0}},
        // Corners, markers, areas and cells, and primitives the driver does not serve: positions.
        {Primitive::rounded_rectangle, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Primitive::filled_rounded_rectangle, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {{11, 12}, {100, 100, 200, 200, 300, 300, 400, 400}, {200, 700, 400, 900, 600, 1100, 800, 1300},
         {200, 2300, 400, 2100, 600, 1900, 800, 1700}},
        {Op::polymarker, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
        {Op::fill_area, {100, 100, 200, 200, 300, 50}, {200, 700, 400, 900, 600, 600}, {200, 2300, 400, 2100, 600, 2400}},
        {Op::cell_array, {100, 100, 200, 200}, {200, 700, 400, 900}, {200, 2300, 400, 2100}},
    };
    for (const MetafileHeaderWords& header : {raster_1000(), normalised_1000()}) {
        MetafileBuilder b;
        b.header(header);
        // All cases share one metafile, so the order of the table is the order of the records.
        for (const CallPointsCase& c : cases) b.record(c.op, c.pts, {});
        const MetafileParse parsed = parse(b.end_mark());
        ASSERT_TRUE(parsed.ok()) << parsed.error->message();
        const std::vector<ScriptCall> calls =
            calls_of(metafile_to_calls(parsed.metafile, open_call(), kArea, FitMode::keep_proportions));
        // Three calls are added to the records: the open in front, and escape 20 and the close at
        // the end. A case that was not played would shift all later ones, so the test stops here
        // if the count is wrong.
        ASSERT_EQ(calls.size(), std::size(cases) + 3);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const CallPointsCase& c = cases[i];
            // The table has no entry for the header in use; its coordinate flag, 2 for raster,
            // selects the column.
            const std::vector<int>& expected = header.coordinates == 2 ? c.raster : c.normalised;
            std::vector<int16_t> expected_words;
            // The table is written in plain integers, while a call holds 16-bit words, and vectors
            // of different element types cannot be compared.
            for (int v : expected) expected_words.push_back(static_cast<int16_t>(v));
            // Index 0 is the open, so the call for case i is found at i + 1.
            EXPECT_EQ(calls[i + 1].pts, expected_words)
                << (header.coordinates == 2 ? "raster " : "normalised ") << c.op.opcode << "." << c.op.sub;
        }
    }
}

TEST(CoordinateMapping, NegativeLengthsKeepTheirSignSoTheDriverStillRefusesThem) {
    const CoordinateMapping raster(header_from(raster_1000()), kArea, FitMode::keep_proportions);
    const CoordinateMapping normalised(header_from(normalised_1000()), kArea, FitMode::keep_proportions);
    EXPECT_EQ(raster.length_x(-50), -100);
    EXPECT_EQ(normalised.length_x(-50), -100);
    // Turning y over applies to positions only. A length of -50 is still -100 here and does not
    // become 100, which would make a refused value look valid.
    EXPECT_EQ(normalised.length_y(-50), -100);
    EXPECT_EQ(normalised.length_y(0), 0);
}

}  // namespace
}  // namespace zok::host
