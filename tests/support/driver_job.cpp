#include "tests/support/driver_job.h"

#include "tests/support/words.h"

namespace zok::raster {

namespace {

using test::words_of;

// Opcodes and escapes the raster jobs use.
constexpr Word kEscape = 5;
constexpr Word kPolyline = 6;
constexpr Word kPolymarker = 7;
constexpr Word kText = 8;
constexpr Word kFillArea = 9;
constexpr Word kCellArray = 10;
constexpr Word kGdp = 11;
constexpr Word kBaselineRotation = 13;
constexpr Word kLineType = 15;
constexpr Word kLineWidth = 16;
constexpr Word kLineColour = 17;
constexpr Word kMarkerType = 18;
constexpr Word kMarkerHeight = 19;
constexpr Word kTextFont = 21;
constexpr Word kTextColour = 22;
constexpr Word kFillInterior = 23;
constexpr Word kFillStyle = 24;
constexpr Word kFillColour = 25;
constexpr Word kTextAlignment = 39;
constexpr Word kPerimeter = 104;
constexpr Word kTextEffects = 106;
constexpr Word kCharacterPoints = 107;
constexpr Word kEndStyles = 108;
constexpr Word kFillRectangle = 114;
constexpr Word kClipping = 129;

constexpr Word kPageEnd = 20;
constexpr Word kAlphaAdvance = 21;
constexpr Word kBitImage = 23;
constexpr Word kAlphaText = 25;
constexpr Word kLandscape = 27;
constexpr Word kCopies = 28;
constexpr Word kIncludeFile = 30;
constexpr Word kScale = 31;
constexpr Word kTurnedBitImage = 101;

enum : Word {
    kBar = 1, kArc, kPie, kCircle, kEllipse, kEllipticalArc, kEllipticalPie, kRoundedRect, kFilledRoundedRect,
    kJustifiedText, kPositionedText,
};

// Interiors of the fill: the pattern interior holds the gray levels 1..8
// and patterns 0..15 as styles 9..24; hatches are patterns 16..27.
constexpr Word kHollow = 0, kSolid = 1, kPatternInterior = 2, kHatch = 3, kUserPattern = 4;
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

std::vector<Word> corners(int x0, int y0, int x1, int y1) {
    return {static_cast<Word>(x0), static_cast<Word>(y0), static_cast<Word>(x1), static_cast<Word>(y1)};
}

Word word(int v) { return static_cast<Word>(v); }

}  // namespace

DriverJob::DriverJob(const JobSettings& settings) {
    if (settings.with_prologue)
        f_.sim.add_file(std::string(kHome) + "PSTZOK.PRE", settings.prologue_prefix + prologue_text());
    if (settings.compact_images) f_.sim.add_file(std::string(kHome) + "PSTZOK.CNF", "imgtype(COMPACT)\n");
    f_.open_to_file();
    if (settings.landscape) f_.escape(kLandscape, {1});
    if (settings.copies != 1) f_.escape(kCopies, {word(settings.copies)});
    if (settings.scale_request != 0) f_.escape(kScale, {word(settings.scale_request)});
}

DriverJob& DriverJob::call(Word opcode, const std::vector<Word>& ints, const std::vector<Word>& pts, Word sub) {
    f_.call(opcode, ints, pts, sub);
    return *this;
}

DriverJob& DriverJob::gdp(Word primitive, const std::vector<Word>& pts, const std::vector<Word>& ints) {
    return call(kGdp, ints, pts, primitive);
}

DriverJob& DriverJob::file(const std::string& name, const std::string& bytes) {
    f_.sim.add_file(name, bytes);
    return *this;
}

DriverJob& DriverJob::line_width(int width) { return call(kLineWidth, {}, {word(width), 0}); }
DriverJob& DriverJob::line_type(int type) { return call(kLineType, {word(type)}); }
DriverJob& DriverJob::line_colour(int colour) { return call(kLineColour, {word(colour)}); }
DriverJob& DriverJob::end_styles(int begin, int end) { return call(kEndStyles, {word(begin), word(end)}); }

DriverJob& DriverJob::marker(int type, int height) {
    call(kMarkerType, {word(type)});
    return call(kMarkerHeight, {}, {0, word(height)});
}

DriverJob& DriverJob::fill(const Fill& fill) {
    switch (fill.kind) {
        case Fill::Hollow: call(kFillInterior, {kHollow}); break;
        case Fill::Solid: call(kFillInterior, {kSolid}); break;
        case Fill::Gray:
            call(kFillInterior, {kPatternInterior});
            call(kFillStyle, {word(fill.style)});
            break;
        case Fill::Pattern:
            if (fill.pattern == kUserPatternNumber) {
                call(kFillInterior, {kUserPattern});
            } else if (fill.pattern >= kFirstHatchPattern) {
                call(kFillInterior, {kHatch});
                call(kFillStyle, {word(fill.pattern - kFirstHatchPattern + 1)});
            } else {
                call(kFillInterior, {kPatternInterior});
                call(kFillStyle, {word(fill.pattern + kFirstPatternStyle)});
            }
            break;
    }
    call(kFillColour, {word(fill.color)});
    return call(kPerimeter, {fill.perimeter ? Word{1} : Word{0}});
}

DriverJob& DriverJob::text_state(const TextState& s) {
    call(kTextFont, {word(s.font)});
    call(kTextEffects, {word(s.effects)});
    call(kTextColour, {word(s.color)});
    call(kCharacterPoints, {word(s.points)});
    call(kBaselineRotation, {word(s.rotation)});
    return call(kTextAlignment, {word(s.halign), word(s.valign)});
}

DriverJob& DriverJob::polyline(const std::vector<Point>& points) { return call(kPolyline, {}, points_of(points)); }
DriverJob& DriverJob::markers(const std::vector<Point>& points) { return call(kPolymarker, {}, points_of(points)); }
DriverJob& DriverJob::fill_area(const std::vector<Point>& points) { return call(kFillArea, {}, points_of(points)); }

DriverJob& DriverJob::fill_rectangle(int x0, int y0, int x1, int y1) {
    return call(kFillRectangle, {}, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::bar(int x0, int y0, int x1, int y1) { return gdp(kBar, corners(x0, y0, x1, y1)); }

DriverJob& DriverJob::circle(int x, int y, int r) { return gdp(kCircle, {word(x), word(y), 0, 0, word(r), 0}); }

DriverJob& DriverJob::ellipse(int x, int y, int rx, int ry) { return gdp(kEllipse, corners(x, y, rx, ry)); }

DriverJob& DriverJob::pie(int x, int y, int r, int start, int end) {
    return gdp(kPie, {word(x), word(y), 0, 0, 0, 0, word(r), 0}, {word(start), word(end)});
}

DriverJob& DriverJob::elliptical_pie(int x, int y, int rx, int ry, int start, int end) {
    return gdp(kEllipticalPie, corners(x, y, rx, ry), {word(start), word(end)});
}

DriverJob& DriverJob::arc(int x, int y, int r, int start, int end) {
    return gdp(kArc, {word(x), word(y), 0, 0, 0, 0, word(r), 0}, {word(start), word(end)});
}

DriverJob& DriverJob::elliptical_arc(int x, int y, int rx, int ry, int start, int end) {
    return gdp(kEllipticalArc, corners(x, y, rx, ry), {word(start), word(end)});
}

DriverJob& DriverJob::rounded_rect(int x0, int y0, int x1, int y1) {
    return gdp(kRoundedRect, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::filled_rounded_rect(int x0, int y0, int x1, int y1) {
    return gdp(kFilledRoundedRect, corners(x0, y0, x1, y1));
}

DriverJob& DriverJob::text(int x, int y, const std::string& characters) {
    return call(kText, words_of(characters), {word(x), word(y)});
}

DriverJob& DriverJob::justified(int x, int y, int length, int word_flag, int char_flag,
                                const std::string& characters) {
    std::vector<Word> ints = {word(word_flag), word(char_flag)};
    for (Word c : words_of(characters)) ints.push_back(c);
    return gdp(kJustifiedText, {word(x), word(y), word(length), 0}, ints);
}

DriverJob& DriverJob::positioned(int x, int y, const std::string& characters, const std::vector<int>& offsets) {
    std::vector<Word> pts = {word(x), word(y)};
    for (size_t k = 1; k < offsets.size(); ++k) {
        pts.push_back(word(offsets[k]));
        pts.push_back(0);
    }
    return gdp(kPositionedText, pts, words_of(characters));
}

DriverJob& DriverJob::alpha(const std::string& characters) {
    return call(kEscape, words_of(characters), {}, kAlphaText);
}

// The advance spans lines - 1 line pitches of 50 units and a part of one.
DriverJob& DriverJob::alpha_advance(int lines) {
    return call(kEscape, {}, {0, 0, 0, word(50 * (lines - 1) + 25)}, kAlphaAdvance);
}

DriverJob& DriverJob::clip(int x0, int y0, int x1, int y1) { return call(kClipping, {1}, corners(x0, y0, x1, y1)); }

DriverJob& DriverJob::clip_off() { return call(kClipping, {0}, corners(0, 0, 0, 0)); }

DriverJob& DriverJob::image(const std::string& name, int x0, int y0, int x1, int y1, int rotation) {
    std::vector<Word> ints = {0, 0, 0, 0, 0};  // stretched to the rectangle, aligned top left
    if (rotation != 0) {
        ints.push_back(word(rotation));
        ints.push_back(' ');  // words 6 and 7 are not part of the name
        ints.push_back(' ');
    }
    for (Word c : words_of(name)) ints.push_back(c);
    return call(kEscape, ints, corners(x0, y0, x1, y1), rotation != 0 ? kTurnedBitImage : kBitImage);
}

DriverJob& DriverJob::include(const std::string& name, int x0, int y0, int x1, int y1, bool keep_aspect) {
    std::vector<Word> ints = {1, keep_aspect ? Word{1} : Word{0}, 0};
    for (Word c : words_of(name)) ints.push_back(c);
    return call(kEscape, ints, corners(x0, y0, x1, y1), kIncludeFile);
}

DriverJob& DriverJob::page_end() { return call(kEscape, {}, {}, kPageEnd); }

DriverJob& DriverJob::mark_page() { return call(kCellArray, {}, {0, 0, 1, 1}); }

std::string DriverJob::finish() {
    f_.close();
    return f_.output();
}

}  // namespace zok::raster
