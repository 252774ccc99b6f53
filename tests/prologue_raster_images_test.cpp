// Bit images of the driver's jobs on Ghostscript's raster: every rotation
// in both data forms reproduces the bitmap of the file, stretched to its
// rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raster_fixture.h"

namespace zok::raster {
namespace {

// The name given to file() must be the one image() asks for, so both tests take it from here.
constexpr const char* kImageFile = "PICTURE.IMG";

TEST_F(PrologueRaster, BitImageReproducesItsBitmapAtEveryRotationInBothForms) {
    const auto bitmap = test_bitmap();
    const BitImage image = encode_image(bitmap, 2);
    // Stops here if the encoder is wrong, so that a later mismatch points to the drawing and not
    // to the test's own data.
    ASSERT_EQ(image.pixels(), bitmap) << "the encoding round trips";
    const int w = image.width, h = image.height;
    const int rotations[] = {0, 900, 1800, 2700};
    // The four images start at x 200, 400, 600 and 800, far enough apart that the margin of 20
    // checked below never touches a neighbour.
    auto origin = [](size_t i) { return Point{200 + static_cast<int>(i) * 200, 300}; };
    // The data form is the configuration's: expanded by the driver, or
    // compact and decoded by the printer.
    for (bool expanded : {true, false}) {
        DriverJob job({.compact_images = !expanded});
        job.file(kImageFile, image.file());
        for (size_t i = 0; i < std::size(rotations); ++i) {
            const bool turned = rotations[i] == 900 || rotations[i] == 2700;
            // A quarter turn swaps the sides of the rectangle. Without the swap the image would be
            // stretched and no longer have one pixel per unit.
            const int iw = turned ? h : w, ih = turned ? w : h;
            const Point o = origin(i);
            job.image(kImageFile, o.x, o.y, o.x + iw - 1, o.y + ih - 1, rotations[i]);
        }
        const std::string text = job.finish();
        // Both forms must give the same pixels, so only the operator in the job text shows which
        // one was used, once for each of the four images.
        EXPECT_EQ(occurrences(text, expanded ? "]fstimg\r\n" : "]decode\r\n"), 4);
        auto r = render_clean(text);
        ASSERT_EQ(r.pages.size(), 1u);
        const Raster& page = r.pages[0];
        Sheet sheet(page);
        for (size_t i = 0; i < std::size(rotations); ++i) {
            const int rotation = rotations[i];
            SCOPED_TRACE(std::string(expanded ? "expanded " : "compact ") + std::to_string(rotation));
            const Point o = origin(i);
            // Where image pixel (row, column) lands: turned counterclockwise by
            // the rotation, one pixel per device unit.
            auto lands = [&](int row, int col) -> Point {
                // At 900 the first pixel of the top row lands at the bottom left, o.y + w - 1, and
                // the last pixel of that row at the top left, o.y.
                switch (rotation) {
                    case 900: return {o.x + row, o.y + (w - 1 - col)};
                    case 1800: return {o.x + (w - 1 - col), o.y + (h - 1 - row)};
                    case 2700: return {o.x + (h - 1 - row), o.y + col};
                    default: return {o.x + col, o.y + row};
                }
            };
            int wrong = 0;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    const Point p = lands(row, col);
                    if (sheet.ink(page, p.x, p.y) != bitmap[static_cast<size_t>(row)][static_cast<size_t>(col)]) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            const bool turned = rotation == 900 || rotation == 2700;
            const Box placed = sheet.box(o.x, o.y, o.x + (turned ? h : w) - 1, o.y + (turned ? w : h) - 1);
            // The same count with and without a margin of 20 on each side means that all the ink
            // nearby lies within the rectangle.
            EXPECT_EQ(page.ink_count(Box{placed.left - 20, placed.top - 20, placed.right + 20, placed.bottom + 20}),
                      page.ink_count(placed))
                << "nothing outside the rectangle";
        }
    }
}

TEST_F(PrologueRaster, BitImageStretchesToItsRectangle) {
    // 16 by 8 pixels in a rectangle of 64 by 32 units: each pixel 4 by 4.
    std::vector<std::vector<bool>> bitmap(8, std::vector<bool>(16, false));
    // The stripes alone repeat every three columns; the added diagonal breaks that, so an image
    // shifted by three columns does not match either.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) bitmap[static_cast<size_t>(r)][static_cast<size_t>(c)] = (r + c) % 3 == 0 || c == r;
    const BitImage image = encode_image(bitmap, 1);
    for (bool expanded : {true, false}) {
        SCOPED_TRACE(expanded);
        DriverJob job({.compact_images = !expanded});
        job.file(kImageFile, image.file()).image(kImageFile, 600, 600, 663, 631);
        auto r = draw(job);
        ASSERT_EQ(r.pages.size(), 1u);
        Sheet sheet(r.pages[0]);
        int wrong = 0;
        // Integer division maps each block of four units to one pixel: x 600 to 603 give column 0,
        // 604 gives column 1 and 663 gives column 15.
        for (int y = 600; y <= 631; ++y)
            for (int x = 600; x <= 663; ++x)
                if (sheet.ink(r.pages[0], x, y) != bitmap[static_cast<size_t>((y - 600) / 4)][static_cast<size_t>((x - 600) / 4)])
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace zok::raster
