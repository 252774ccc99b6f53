// Raster tests of the prologue: jobs written in the byte form the driver
// sends, rendered by Ghostscript at 300 dpi to a 1-bit raster, and the
// raster read back so that tests can ask which device pixels carry ink.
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

// ------------------------------------------------------------------ jobs

std::string to_crlf(const std::string& text);  // every "\n" sent as CR LF
std::string prologue_text();                    // prologue/PSTZOK.PRE, byte for byte
extern const char* const kPrologueCheck;        // the fixed check the job carries

struct JobSetup {
    bool with_prologue = true;
    std::string before_prologue;  // job text ahead of the prologue (tests only)
    int max_x = 2399, max_y = 3149;  // the printable area's largest x and y, portrait
    bool landscape = false;
    int copies = 1;
    int init_option = 0;
    std::string scale = "1";       // "1", "1.55" or "2.19"
    std::string token = "ZOK_INIDOC";
    std::vector<std::string> font_list;  // "/GTimes-Roman" ...; empty: the 13 base fonts
    // page_height of the driver: max_y, or max_x in landscape.
    int page_height() const { return landscape ? max_x : max_y; }
};

std::vector<std::string> base_font_list();

// The whole job around the body (the drawing text of the pages, in "\n"
// form): opening comments, bounding box, prologue, check, zokinit, matinit,
// font list, first page start; the body; the end of the last page (marked)
// and the trailer with its end byte.
std::string job(const std::string& body, const JobSetup& setup = {});

// Where a driver pixel (x, y: y down from the top of the printable area, as
// the driver's caller gives them) lands on a raster of the page: the
// printable area centred, turned a quarter turn in landscape.
struct Sheet {
    int left = 0, top = 0;      // raster position of the printable area's top left corner
    int max_x = 2399, max_y = 3149;  // portrait extents
    bool landscape = false;
    Sheet(const Raster& page, const JobSetup& setup);
    std::pair<int, int> at(int x, int y) const;  // {column, row}
    bool ink(const Raster& page, int x, int y) const;
    // The raster box of the driver rectangle with corners (x0, y0), (x1, y1).
    Box box(int x0, int y0, int x1, int y1) const;
};

// ------------------------------------------------------------------ drawing

struct Point {
    int x, y;
};

// One fill selection of the fill table: solid black or white, a gray level
// (style 1..8 of the pattern interior), or a 16 by 16 pattern by number.
struct Fill {
    enum Kind { Solid, Gray, Pattern, Hollow } kind = Solid;
    int color = 1;           // Solid: 1 black, 0 white; Gray: colour of the gray levels
    int style = 1;           // Gray: 1..8
    int pattern = 0;         // Pattern: number 0..28
    std::vector<uint8_t> bytes;  // Pattern: its 32 bytes
    bool perimeter = false;
    int perimeter_color = 1;
};

// The 29 patterns of the fill table (0..27 built in, 28 the first user pattern).
const std::vector<uint8_t>& fill_pattern(int number);

// The text attributes as emit_text_state sends them.
struct TextState {
    int face = 8;          // font table index
    bool encode = true;    // send "encfont" for the face
    int color = 0;         // 0 black, 1 half gray, 2 white
    int size_x = 12, size_y = 12;  // points
    int rotation = 0;
    int halign = 0, valign = 0;
    bool underline = false;
};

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

// Text that the driver sends, in "\n" form, built operation by operation.
class Body {
public:
    explicit Body(int page_height = 3149) : page_height_(page_height) {}
    const std::string& text() const { return text_; }

    Body& raw(const std::string& text);
    Body& gray(int color_index);        // set_gray
    Body& line_width(int width);        // "w setlinewidth"
    Body& dash(const std::string& array);  // "[12 4]0 setdash"
    Body& polyline(const std::vector<Point>& points, int begin_style = 0, int end_style = 0, int color = 1);
    Body& markers(const std::vector<Point>& points, int height, int type);
    Body& fill_area(const std::vector<Point>& points, const Fill& fill);
    Body& fill_rect(int x0, int y0, int x1, int y1, const Fill& fill = {});
    Body& bar(int x0, int y0, int x1, int y1, const Fill& fill = {});
    Body& circle(int x, int y, int r, const Fill& fill = {});
    Body& ellipse(int x, int y, int rx, int ry, const Fill& fill = {});
    Body& pie(int x, int y, int r, int start, int end, const Fill& fill = {});  // tenths of a degree
    Body& elliptical_pie(int x, int y, int rx, int ry, int start, int end, const Fill& fill = {});
    // Arc outline (circular when rx == ry); styles 0 square, 1 arrow, 2 round.
    Body& arc(int x, int y, int rx, int ry, int start, int end, int begin_style, int end_style, int line_width,
              int color = 1);
    Body& rounded_rect(int x0, int y0, int x1, int y1, int color = 1);
    Body& filled_rounded_rect(int x0, int y0, int x1, int y1, const Fill& fill = {});
    Body& text_state(const TextState& state);  // every value, as after a page start
    Body& text(int x, int y, const std::string& characters);
    Body& justified(int x, int y, int length, int word_flag, int char_flag, const std::string& characters,
                    bool plain);
    Body& positioned(int x, int y, const std::string& characters, const std::vector<int>& offsets, bool plain);
    Body& alpha_start(int max_y);       // "/ah 0 def /av Y-49 def"
    Body& alpha(const std::string& characters);  // "(...) atext"
    Body& line_feed();                  // "LF"
    Body& carriage_return();            // "CR "
    Body& clip(int x0, int y0, int x1, int y1);  // set clipping on
    Body& image(const BitImage& image, int bx1, int by1, int bx2, int by2, int rotation, bool expanded);
    Body& page_end();
    // Escape 30: the inner job placed into the rectangle, as the driver
    // copies it (words blanked, token renamed); clip is the rectangle of the
    // last set clipping (x0, y0, x1, y1).
    Body& include(const std::string& inner_job, int x0, int y0, int x1, int y1, bool keep_aspect,
                  const Box& clip);

private:
    std::string point(int x, int y) const;
    std::string path_text(const std::vector<Point>& points) const;
    void select_fill(const Fill& fill);
    void fill_path(const Fill& fill);
    int page_height_;
    std::string text_;
    std::vector<bool> pattern_defined_ = std::vector<bool>(29, false);
};

// The driver's string escaping: \( \) \\ and octal for codes below 32 and above 126.
std::string escape(const std::string& characters);
// The copy of an included file: 0x1A and 0x04 blanked, whole-word showpage,
// copypage and erasepage blanked, the first ZOK_INIDOC of each window not
// after "/" renamed ZOK_INSUBC, window by window as the driver reads it.
std::string include_copy(const std::string& file);

}  // namespace zok::raster
