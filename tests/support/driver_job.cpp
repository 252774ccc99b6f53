/*
 * Turns short chained calls into the driver operations that write a complete print job for the
 * raster tests. The constructor prepares the simulated drive, opens the workstation and applies
 * the job settings; the drawing methods then pack their arguments into integer and point words and
 * pass them through call, escape or gdp to the fixture. Attributes stay in the driver between
 * calls, so they must be set before the drawing they are meant for. finish closes the workstation
 * and returns the job.
 */
#include "tests/support/driver_job.h"

#include "tests/support/words.h"

namespace zok::raster {

namespace {

using test::words_of;

// Interiors of the fill: the pattern interior holds the gray levels 1..8
// and patterns 0..15 as styles 9..24; hatches are patterns 16..27.
constexpr Word kHollow = 0, kSolid = 1, kPatternInterior = 2, kHatch = 3, kUserPattern = 4;
// Pattern 0 is therefore style 9 of the pattern interior, and pattern 16 is style 1 of the hatch
// interior.
constexpr int kFirstHatchPattern = 16, kUserPatternNumber = 28, kFirstPatternStyle = 9;

constexpr const char* kHome = "C:\\DRIVERS\\";

std::vector<Word> points_of(const std::vector<Point>& points) {
    std::vector<Word> words;
    for (const Point& p : points) {
        words.push_back(static_cast<Word>(p.x));
        words.push_back(static_cast<Word>(p.y));
    }
    return words;
}

// Just four words in order; the ellipse calls reuse it for a centre followed by two radii.
std::vector<Word> corners(int x0, int y0, int x1, int y1) {
    return {static_cast<Word>(x0), static_cast<Word>(y0), static_cast<Word>(x1), static_cast<Word>(y1)};
}

// The explicit cast is needed because a braced list of Word rejects a narrowing int.
Word word(int v) { return static_cast<Word>(v); }

}  // namespace

// The prologue and configuration files are written before the open, as the driver reads its
// configuration at that point. Landscape, copies and scale are escapes to an open workstation and
// so come after it; settings left at their defaults send nothing.
DriverJob::DriverJob(const JobSettings& settings) {
    if (settings.with_prologue)
        f_.sim.add_file(std::string(kHome) + "PSTZOK.PRE", settings.prologue_prefix + prologue_text());
    const std::string configuration = std::string(settings.compact_images ? "imgtype(COMPACT)\n" : "") +
                                      (settings.binary_pictures ? "epsdata(BINARY)\n" : "");
    if (!configuration.empty()) f_.configure(configuration);
    f_.open_to_file();
    if (settings.landscape) f_.escape(Escape::set_landscape, {1});
    if (settings.copies != 1) f_.escape(Escape::set_copies, {word(settings.copies)});
    if (settings.scale_request != 0) f_.escape(Escape::set_scale_choice, {word(settings.scale_request)});
}

// The driver's answer is dropped to allow chaining. A test that needs return values or output
// words calls through driver() instead.
DriverJob& DriverJob::call(Op op, const std::vector<Word>& ints, const std::vector<Word>& pts) {
    f_.call(op, ints, pts);
    return *this;
}

DriverJob& DriverJob::escape(Escape e, const std::vector<Word>& ints, const std::vector<Word>& pts) {
    f_.escape(e, ints, pts);
    return *this;
}

// Points come before ints here, the reverse of call and escape, because most primitives need only
// points.
DriverJob& DriverJob::gdp(Primitive primitive, const std::vector<Word>& pts, const std::vector<Word>& ints) {
    f_.primitive(primitive, ints, pts);
    return *this;
}

DriverJob& DriverJob::file(const std::string& name, const std::string& bytes) {
    f_.sim.add_file(name, bytes);
    return *this;
}

// The width travels as the x of a point, not as an integer word; marker heights go in the y.
DriverJob& DriverJob::line_width(int width) { return call(Op::set_polyline_line_width, {}, {word(width), 0}); }
DriverJob& DriverJob::line_type(int type) { return call(Op::set_polyline_line_type, {word(type)}); }
DriverJob& DriverJob::line_colour(int colour) { return call(Op::set_polyline_colour_index, {word(colour)}); }
DriverJob& DriverJob::end_styles(int begin, int end) { return call(Op::set_polyline_end_styles, {word(begin), word(end)}); }

DriverJob& DriverJob::marker(int type, int height) {
    call(Op::set_polymarker_type, {word(type)});
    return call(Op::set_polymarker_height, {}, {0, word(height)});
}

DriverJob& DriverJob::fill(const Fill& fill) {
    switch (fill.kind) {
        case Fill::Hollow: call(Op::set_fill_interior_style, {kHollow}); break;
        case Fill::Solid: call(Op::set_fill_interior_style, {kSolid}); break;
        case Fill::Gray:
            call(Op::set_fill_interior_style, {kPatternInterior});
            call(Op::set_fill_style_index, {word(fill.style)});
            break;
        case Fill::Pattern:
            // The user pattern must be tested first, since 28 also passes the hatch test and would
            // become hatch style 13. It takes no style index. Otherwise pattern 20 gives hatch
            // style 5, and pattern 3 gives style 12 of the pattern interior.
            if (fill.pattern == kUserPatternNumber) {
                call(Op::set_fill_interior_style, {kUserPattern});
            } else if (fill.pattern >= kFirstHatchPattern) {
                call(Op::set_fill_interior_style, {kHatch});
                call(Op::set_fill_style_index, {word(fill.pattern - kFirstHatchPattern + 1)});
            } else {
                call(Op::set_fill_interior_style, {kPatternInterior});
                call(Op::set_fill_style_index, {word(fill.pattern + kFirstPatternStyle)});
            }
            break;
    }
    // Colour and perimeter are sent for every kind, so neither carries over from an earlier fill.
    call(Op::set_fill_colour_index, {word(fill.color)});
    return call(Op::set_fill_perimeter_visibility, {fill.perimeter ? Word{1} : Word{0}});
}

// Sends all the attributes each time, so a TextState replaces the previous one completely,
// defaults included.
DriverJob& DriverJob::text_state(const TextState& s) {
    call(Op::set_text_font, {word(s.font)});
    call(Op::set_text_special_effects, {word(s.effects)});
    call(Op::set_text_colour_index, {word(s.color)});
    call(Op::set_character_height_in_points, {word(s.points)});
    call(Op::set_character_baseline_rotation, {word(s.rotation)});
    return call(Op::set_text_alignment, {word(s.halign), word(s.valign)});
}

DriverJob& DriverJob::polyline(const std::vector<Point>& points) { return call(Op::polyline, {}, points_of(points)); }
DriverJob& DriverJob::markers(const std::vector<Point>& points) { return call(Op::polymarker, {}, points_of(points)); }
DriverJob& DriverJob::fill_area(const std::vector<Point>& points) { return call(Op::fill_area, {}, points_of(points)); }

DriverJob& DriverJob::fill_rectangle(int x0, int y0, int x1, int y1) {
    return call(Op::fill_rectangle, {}, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::bar(int x0, int y0, int x1, int y1) { return gdp(Primitive::bar, corners(x0, y0, x1, y1)); }

// The radius is the x of the third point; the second is left zero.
DriverJob& DriverJob::circle(int x, int y, int r) { return gdp(Primitive::circle, {word(x), word(y), 0, 0, word(r), 0}); }

DriverJob& DriverJob::ellipse(int x, int y, int rx, int ry) { return gdp(Primitive::ellipse, corners(x, y, rx, ry)); }

// For pie and arc the radius moves to the x of the fourth point, and the two angles go as
// integers.
DriverJob& DriverJob::pie(int x, int y, int r, int start, int end) {
    return gdp(Primitive::pie, {word(x), word(y), 0, 0, 0, 0, word(r), 0}, {word(start), word(end)});
}

DriverJob& DriverJob::elliptical_pie(int x, int y, int rx, int ry, int start, int end) {
    return gdp(Primitive::elliptical_pie, corners(x, y, rx, ry), {word(start), word(end)});
}

DriverJob& DriverJob::arc(int x, int y, int r, int start, int end) {
    return gdp(Primitive::arc, {word(x), word(y), 0, 0, 0, 0, word(r), 0}, {word(start), word(end)});
}

DriverJob& DriverJob::elliptical_arc(int x, int y, int rx, int ry, int start, int end) {
    return gdp(Primitive::elliptical_arc, corners(x, y, rx, ry), {word(start), word(end)});
}

DriverJob& DriverJob::rounded_rect(int x0, int y0, int x1, int y1) {
    return gdp(Primitive::rounded_rectangle, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::filled_rounded_rect(int x0, int y0, int x1, int y1) {
    return gdp(Primitive::filled_rounded_rectangle, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::text(int x, int y, const std::string& characters) {
    return call(Op::text, words_of(characters), {word(x), word(y)});
}

// The two flags precede the characters in the integer words, and the wanted length is the x of the
// second point.
DriverJob& DriverJob::justified(int x, int y, int length, int word_flag, int char_flag,
                                const std::string& characters) {
    std::vector<Word> ints = {word(word_flag), word(char_flag)};
    for (Word c : words_of(characters)) ints.push_back(c);
    return gdp(Primitive::justified_text, {word(x), word(y), word(length), 0}, ints);
}

DriverJob& DriverJob::positioned(int x, int y, const std::string& characters, const std::vector<int>& offsets) {
    std::vector<Word> pts = {word(x), word(y)};
    // Starts at 1 because character 0 sits at the given position itself, so offsets[0] is ignored.
    // Offsets {0, 10, 25} send the points (x, y), (10, 0) and (25, 0).
    for (size_t k = 1; k < offsets.size(); ++k) {
        pts.push_back(word(offsets[k]));
        pts.push_back(0);
    }
    return gdp(Primitive::positioned_text, pts, words_of(characters));
}

DriverJob& DriverJob::alpha(const std::string& characters) {
    return escape(Escape::alpha_text, words_of(characters));
}

// The advance spans lines - 1 line pitches of 50 units and a part of one.
DriverJob& DriverJob::alpha_advance(int lines) {
    // Three lines give 50 * 2 + 25 = 125 units; the extra half pitch keeps the distance clear of
    // an exact multiple of the pitch.
    return escape(Escape::alpha_advance, {}, {0, 0, 0, word(50 * (lines - 1) + 25)});
}

DriverJob& DriverJob::clip(int x0, int y0, int x1, int y1) { return call(Op::set_clipping_rectangle, {1}, corners(x0, y0, x1, y1)); }

// The leading 0 switches clipping off, where clip sends 1.
DriverJob& DriverJob::clip_off() { return call(Op::set_clipping_rectangle, {0}, corners(0, 0, 0, 0)); }

DriverJob& DriverJob::image(const std::string& name, int x0, int y0, int x1, int y1, int rotation) {
    std::vector<Word> ints = {0, 0, 0, 0, 0};  // stretched to the rectangle, aligned top left
    // The turned form carries three more words ahead of the name: the rotation in word 5 and two
    // fillers. The name thus starts at word 8, against word 5 when unturned, and the escape chosen
    // below must match this layout.
    if (rotation != 0) {
        ints.push_back(word(rotation));
        ints.push_back(' ');  // words 6 and 7 are not part of the name
        ints.push_back(' ');
    }
    for (Word c : words_of(name)) ints.push_back(c);
    return escape(rotation != 0 ? Escape::rotated_bit_image : Escape::bit_image, ints, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::include(const std::string& name, int x0, int y0, int x1, int y1, bool keep_aspect) {
    // Three words come first, the middle one asking for the aspect ratio to be kept, so the name
    // starts at word 3.
    std::vector<Word> ints = {1, keep_aspect ? Word{1} : Word{0}, 0};
    for (Word c : words_of(name)) ints.push_back(c);
    return escape(Escape::include_file, ints, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::page_end() { return escape(Escape::page_end); }

DriverJob& DriverJob::mark_page() { return call(Op::cell_array, {}, {0, 0, 1, 1}); }

// Closing comes before reading so that whatever the driver writes at the close is in the returned
// text. Call it last; use text() to look at a job still open.
std::string DriverJob::finish() {
    f_.close();
    return f_.output();
}

}  // namespace zok::raster
