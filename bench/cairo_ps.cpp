// cairo_ps: the peer. The workloads of zokbench drawn with cairo's PostScript
// surface onto one US letter page, in the same device units (1/300 inch, y
// downward, the printable area centred on the sheet), timed from the
// creation of the surface to its finish.
//
//   cairo_ps lines N | fills N | text N | image   --out PATH
//
// Results go to standard output as key=value pairs on one line.
#include <cairo-ps.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/fill_patterns.h"
#include "workload.h"

namespace {

// This makes a unit 0.24 point, so a sheet of 2550 by 3300 units scales to exactly 612 by 792
// points.
constexpr double kPointsPerUnit = 72.0 / 300.0;
constexpr double kLetterWidthPoints = 612.0;
constexpr double kLetterHeightPoints = 792.0;
constexpr double kPi = 3.14159265358979323846;

// It does not return, so main can call it in the middle of a check and carry on without an else.
// The exit code 2 keeps a wrong command line apart from the 1 that main returns when cairo reports
// an error.
[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "cairo_ps: %s\nusage: cairo_ps lines|fills|text N --out PATH\n       cairo_ps image --out PATH\n",
                 why);
    std::exit(2);
}

// A 16 by 16 bit pattern of the driver's pattern table as a repeating cairo
// source, one bit per device unit, set bits black on white.
cairo_pattern_t* make_fill_pattern(int style) {
    // The style must lie in 9 to 24, since the first pattern style is subtracted to get the table
    // row: style 9 reads row 0 and style 24 row 15. Nothing here checks the range.
    const uint8_t* bytes = zok::fill_patterns[style - zokbench::kFirstPatternStyle];
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    for (int y = 0; y < 16; ++y) {
        // The stride counts bytes, so the row is found on the byte pointer before the cast to
        // 32-bit pixels.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        // Two table bytes make one row, the first holding the left eight pixels. A row of 0x80
        // 0x01 gives 0x8001, which blackens x = 0 and x = 15.
        const unsigned bits = (static_cast<unsigned>(bytes[2 * y]) << 8) | bytes[2 * y + 1];
        for (int x = 0; x < 16; ++x) row[x] = (bits & (0x8000u >> x)) != 0 ? 0x000000u : 0xFFFFFFu;
    }
    // The pixels were written behind cairo's back; this call tells it to drop whatever it may have
    // cached of the surface.
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Nearest keeps every pixel pure black or white; a smoothing filter could blend neighbours
    // into grey when the tile is scaled.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // The pattern holds its own reference to the tile, so this only gives up the local one. The
    // tile lives until the pattern is destroyed.
    cairo_surface_destroy(tile);
    return pattern;
}

// The scanned page as a cairo A1 mask: cairo keeps A1 pixels in 32-bit
// words, first pixel in the least significant bit on this machine.
cairo_surface_t* make_mask(const zokbench::Bitmap& page) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, page.width, page.height);
    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < page.height; ++y) {
        const uint8_t* src = page.row(y);
        unsigned char* dst = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
        // Cairo may pad a row beyond bytes_per_line; clearing the whole stride first leaves no
        // stray bits in the padding.
        std::memset(dst, 0, static_cast<size_t>(stride));
        for (int b = 0; b < page.bytes_per_line; ++b) {
            uint8_t v = src[b];
            uint8_t r = 0;
            // Reverses the byte, bit k going to bit 7 - k, because the bitmap keeps its leftmost
            // pixel in the top bit: 0x80 becomes 0x01 and 0xC0 becomes 0x03.
            for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | (((v >> k) & 1u) << (7 - k)));
            dst[b] = r;
        }
    }
    cairo_surface_mark_dirty(mask);
    return mask;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no workload");
    const std::string workload = argv[1];
    std::string out;
    int n = 1;
    bool have_n = false;
    // The first bare word is taken as the count. A second one, an unknown option, or --out with no
    // path after it ends in usage.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (!have_n && !a.empty() && a[0] != '-') {
            n = std::atoi(a.c_str());
            have_n = true;
        } else {
            usage(("unexpected argument " + a).c_str());
        }
    }
    if (out.empty()) usage("--out is needed");
    // The image workload needs no count and then reports n=1. A count of 0 is accepted and gives a
    // page with nothing drawn on it.
    if (workload != "image" && (!have_n || n < 0)) usage("missing count");

    // The data, made before the clock starts, as zokbench does.
    std::vector<int16_t> points;
    std::vector<zokbench::TextItem> texts;
    zokbench::Bitmap page;
    cairo_surface_t* mask = nullptr;
    if (workload == "lines") {
        points = zokbench::make_polylines(n);
    } else if (workload == "fills") {
        points = zokbench::make_polygons(n);
    } else if (workload == "text") {
        texts = zokbench::make_texts(n);
    } else if (workload == "image") {
        page = zokbench::make_scanned_page();
        // The conversion to cairo's bit order happens here so that its cost stays out of the
        // measured time.
        mask = make_mask(page);
    } else {
        usage(("unknown workload " + workload).c_str());
    }

    // The processor clock is read first here and last at the end, so its interval encloses the one
    // of the wall clock.
    const int64_t cpu_start = zokbench::cpu_ns();
    const int64_t start = zokbench::now_ns();
    cairo_surface_t* surface = cairo_ps_surface_create(out.c_str(), kLetterWidthPoints, kLetterHeightPoints);
    cairo_t* cr = cairo_create(surface);
    // The scale must come before the translation: the margin of 75 is then in device units and
    // moves the origin by 18 points. In the other order it would move it by 75 points.
    cairo_scale(cr, kPointsPerUnit, kPointsPerUnit);
    cairo_translate(cr, zokbench::kMarginUnits, zokbench::kMarginUnits);
    cairo_set_source_rgb(cr, 0, 0, 0);
    long calls = 0;

    if (workload == "lines") {
        // The width is in scaled units too, so a line is one device unit, or 0.24 point, thick.
        cairo_set_line_width(cr, 1.0);
        constexpr int kWords = zokbench::kPolylinePoints * 2;
        for (int i = 0; i < n; ++i) {
            // Each polyline takes 16 values, x and y for 8 points, so polyline 3 starts at index
            // 48.
            const int16_t* p = points.data() + static_cast<size_t>(i) * kWords;
            cairo_move_to(cr, p[0], p[1]);
            for (int k = 1; k < zokbench::kPolylinePoints; ++k) cairo_line_to(cr, p[2 * k], p[2 * k + 1]);
            cairo_stroke(cr);
            ++calls;
        }
    } else if (workload == "fills") {
        cairo_pattern_t* patterns[zokbench::kPatternStyles];
        // The sixteen patterns are built once inside the timed part and shared by all polygons,
        // whatever the count. Entry k holds style 9 + k.
        for (int k = 0; k < zokbench::kPatternStyles; ++k) patterns[k] = make_fill_pattern(zokbench::kFirstPatternStyle + k);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        constexpr int kWords = zokbench::kPolygonPoints * 2;
        for (int i = 0; i < n; ++i) {
            const int style = zokbench::fill_pattern_style(i);
            if (style == 0) {
                // Black has to be set again for each solid polygon, because the one before it may
                // have left a pattern as the source. Polygons 0, 2, 4 are solid; 1 takes style 9,
                // 3 takes style 10, and 33 is back at style 9.
                cairo_set_source_rgb(cr, 0, 0, 0);
            } else {
                cairo_set_source(cr, patterns[style - zokbench::kFirstPatternStyle]);
            }
            const int16_t* p = points.data() + static_cast<size_t>(i) * kWords;
            cairo_move_to(cr, p[0], p[1]);
            for (int k = 1; k < zokbench::kPolygonPoints; ++k) cairo_line_to(cr, p[2 * k], p[2 * k + 1]);
            cairo_close_path(cr);
            cairo_fill(cr);
            ++calls;
        }
        for (cairo_pattern_t* pattern : patterns) cairo_pattern_destroy(pattern);
    } else if (workload == "text") {
        cairo_select_font_face(cr, "Times", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // Font sizes are in scaled units as well: 10 points become about 41.7 units.
        cairo_set_font_size(cr, zokbench::kTextPoints * 300.0 / 72.0);
        for (int i = 0; i < n; ++i) {
            const zokbench::TextItem& item = texts[static_cast<size_t>(i)];
            if (zokbench::text_rotated(i)) {
                // Saving and restoring confines the shift and the turn to this string; otherwise
                // they would add up from one rotated string to the next.
                cairo_save(cr);
                cairo_translate(cr, item.x, item.y);
                // With y growing downward a positive cairo angle turns clockwise, so the sign is
                // reversed to turn the text counterclockwise and make it run up the page.
                cairo_rotate(cr, -zokbench::kRotatedDegrees * kPi / 180.0);
                cairo_move_to(cr, 0, 0);
                cairo_show_text(cr, item.text);
                cairo_restore(cr);
            } else {
                cairo_move_to(cr, item.x, item.y);
                cairo_show_text(cr, item.text);
            }
            ++calls;
        }
    } else {
        // Paints the current source, black, through the set bits of the mask, one pixel to a unit,
        // and leaves the rest of the page untouched.
        cairo_mask_surface(cr, mask, 0, 0);
        ++calls;
    }

    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes out what is left of the document, so it belongs to the measured time. The
    // status is read after it, to catch late write errors, and before the last reference to the
    // surface is dropped.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    const int64_t ns = zokbench::now_ns() - start;
    const int64_t cpu_end = zokbench::cpu_ns();
    if (mask != nullptr) cairo_surface_destroy(mask);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cairo_ps: %s\n", cairo_status_to_string(status));
        return 1;
    }
    // The file size is taken after the finish, so it covers the whole document. The peak memory
    // covers the making of the data as well, not just the timed part.
    std::printf("workload=%s n=%d calls=%ld ns=%lld cpu_ns=%lld bytes=%lld rss_kib=%ld\n",
                workload.c_str(), n, calls, static_cast<long long>(ns),
                static_cast<long long>(cpu_end - cpu_start), zokbench::file_size(out),
                zokbench::peak_rss_kib());
    return 0;
}
