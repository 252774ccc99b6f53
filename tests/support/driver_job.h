// A job written by the driver itself for the raster tests: the driver on the
// simulated platform, the prologue in its home directory, opened to a file,
// and called operation by operation the way an application calls it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/raster.h"

namespace zok::raster {

struct JobSettings {
    bool with_prologue = true;
    // Text in front of the prologue in its file: what a printer of another
    // language level would answer, say.
    std::string prologue_prefix{};
    bool landscape = false;  // escape 27
    int copies = 1;          // escape 28
    int scale_request = 0;   // escape 31: 50 enlarges by 1.55, 55 by 2.19
    bool compact_images = false;  // the configuration's imgtype(COMPACT): the printer decodes
    bool binary_pictures = false;  // the configuration's epsdata(BINARY): pictures byte for byte
};

// The fill attributes of an area.
struct Fill {
    enum Kind { Hollow, Solid, Gray, Pattern } kind = Solid;
    int color = 1;    // fill colour index: 1 black, 0 white
    int style = 1;    // Gray: the gray levels 1..8
    int pattern = 0;  // Pattern: number 0..28 of the fill table (28 the user pattern)
    bool perimeter = false;
};

// The text attributes of graphic text.
struct TextState {
    int font = 14;       // face: 1 Courier, 2 Helvetica, 14 Times, 128 Symbol
    int effects = 0;     // bits: 1 bold, 2 light (half gray), 4 italic, 8 underlined
    int color = 1;       // text colour index: 1 black, 0 white
    int points = 12;
    int rotation = 0;    // tenths of a degree
    int halign = 0, valign = 0;
};

class DriverJob {
public:
    explicit DriverJob(const JobSettings& settings = {});

    test::DriverFixture& driver() { return f_; }
    // A file on the current drive, for the escapes that read one.
    DriverJob& file(const std::string& name, const std::string& bytes);

    DriverJob& line_width(int width);
    DriverJob& line_type(int type);  // 1 solid, 2 dashed 12 on 4 off, ...
    DriverJob& line_colour(int colour);
    DriverJob& end_styles(int begin, int end);  // 0 square, 1 arrow, 2 round
    DriverJob& marker(int type, int height);
    DriverJob& fill(const Fill& fill);
    DriverJob& text_state(const TextState& state);

    DriverJob& polyline(const std::vector<Point>& points);
    DriverJob& markers(const std::vector<Point>& points);
    DriverJob& fill_area(const std::vector<Point>& points);
    DriverJob& fill_rectangle(int x0, int y0, int x1, int y1);
    DriverJob& bar(int x0, int y0, int x1, int y1);
    DriverJob& circle(int x, int y, int r);
    DriverJob& ellipse(int x, int y, int rx, int ry);
    // Angles in tenths of a degree, counterclockwise from the right.
    DriverJob& pie(int x, int y, int r, int start, int end);
    DriverJob& elliptical_pie(int x, int y, int rx, int ry, int start, int end);
    DriverJob& arc(int x, int y, int r, int start, int end);
    DriverJob& elliptical_arc(int x, int y, int rx, int ry, int start, int end);
    DriverJob& rounded_rect(int x0, int y0, int x1, int y1);
    DriverJob& filled_rounded_rect(int x0, int y0, int x1, int y1);
    DriverJob& text(int x, int y, const std::string& characters);
    DriverJob& justified(int x, int y, int length, int word_flag, int char_flag, const std::string& characters);
    // offsets[k]: where character k starts, from the first one.
    DriverJob& positioned(int x, int y, const std::string& characters, const std::vector<int>& offsets);
    DriverJob& alpha(const std::string& characters);  // escape 25
    DriverJob& alpha_advance(int lines);               // escape 21
    DriverJob& clip(int x0, int y0, int x1, int y1);
    DriverJob& clip_off();
    // The image file placed into the rectangle, turned by the rotation
    // (tenths of a degree): escape 23 unturned, else escape 101.
    DriverJob& image(const std::string& name, int x0, int y0, int x1, int y1, int rotation = 0);
    // Escape 30: the file placed into the rectangle.
    DriverJob& include(const std::string& name, int x0, int y0, int x1, int y1, bool keep_aspect = false);
    DriverJob& page_end();
    // A cell array: the page counts as used though nothing is drawn, so it
    // is printed. Fill rectangle and the inclusion escape do not count.
    DriverJob& mark_page();

    // The job so far, flushed or not.
    std::string text() const { return f_.output(); }
    // Closes the workstation: the whole job.
    std::string finish();

private:
    DriverJob& call(Op op, const std::vector<Word>& ints, const std::vector<Word>& pts = {});
    DriverJob& escape(Escape e, const std::vector<Word>& ints = {}, const std::vector<Word>& pts = {});
    DriverJob& gdp(Primitive primitive, const std::vector<Word>& pts, const std::vector<Word>& ints = {});
    test::DriverFixture f_;
};

}  // namespace zok::raster
