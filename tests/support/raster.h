// Raster tests of the prologue: jobs rendered by Ghostscript at 300 dpi to a
// 1-bit raster, and the raster read back so that tests can ask which device
// pixels carry ink.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zok::raster {

// ------------------------------------------------------------------ raster

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool empty() const { return right < left || bottom < top; }
    int width() const { return empty() ? 0 : right - left + 1; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
};

// One page: columns from the left, rows from the top, true where there is ink.
class Raster {
public:
    Raster() = default;
    Raster(int width, int height, std::vector<uint8_t> bits);
    int width() const { return width_; }
    int height() const { return height_; }
    bool ink(int column, int row) const;  // false outside the page
    int ink_count(const Box& region) const;
    Box ink_box(const Box& region) const;  // smallest box holding the ink of the region
    Box ink_box() const { return ink_box(Box{0, 0, width_ - 1, height_ - 1}); }
    // Rows (or columns) of the region that carry ink, for reading strokes.
    std::vector<int> inked_rows(const Box& region) const;
    std::vector<int> inked_columns(const Box& region) const;

private:
    int width_ = 0, height_ = 0, stride_ = 0;
    std::vector<uint8_t> bits_;
};

struct RenderOptions {
    std::string paper = "letter";  // -sPAPERSIZE; the tests' facts assume letter
    int resolution = 300;
    std::string device = "pbmraw";
};

struct Rendering {
    int exit_status = -1;
    std::string messages;  // what gs wrote on stdout and stderr (it runs without -q)
    std::vector<Raster> pages;
    std::string directory;  // where the job and the raster were written
    // Empty when gs ran cleanly: else what went wrong (exit status, or the
    // PostScript error or warning text gs printed: anything beyond its
    // banner and the lines that report loading a font).
    std::string problem() const;
};

bool ghostscript_available();

// Writes the job into a directory of its own under the build tree, named
// after the test that runs, renders it and reads every page back.
Rendering render(const std::string& job, const RenderOptions& options = {});
// The same job as a PNG next to it, to look at.
void render_png(const Rendering& rendering, int resolution = 100);

// The share of the square blocks of side pixels (a grid from the top left
// corner; the pages' sizes must agree) whose mean darkness, the share of
// inked pixels, differs between the pages by no more than the tolerance.
// Pages drawn through a tool that scales them are compared so: the same
// drawing reduced twice need not ink the same pixels, but ink in the same
// places. 0 when the sizes differ.
double alike_blocks(const Raster& a, const Raster& b, int side, double tolerance);

// A job of page comments whose pages are the rasters, each drawn as one
// image over a letter sheet (the rasters rendered at any resolution), with
// the bounding box given: what a page tool makes of a job's pages, shown
// by what it makes of their pictures.
std::string image_job(const std::vector<Raster>& pages, const std::string& bounding_box);

// ------------------------------------------------------------------ jobs

std::string prologue_text();  // prologue/PSTZOK.PRE, byte for byte

// Where a driver pixel (x, y: y down from the top of the printable area, as
// the driver's caller gives them) lands on a raster of a letter page: the
// printable area of 2400 by 3150 units centred, turned a quarter turn in
// landscape (where x runs to 3149 and y to 2399).
struct Sheet {
    int max_x = 2399, max_y = 3149;  // portrait extents
    int left = 0, top = 0;           // raster position of the printable area's top left corner
    bool landscape = false;
    explicit Sheet(const Raster& page, bool landscape = false);
    std::pair<int, int> at(int x, int y) const;  // {column, row}
    bool ink(const Raster& page, int x, int y) const;
    // The raster box of the driver rectangle with corners (x0, y0), (x1, y1).
    Box box(int x0, int y0, int x1, int y1) const;
};

// ------------------------------------------------------------------ pictures

struct Point {
    int x, y;
};

// The 29 patterns of the fill table (0..27 built in, 28 the first user pattern).
const std::vector<uint8_t>& fill_pattern(int number);

// A bit image as its file holds it: scan lines of runs, each perhaps with a
// vertical replication count.
struct ImageRun {
    enum Kind { Solid, Pattern, Bits } kind = Solid;
    bool set = false;            // Solid: all bits set
    int count = 0;               // Solid: bytes; Pattern: repetitions
    std::vector<uint8_t> bytes;  // Pattern: the pattern; Bits: the bytes
};
struct ImageLine {
    int replicate = 0;  // 0: no replication record, else the record's count
    std::vector<ImageRun> runs;
};
struct BitImage {
    int width = 0, height = 0, pattern_length = 1;
    std::vector<ImageLine> lines;
    // Row r, column c of the image as the file means it: true = set = ink.
    std::vector<std::vector<bool>> pixels() const;
    int bytes_per_line() const { return (width + 7) / 8; }
    // The image file: a header of eight big-endian words (version,
    // header length 8, one plane, pattern length, square pixels, width,
    // height), then the runs as the file codes them.
    std::string file() const;
};
// Encodes a bitmap (rows of set pixels) with replication records, solid
// runs, pattern runs and bit strings, and a last run that reaches past the
// scan line, so that every record kind of both data forms occurs.
BitImage encode_image(const std::vector<std::vector<bool>>& rows, int pattern_length);

}  // namespace zok::raster
