/*
 * Renders jobs for the raster tests and measures the pages in driver coordinates. A missing gs
 * skips a test before its body runs, while render_clean fails it on a reported problem but still
 * returns the rendering, so later checks run too. The page helpers add a fixed margin of 75
 * pixels, which fits portrait letter pages at 300 dpi.
 */
#include "tests/support/raster_fixture.h"

namespace zok::raster {

void PrologueRaster::SetUp() {
    if (!ghostscript_available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
}

Rendering PrologueRaster::render_clean(const std::string& job_text, const RenderOptions& options) {
    Rendering r = render(job_text, options);
    EXPECT_EQ(r.problem(), "") << "in " << r.directory;
    return r;
}

Box driver_box(int x0, int y0, int x1, int y1) { return Box{75 + x0, 75 + y0, 75 + x1, 75 + y1}; }

void expect_band(const std::vector<int>& band, int first, int last, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(band.empty());
    EXPECT_NEAR(band.front(), first, 1);
    EXPECT_NEAR(band.back(), last, 1);
    // Rows ascend without repeats, so the span equals the count only in an unbroken band: 10, 11,
    // 13 span 4 but are 3.
    EXPECT_EQ(band.back() - band.front() + 1, static_cast<int>(band.size())) << "the band has a gap";
}

std::vector<int> gaps(const Raster& page, int y, int x0, int x1) {
    std::vector<int> out;
    for (int x = x0; x <= x1; ++x)
        if (!page.ink(75 + x, 75 + y)) out.push_back(x);
    return out;
}

double density(const Raster& page, int x0, int y0, int x1, int y1) {
    Box area = driver_box(x0, y0, x1, y1);
    return static_cast<double>(page.ink_count(area)) / (area.width() * area.height());
}

TextState courier() {
    TextState s;
    s.font = 1;
    return s;
}

std::vector<std::vector<bool>> test_bitmap() {
    const int w = 48, h = 40;
    std::vector<std::vector<bool>> rows(h, std::vector<bool>(w, false));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            bool v = false;
            if (r < 3) v = true;
            else if (r < 8) v = (c % 4) < 2;
            else if (r >= 28 && r < 34) v = (c / 8) % 2 == 0;
            else v = ((r * 7 + c * 13) % 11) < 4;
            // From here on the pattern chosen above is overridden: in row 18 the L sets column 10
            // and the right band clears column 45, whatever the scattered bits gave.
            if (r >= 8 && r < 20 && c < 3) v = true;     // the L: down the left ...
            if (r >= 17 && r < 20 && c < 16) v = true;   // ... and along
            if (r >= 8 && r < 28 && c >= 40) v = false;  // a clear right band
            rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = v;
        }
    return rows;
}

std::string with_text_before_the_end(const std::string& job, const std::string& text) {
    // Searches from the end, so that of several pages the last one gets the text.
    const size_t end = job.rfind("showpage cleartomark restore end");
    if (end == std::string::npos) {
        ADD_FAILURE() << "the job has no printed last page";
        return job;
    }
    return job.substr(0, end) + text + job.substr(end);
}

int occurrences(const std::string& job, const std::string& text) {
    int n = 0;
    for (size_t at = job.find(text); at != std::string::npos; at = job.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace zok::raster
