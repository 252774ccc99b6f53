// libplot_ps: the second peer. The line, fill and text workloads of zokbench
// drawn with GNU libplot's PostScript plotter onto one US letter page, in
// the same device units (1/300 inch; libplot's y grows upward, so y is
// turned over against the printable area), timed from the creation of the
// plotter to its closed output file. libplot has no bit images and no bit
// patterns: the pattern fills of the fills workload are grey fills of the
// pattern's own density, so the work per polygon stays comparable.
//
//   libplot_ps lines N | fills N | text N   --out PATH
//
// Results go to standard output as key=value pairs on one line.
// plot.h uses FILE without including stdio.h itself.
#include <cstdio>
//
#include <plot.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/fill_patterns.h"
#include "workload.h"

namespace {

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "libplot_ps: %s\nusage: libplot_ps lines|fills|text N --out PATH\n", why);
    std::exit(2);
}

double turned(int y) { return zokbench::kMaxY - y; }

// The fill level of libplot (1 full colour .. 0xFFFF white) that gives a
// bit pattern's share of ink.
int pattern_fill_level(int style) {
    const uint8_t* bytes = zok::fill_patterns[style - zokbench::kFirstPatternStyle];
    int ink = 0;
    for (int i = 0; i < 32; ++i) ink += std::popcount(static_cast<unsigned>(bytes[i]));
    return 1 + (0xFFFE * (256 - ink)) / 256;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no workload");
    const std::string workload = argv[1];
    std::string out;
    int n = -1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (n < 0 && !a.empty() && a[0] != '-') {
            n = std::atoi(a.c_str());
        } else {
            usage(("unexpected argument " + a).c_str());
        }
    }
    if (out.empty()) usage("--out is needed");
    if (n < 0) usage("missing count");

    std::vector<int16_t> points;
    std::vector<zokbench::TextItem> texts;
    if (workload == "lines") {
        points = zokbench::make_polylines(n);
    } else if (workload == "fills") {
        points = zokbench::make_polygons(n);
    } else if (workload == "text") {
        texts = zokbench::make_texts(n);
    } else {
        usage(("unknown workload " + workload).c_str());
    }

    const int64_t cpu_start = zokbench::cpu_ns();
    const int64_t start = zokbench::now_ns();
    FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) usage(("cannot create " + out).c_str());
    plPlotterParams* params = pl_newplparams();
    pl_setplparam(params, "PAGESIZE", const_cast<char*>("letter"));
    plPlotter* plotter = pl_newpl_r("ps", nullptr, file, stderr, params);
    if (plotter == nullptr || pl_openpl_r(plotter) < 0) {
        std::fprintf(stderr, "libplot_ps: cannot open the PostScript plotter\n");
        return 1;
    }
    // The printable area, the longer side across the plotter's square.
    pl_fspace_r(plotter, 0, 0, zokbench::kMaxY, zokbench::kMaxY);
    pl_flinewidth_r(plotter, 1.0);
    long calls = 0;

    if (workload == "lines") {
        constexpr int kWords = zokbench::kPolylinePoints * 2;
        for (int i = 0; i < n; ++i) {
            const int16_t* p = points.data() + static_cast<size_t>(i) * kWords;
            pl_fmove_r(plotter, p[0], turned(p[1]));
            for (int k = 1; k < zokbench::kPolylinePoints; ++k) pl_fcont_r(plotter, p[2 * k], turned(p[2 * k + 1]));
            pl_endpath_r(plotter);
            ++calls;
        }
    } else if (workload == "fills") {
        pl_fillmod_r(plotter, "even-odd");
        constexpr int kWords = zokbench::kPolygonPoints * 2;
        for (int i = 0; i < n; ++i) {
            const int style = zokbench::fill_pattern_style(i);
            pl_filltype_r(plotter, style == 0 ? 1 : pattern_fill_level(style));
            const int16_t* p = points.data() + static_cast<size_t>(i) * kWords;
            pl_fmove_r(plotter, p[0], turned(p[1]));
            for (int k = 1; k < zokbench::kPolygonPoints; ++k) pl_fcont_r(plotter, p[2 * k], turned(p[2 * k + 1]));
            pl_closepath_r(plotter);
            pl_endpath_r(plotter);
            ++calls;
        }
    } else {
        pl_fontname_r(plotter, "Times-Roman");
        pl_ffontsize_r(plotter, zokbench::kTextPoints * 300.0 / 72.0);
        for (int i = 0; i < n; ++i) {
            const zokbench::TextItem& item = texts[static_cast<size_t>(i)];
            pl_ftextangle_r(plotter, zokbench::text_rotated(i) ? zokbench::kRotatedDegrees : 0);
            pl_fmove_r(plotter, item.x, turned(item.y));
            pl_alabel_r(plotter, 'l', 'x', item.text);
            ++calls;
        }
    }

    const bool closed = pl_closepl_r(plotter) >= 0;
    pl_deletepl_r(plotter);
    pl_deleteplparams(params);
    const bool written = std::fclose(file) == 0;
    const int64_t ns = zokbench::now_ns() - start;
    const int64_t cpu_end = zokbench::cpu_ns();
    if (!closed || !written) {
        std::fprintf(stderr, "libplot_ps: the job was not written whole\n");
        return 1;
    }
    std::printf("workload=%s n=%d calls=%ld ns=%lld cpu_ns=%lld bytes=%lld rss_kib=%ld\n", workload.c_str(), n,
                calls, static_cast<long long>(ns), static_cast<long long>(cpu_end - cpu_start),
                zokbench::file_size(out), zokbench::peak_rss_kib());
    return 0;
}
