/*
 * Makes the point lists, strings and one-bit page to be drawn, packs a page into run-length data,
 * and takes the readings of time, memory and file size. Each generator starts an Rng of its own
 * from kSeed plus a different offset, so its result does not depend on which others have run. The
 * order of the draws is part of the result: adding, removing or moving one changes everything
 * drawn after it. All ink on the page goes through set_span, which clips to the bitmap. The
 * encoder folds equal scan lines first and leaves the bytes of each remaining line to encode_row.
 */
#include "workload.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zokbench {

namespace {

// Limits the value before narrowing it, so the cast cannot wrap; both page limits fit in 16 bits.
int16_t clamp_to(int v, int hi) { return static_cast<int16_t>(std::clamp(v, 0, hi)); }

constexpr int kWalkStep = 64;
constexpr int kCornerNear = 10;
constexpr int kCornerFar = 60;

}  // namespace

std::vector<int16_t> make_polylines(int n) {
    Rng rng(kSeed);
    std::vector<int16_t> pts;
    // The cast comes before the multiplication, so the product is not worked out in int. n must
    // not be negative, as it would turn into a huge size.
    pts.reserve(static_cast<size_t>(n) * kPolylinePoints * 2);
    for (int i = 0; i < n; ++i) {
        int x = rng.range(0, kMaxX);
        int y = rng.range(0, kMaxY);
        for (int k = 0; k < kPolylinePoints; ++k) {
            pts.push_back(clamp_to(x, kMaxX));
            pts.push_back(clamp_to(y, kMaxY));
            // The walk stops at the page edges instead of leaving them. A step is also drawn after
            // the last point, where it goes unused, so each polyline takes 18 numbers; skipping
            // that step would change every later polyline.
            x = std::clamp(x + rng.range(-kWalkStep, kWalkStep), 0, kMaxX);
            y = std::clamp(y + rng.range(-kWalkStep, kWalkStep), 0, kMaxY);
        }
    }
    return pts;
}

std::vector<int16_t> make_polygons(int n) {
    Rng rng(kSeed + 1);
    std::vector<int16_t> pts;
    pts.reserve(static_cast<size_t>(n) * kPolygonPoints * 2);
    // Corners in the four quadrants around the centre, in turn, so the
    // outline does not cross itself.
    static constexpr int kSignX[kPolygonPoints] = {-1, 1, 1, -1};
    static constexpr int kSignY[kPolygonPoints] = {-1, -1, 1, 1};
    for (int i = 0; i < n; ++i) {
        // Centres keep 60 units from the edges, the farthest a corner can lie from them on either
        // axis. With cx at most 2339 a corner reaches 2399 at most, so the clamping below alters
        // nothing.
        const int cx = rng.range(kCornerFar, kMaxX - kCornerFar);
        const int cy = rng.range(kCornerFar, kMaxY - kCornerFar);
        // The signs lead from upper left to upper right, lower right and lower left, y growing
        // downward. Within a corner x is drawn before y, in separate statements that fix the
        // order.
        for (int k = 0; k < kPolygonPoints; ++k) {
            pts.push_back(clamp_to(cx + kSignX[k] * rng.range(kCornerNear, kCornerFar), kMaxX));
            pts.push_back(clamp_to(cy + kSignY[k] * rng.range(kCornerNear, kCornerFar), kMaxY));
        }
    }
    return pts;
}

std::vector<TextItem> make_texts(int n) {
    Rng rng(kSeed + 2);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<TextItem> items(static_cast<size_t>(n));
    for (TextItem& item : items) {
        item.x = static_cast<int16_t>(rng.range(0, kMaxX - 300));
        item.y = static_cast<int16_t>(rng.range(300, kMaxY));
        // Indices 0 to 51 cover the 52 letters and leave out the array's terminating zero.
        for (int k = 0; k < kTextCharacters; ++k) item.text[k] = kLetters[rng.range(0, 51)];
        item.text[kTextCharacters] = '\0';
    }
    return items;
}

// ---- The scanned page -------------------------------------------------

namespace {

// Inks the pixels x0 to x1 - 1 of one row. Parts outside the bitmap are cut off, so callers may
// pass shapes that hang over the edge, and an empty or reversed span draws nothing. Ink is only
// ever added, so shapes may overlap.
void set_span(Bitmap& page, int y, int x0, int x1) {
    if (y < 0 || y >= page.height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, page.width);
    uint8_t* row = page.row(y);
    // The byte is x / 8 and the bit counts from the top: x = 10 sets 0x20 in byte 1.
    for (int x = x0; x < x1; ++x) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
}

void fill_rect(Bitmap& page, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) set_span(page, y, x0, x1);
}

// A character-like glyph in a cell: stems and bars picked at random, an
// ascender or descender now and then. baseline is the y of the cell's foot.
void draw_glyph(Bitmap& page, Rng& rng, int x, int baseline, int w, int xheight, int stroke) {
    const int top = baseline - xheight;
    // One draw picks the shape: 0 and 5 are closed boxes, 1 has an ascender, 2 a descender, 3 a
    // middle bar in place of the right stem, and 4 lacks the top bar.
    const int kind = rng.range(0, 5);
    // Left stem, with an ascender or a descender on some glyphs.
    int stem_top = top;
    int stem_bottom = baseline;
    // For an x-height of 21 the ascender makes the stem 31 rows tall, and the descender below
    // reaches 10 rows under the baseline.
    if (kind == 1) stem_top = baseline - xheight * 3 / 2;
    if (kind == 2) stem_bottom = baseline + xheight / 2;
    fill_rect(page, x, stem_top, x + stroke, stem_bottom);
    if (kind != 3) fill_rect(page, x + w - stroke, top + stroke, x + w, baseline);    // right stem
    if (kind != 4) fill_rect(page, x, top, x + w, top + stroke);                      // top bar
    if (kind == 0 || kind == 5) fill_rect(page, x, baseline - stroke, x + w, baseline);  // foot bar
    if (kind == 3) fill_rect(page, x, top + xheight / 2, x + w, top + xheight / 2 + stroke);  // middle bar
}

// One line of words from x0 to at most x1; returns nothing, draws the line.
void draw_text_line(Bitmap& page, Rng& rng, int x0, int x1, int baseline, int xheight, int stroke, int cell) {
    int x = x0;
    while (x < x1) {
        const int letters = rng.range(2, 9);
        int word_width = 0;
        Rng probe = rng;
        for (int k = 0; k < letters; ++k) word_width += probe.range(cell - 4, cell + 6) + 3;
        // A word that comes out too wide ends the line. By then rng has given up one number, the
        // letter count; the widths were taken from the copy.
        if (x + word_width > x1) break;
        for (int k = 0; k < letters; ++k) {
            const int w = rng.range(cell - 4, cell + 6);
            draw_glyph(page, rng, x, baseline, w, xheight, stroke);
            x += w + 3;
        }
        // The last letter has already added its gap of 3, so words stand cell + 3 pixels apart, 23
        // in body text.
        x += cell;   // word space
    }
}

// An 8 by 8 ordered-dither threshold matrix (Bayer), values 0..63.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The picture: a shaded sphere before a sky of horizontal bands, tones
// quantised to 64 levels and dithered with the Bayer matrix.
void draw_picture(Bitmap& page, int x0, int y0, int w, int h) {
    const int cx = x0 + w / 2;
    const int cy = y0 + h / 2;
    // For the 1300 by 850 picture this is a radius of 340, so the sphere stays clear of the
    // picture's edges.
    const int r = std::min(w, h) * 2 / 5;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            int tone;   // 0 white .. 64 black
            const int dx = x - cx;
            const int dy = y - cy;
            const int d2 = dx * dx + dy * dy;
            if (d2 < r * r) {
                // Light from the upper left: darker towards the lower right.
                const int lx = dx + r / 3;
                const int ly = dy + r / 3;
                // The tone grows with the squared distance from the brightest point, a third of
                // the radius up and left of the centre. It is 8 at that point and 15 at the centre
                // for a radius of 340. At the lower right rim it passes 64, which is why it is
                // clamped below.
                tone = 8 + (lx * lx + ly * ly) * 48 / (4 * r * r / 3);
            } else {
                // The integer division by 8 makes the steps. With h = 850, row 400 gives 400 * 40
                // / 850 = 18, then 18 / 8 = 2, so the tone is 12 + 16 = 28.
                tone = 12 + ((y - y0) * 40 / h / 8) * 8;   // banded sky, darker downward
                if (y > y0 + h * 3 / 4) tone = 52;         // ground
            }
            tone = std::clamp(tone, 0, 64);
            // A tone of t inks t pixels of each 8 by 8 cell: 0 stays white, and 64 exceeds even
            // the top threshold of 63 and is solid. The matrix is indexed by page position, so the
            // cells join without seams.
            if (tone > kBayer[y & 7][x & 7]) set_span(page, y, x, x + 1);
        }
    }
    // A frame around the picture.
    fill_rect(page, x0 - 6, y0 - 6, x0 + w + 6, y0 - 2);
    fill_rect(page, x0 - 6, y0 + h + 2, x0 + w + 6, y0 + h + 6);
    fill_rect(page, x0 - 6, y0 - 6, x0 - 2, y0 + h + 6);
    fill_rect(page, x0 + w + 2, y0 - 6, x0 + w + 6, y0 + h + 6);
}

}  // namespace

Bitmap make_scanned_page() {
    Bitmap page;
    page.width = kImageWidth;
    page.height = kImageHeight;
    page.bytes_per_line = (kImageWidth + 7) / 8;
    // Zeroed bits are blank paper. The 2400 pixels of a row take 300 bytes, so the page holds
    // 945,000 bytes.
    page.bits.assign(static_cast<size_t>(page.bytes_per_line) * static_cast<size_t>(page.height), 0);
    Rng rng(kSeed + 3);

    constexpr int kLeft = 225;
    constexpr int kRight = kImageWidth - 225;
    constexpr int kTop = 225;
    constexpr int kBottom = kImageHeight - 225;
    constexpr int kLinePitch = 50;   // 12 points at 300 dpi
    constexpr int kPictureTop = 1250;
    constexpr int kPictureHeight = 850;
    constexpr int kPictureWidth = 1300;

    // Heading: larger glyphs, centred.
    draw_text_line(page, rng, kLeft + 400, kRight - 400, kTop + 60, 42, 7, 36);
    int baseline = kTop + 160;
    int line_in_paragraph = 0;
    int paragraph_length = rng.range(5, 9);
    while (baseline < kBottom) {
        // Counts 40 rows above and 20 below the baseline as text and keeps that 60 rows clear of
        // the picture, which rules out baselines 1171 to 2199. The jump goes to 2250, outside that
        // range, so the next pass draws; the paragraph goes on where it stopped.
        if (baseline - 40 < kPictureTop + kPictureHeight + 60 && baseline + 20 > kPictureTop - 60) {
            baseline = kPictureTop + kPictureHeight + 60 + 40 + kLinePitch;
            continue;
        }
        const bool last_line = line_in_paragraph == paragraph_length - 1;
        const int indent = line_in_paragraph == 0 ? 60 : 0;
        // The last line of a paragraph ends at a random place between 625 and 1725. A number is
        // drawn for it only on such lines.
        const int right = last_line ? kLeft + rng.range(400, 1500) : kRight;
        draw_text_line(page, rng, kLeft + indent, right, baseline, 21, 3, 20);
        baseline += kLinePitch;
        if (last_line) {
            baseline += kLinePitch / 2;   // paragraph gap
            line_in_paragraph = 0;
            paragraph_length = rng.range(5, 9);
        } else {
            ++line_in_paragraph;
        }
    }
    draw_picture(page, (kImageWidth - kPictureWidth) / 2, kPictureTop, kPictureWidth, kPictureHeight);
    return page;
}

// ---- The bit-image file ------------------------------------------------

namespace {

// Writes the low 16 bits, high byte first: 2400, or 0x0960, becomes 09 60.
void put_word(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

constexpr int kMaxSolid = 127;     // a solid run's count lives in 7 bits
constexpr int kMaxCount = 255;     // pattern and bit-string counts are a byte
constexpr int kMinPatternRun = 3;  // shorter repeats stay in a bit string
constexpr int kMinSolidBreak = 2;  // a lone 00 or FF stays in a bit string

// Length of the run of equal bytes from i on, at least 1. i must be below n. The result has no
// upper limit, so encode_row cuts it to what a record can hold.
int same_run(const uint8_t* row, int i, int n) {
    int j = i + 1;
    while (j < n && row[j] == row[i]) ++j;
    return j - i;
}

// Tells a bit string where to stop. Unlike encode_row it does not count a lone 00 or FF at the end
// of the row as a run, so such a byte stays in a string already begun.
bool starts_run(const uint8_t* row, int i, int n) {
    const int same = same_run(row, i, n);
    if (row[i] == 0x00 || row[i] == 0xFF) return same >= kMinSolidBreak;
    return same >= kMinPatternRun;
}

// Each pass writes one record and moves on by at least one byte, so the records cover exactly n
// bytes. The row 00 00 00 41 42 42 42 becomes 03, then 80 01 41, then 00 03 42.
void encode_row(std::vector<uint8_t>& out, const uint8_t* row, int n) {
    int i = 0;
    while (i < n) {
        const int same = same_run(row, i, n);
        if ((row[i] == 0x00 || row[i] == 0xFF) && (same >= kMinSolidBreak || i + same == n)) {
            // A blank row of 300 bytes becomes 7F 7F 2E, runs of 127, 127 and 46. The count is at
            // least 1, so a solid record is never a plain 00 or 80; these two bytes are left to
            // mark the other forms.
            const int count = std::min(same, kMaxSolid);
            out.push_back(static_cast<uint8_t>((row[i] == 0xFF ? 0x80 : 0x00) | count));
            i += count;
        } else if (row[i] != 0x00 && row[i] != 0xFF && same >= kMinPatternRun) {
            // At least 3 here, so the byte after the 00 is not zero. A zero in that place begins a
            // replication record.
            const int count = std::min(same, kMaxCount);
            out.push_back(0x00);
            out.push_back(static_cast<uint8_t>(count));
            out.push_back(row[i]);
            i += count;
        } else {
            // The byte at i is taken without a test, so the string is never empty. It ends at the
            // next worthwhile run, at 255 bytes or at the end of the row.
            int j = i + 1;
            while (j < n && j - i < kMaxCount && !starts_run(row, j, n)) ++j;
            out.push_back(0x80);
            out.push_back(static_cast<uint8_t>(j - i));
            out.insert(out.end(), row + i, row + j);
            i = j;
        }
    }
}

}  // namespace

std::vector<uint8_t> encode_image_file(const Bitmap& page) {
    std::vector<uint8_t> out;
    put_word(out, 1);                 // version
    // Counts the eight words written here, this one included; a further header field would have to
    // raise it.
    put_word(out, 8);                 // header length in words
    put_word(out, 1);                 // planes
    put_word(out, 1);                 // pattern length
    // 1/300 inch is 84.67 micrometres, rounded to 85.
    put_word(out, 85);                // pixel width, micrometres
    put_word(out, 85);                // pixel height
    put_word(out, page.width);
    put_word(out, page.height);
    encode_image_data(out, page, 0, page.height, true);
    return out;
}

// Appends to out without clearing it. An empty range, with first not below end, adds nothing.
void encode_image_data(std::vector<uint8_t>& out, const Bitmap& page, int first, int end, bool fold) {
    const int n = page.bytes_per_line;
    int y = first;
    while (y < end) {
        int repeat = 1;
        // Later lines are compared with line y itself. The count is a single byte, so 300 equal
        // lines give one group of 255 and one of 45.
        while (fold && y + repeat < end && repeat < kMaxCount &&
               std::equal(page.row(y), page.row(y) + n, page.row(y + repeat))) {
            ++repeat;
        }
        // The record goes before the line it repeats, and its count includes that line. A line
        // that stands alone gets no record.
        if (repeat > 1) {
            out.push_back(0x00);
            out.push_back(0x00);
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(repeat));
        }
        encode_row(out, page.row(y), n);
        y += repeat;
    }
}

int64_t now_ns() {
    // The monotonic clock does not jump when the system time is set. Its zero point is arbitrary,
    // so only differences between two readings mean anything.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t cpu_ns() {
    timespec ts{};
    // This clock adds up the processor time of all threads of the process, so it can run faster
    // than the wall clock.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long peak_rss_kib() {
    // VmHWM belongs to this program's own address space; getrusage's maximum
    // would also hold the resident set of the process that forked it.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // strtol skips the blanks after the colon and stops at the unit behind the number. The
        // result stays -1 if the file cannot be opened or has no such line.
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

long long file_size(const std::string& path) {
    struct stat st {};
    // A failure gives -1, which keeps a missing file apart from an empty one with size 0.
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace zokbench
