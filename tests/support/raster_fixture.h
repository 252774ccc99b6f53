// What the raster tests share: a fixture that renders a job and fails on
// anything Ghostscript complains about, and the ways they read a page.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/driver_job.h"
#include "tests/support/raster.h"

namespace zok::raster {

class PrologueRaster : public ::testing::Test {
protected:
    void SetUp() override;

    // Renders the job; any PostScript error or warning fails the test.
    static Rendering render_clean(const std::string& job_text, const RenderOptions& options = {});
    // Closes the driver's job and renders it.
    static Rendering draw(DriverJob& job) { return render_clean(job.finish()); }
};

// The raster box of the driver rectangle on a portrait letter page, whose
// printable area starts 75 pixels in from the left and the top.
Box driver_box(int x0, int y0, int x1, int y1);

// The rows (or columns) that carry ink form one unbroken band from first to
// last, each end within one pixel.
void expect_band(const std::vector<int>& band, int first, int last, const char* what);

// The columns of the driver row y between x0 and x1 that carry no ink.
std::vector<int> gaps(const Raster& page, int y, int x0, int x1);

// The share of the driver rectangle's pixels that carry ink.
double density(const Raster& page, int x0, int y0, int x1, int y1);

// Courier at 12 points: every glyph advances 600/1000 em, 30 units.
TextState courier();

// A 48 by 40 image with no symmetry: a solid top band, a patterned band,
// an L of set pixels at the top left, equal lines and scattered bits.
std::vector<std::vector<bool>> test_bitmap();

// The job with the text put in front of the showpage that ends its last
// page: PostScript of a test's own, run with the job's state in force.
std::string with_text_before_the_end(const std::string& job, const std::string& text);

// How often the text occurs in the job.
int occurrences(const std::string& job, const std::string& text);

}  // namespace zok::raster
