// The workloads that zokbench and cairo_ps both draw: the same points, the
// same polygons, the same strings and the same bitmap, from a fixed seed, so
// the two programs produce the same page and differ only in how.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zokbench {

// The printable area of a US letter page less the default quarter-inch
// margins, in device units of 1/300 inch, y growing downward.
constexpr int kMaxX = 2399;
constexpr int kMaxY = 3149;
// The margin that centres that area on the 2550 by 3300 sheet.
constexpr int kMarginUnits = 75;
// A polyline has 8 points, a polygon 4, a string 10 characters.
constexpr int kPolylinePoints = 8;
constexpr int kPolygonPoints = 4;
constexpr int kTextCharacters = 10;
// Every tenth string is set at this angle, counterclockwise, in degrees.
constexpr int kRotatedDegrees = 90;
constexpr int kRotatedEvery = 10;
// Text size in points.
constexpr int kTextPoints = 10;
// The fills alternate solid and pattern; the patterns cycle through the
// sixteen bit patterns of the pattern interior (styles 9 to 24).
constexpr int kPatternStyles = 16;
constexpr int kFirstPatternStyle = 9;
// The scanned page: one pixel per device unit over the printable area.
constexpr int kImageWidth = 2400;
constexpr int kImageHeight = 3150;

// A small, fast, fixed-seed generator (xorshift32); both programs draw the
// same numbers from it.
class Rng {
public:
    explicit Rng(uint32_t seed) : state_(seed == 0 ? 1u : seed) {}
    uint32_t next() {
        uint32_t x = state_;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state_ = x;
        return x;
    }
    // A value in lo..hi, both included.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }

private:
    uint32_t state_;
};

constexpr uint32_t kSeed = 20240601u;

// lines N: N polylines of 8 points, x y pairs. Each starts at a random point
// of the page and walks in random steps of up to 64 units each way, so the
// lines are of drawing size rather than page-spanning.
std::vector<int16_t> make_polylines(int n);
// fills N: N quadrilaterals of 4 points around random centres, each corner
// 10 to 60 units from the centre, so they are simple and mostly convex.
std::vector<int16_t> make_polygons(int n);
// text N: N strings of 10 letters, and the reference point of each.
struct TextItem {
    int16_t x;
    int16_t y;
    char text[kTextCharacters + 1];
};
std::vector<TextItem> make_texts(int n);
// Whether string i is rotated.
inline bool text_rotated(int i) { return i % kRotatedEvery == kRotatedEvery - 1; }
// Pattern style of fill i (0-based) when it is a pattern fill, else 0.
inline int fill_pattern_style(int i) {
    return (i % 2 == 1) ? kFirstPatternStyle + (i / 2) % kPatternStyles : 0;
}

// A one-bit bitmap, bits set where there is ink, rows of bytes, most
// significant bit first (the bit-image file's order).
struct Bitmap {
    int width = 0;
    int height = 0;
    int bytes_per_line = 0;
    std::vector<uint8_t> bits;
    uint8_t* row(int y) { return bits.data() + static_cast<size_t>(y) * static_cast<size_t>(bytes_per_line); }
    const uint8_t* row(int y) const {
        return bits.data() + static_cast<size_t>(y) * static_cast<size_t>(bytes_per_line);
    }
};

// A page as a scanner would see it: a heading, paragraphs of text-like word
// blocks, and an ordered-dithered picture in the middle of the page.
Bitmap make_scanned_page();

// The bitmap as a bit-image file: the header of big-endian words, then the
// run-length data, with identical neighbouring scan lines folded into
// replication records and the runs chosen as a scanner's encoder would.
std::vector<uint8_t> encode_image_file(const Bitmap& page);
// The run-length data of scan lines first..end-1 alone, appended to out;
// fold makes identical neighbouring lines replication records.
void encode_image_data(std::vector<uint8_t>& out, const Bitmap& page, int first, int end, bool fold);

// Elapsed nanoseconds of the monotonic clock.
int64_t now_ns();
// Processor time of this process so far (user and kernel), nanoseconds.
int64_t cpu_ns();
// Peak resident set of this program (VmHWM), in KiB.
long peak_rss_kib();
// Size of a host file, -1 when it cannot be read.
long long file_size(const std::string& path);

}  // namespace zokbench
