// The attribute opcodes. Each one checks its input against the device's
// range, records the result in the attribute state and echoes what it
// realised. Only the line width and the line type reach the job at once,
// and only when they change; everything else waits for the next primitive.
#include "graphics/attributes.h"

#include "core/arithmetic.h"
#include "core/call_words.h"
#include "core/dsc_comments.h"
#include "core/ps_writer.h"
#include "graphics/fill_patterns.h"

namespace zok {

namespace {

constexpr char kSetDash[] = "0 setdash\n";
constexpr char kSetLineWidth[] = "setlinewidth\n";

constexpr Word kUserLineType = 7;
constexpr Word kHatchInterior = 3;
constexpr Word kAllFillStyles = 24;
constexpr Word kDefaultFont = 1;
constexpr Word kWidestLine = 150;
constexpr Word kLowestMarker = 32;
constexpr Word kHighestMarker = 150;
constexpr UWord kEffectBits = 0x0F;
constexpr int kUserPatternWords = kPatternBytes / 2;

// Line types 1..6; type 7 is the application's own dash array.
constexpr const char* kDashPatterns[] = {"[]", "[12 4]", "[3 5]", "[7 3 3 3]", "[8]", "[4 3 2 2 2 3]"};

// Character heights are converted in 16 bits. 2728 device units and 655
// points are the largest sizes whose conversions stay exact, so larger
// requests are taken as those: 655 points is nine inches, beyond any page.
constexpr Word kTallestHeightUnits = 2728;
constexpr Word kTallestHeightPoints = kLargestExactPoints;

// Opcode 113 writes at most ten runs inside its loop and the eleventh after
// it. The longest text that gives is 23 characters ("[0 1 1 1 1 1 1 1 1 1 1]"),
// so with its terminator it fits the 24 bytes of user_dash.
constexpr int kMostDashRunsInLoop = 10;
constexpr int kMaskBits = 16;

// int_out[0] holds the value realised; the answer is that one word.
void echo(DataArea& d, Word value) {
    d.arrays.int_out[0] = value;
    reply(d, 1, 0);
}

Word first_int(const DataArea& d) { return d.arrays.int_in[0]; }

// The realised character size, in device units, in all four pts_out words
// (character width and height, cell width and height): two points.
constexpr int kCharacterSizePoints = 2;

void fill_character_size(DataArea& d, Word points) {
    const Word units = points_to_units(points);
    for (int i = 0; i < 2 * kCharacterSizePoints; ++i) d.arrays.pts_out[i] = units;
    d.return_value = 1;
}

// The first int_in word held to lowest..highest (else the fallback) becomes
// the attribute, and is echoed: the setters of colours, marker type and
// fill interior and style.
void set_clamped(DataArea& d, Word AttributeState::*attribute, Word lowest, Word highest, Word fallback) {
    d.attributes.*attribute = clamp_or_default(first_int(d), lowest, highest, fallback);
    echo(d, d.attributes.*attribute);
}

void record_character_size(DataArea& d, Word points) {
    d.attributes.text_size_x = points;
    d.attributes.text_size_y = points;
}

Word points_from_units(Word units) {
    if (units > kTallestHeightUnits) units = kTallestHeightUnits;
    if (units < -kTallestHeightUnits) units = -kTallestHeightUnits;
    const Word points = div16(add16(mul16(12, units), 25), 50);
    return points < 1 ? Word{1} : points;
}

Word bounded_points(Word points) {
    if (points < 1) return 1;
    return points > kTallestHeightPoints ? kTallestHeightPoints : points;
}

void send_dash(DataArea& d, const char* dash) {
    d.attributes.dash_sent = 1;
    if (between_pages(d)) return;
    ps_write_text(d, dash);
    ps_write_text(d, kSetDash);
}

// Appends the number text of the run length n (0..16) to the dash text at
// pos, with the space behind the digits or without it; returns the position
// behind what it appended.
int append_run_length(DataArea& d, int pos, Word n, bool with_space) {
    char* dash = d.fill.user_dash;
    const NumberText number = int_to_text(n);
    for (const char* text = number.text; *text != '\0'; ++text) {
        if (*text == ' ' && !with_space) break;
        dash[pos++] = *text;
    }
    return pos;
}

// The runs of set and clear bits of the mask, bit 15 first and starting with
// a run of set bits, as a dash array in user_dash.
void build_user_dash(DataArea& d, UWord mask) {
    int pos = 1;   // behind the "[" that user_dash always keeps
    int expected = 1;
    Word run = 0;
    int runs = 0;
    for (int i = 0; i < kMaskBits && runs < kMostDashRunsInLoop; ++i) {
        const int bit = (mask >> (kMaskBits - 1 - i)) & 1;
        if (bit != expected) {
            pos = append_run_length(d, pos, run, true);
            run = 0;
            ++runs;
            expected = 1 - expected;
        }
        run = add16(run, 1);
    }
    pos = append_run_length(d, pos, run, false);
    d.fill.user_dash[pos++] = ']';
    d.fill.user_dash[pos] = '\0';
}

}  // namespace

bool face_among_first_fonts(const DataArea& d, Word face_id, int entries) {
    const int loaded = d.fonts.font_count < entries ? d.fonts.font_count : entries;
    for (int i = 0; i < loaded && i < kFontTableEntries; ++i) {
        if (d.fonts.font_table[i].face_id == face_id) return true;
    }
    return false;
}

const char* dash_pattern_text(const DataArea& d, Word line_type) {
    if (line_type == kUserLineType) return d.fill.user_dash;
    return kDashPatterns[clamp_or_default(line_type, 1, kUserLineType - 1, 1) - 1];
}

void set_character_height(DataArea& d) {
    const Word points = points_from_units(d.arrays.pts_in[1]);
    record_character_size(d, points);
    fill_character_size(d, points);
    reply(d, 0, kCharacterSizePoints);
}

void set_character_height_in_points(DataArea& d) {
    const Word points = bounded_points(first_int(d));
    record_character_size(d, points);
    d.arrays.int_out[0] = points;
    fill_character_size(d, points);
    reply(d, 1, kCharacterSizePoints);
}

void set_character_baseline_rotation(DataArea& d) {
    // The sum is formed in 32 bits, so the largest angles round like the rest.
    const Word degrees = static_cast<Word>((int32_t{first_int(d)} + 5) / 10);
    d.attributes.text_rotation = degrees;
    echo(d, degrees);
}

void set_polyline_line_type(DataArea& d) {
    const Word type = clamp_or_default(first_int(d), 1, kUserLineType, 1);
    echo(d, type);
    if (type == d.attributes.line_type) return;
    d.attributes.line_type = type;
    send_dash(d, dash_pattern_text(d, type));
}

void set_polyline_line_width(DataArea& d) {
    const Word width = clamp_or_default(d.arrays.pts_in[0], 1, kWidestLine, 1);
    d.arrays.pts_out[0] = width;
    d.arrays.pts_out[1] = 0;
    reply(d, 0, 1);
    // The width held is the odd one sent, so an even request differs from
    // it and is sent again every time.
    if (width == d.attributes.line_width) return;
    d.attributes.line_width = (width % 2 == 0) ? sub16(width, 1) : width;
    if (between_pages(d)) return;
    ps_write_int(d, d.attributes.line_width);
    ps_write_text(d, kSetLineWidth);
}

void set_polyline_colour_index(DataArea& d) { set_clamped(d, &AttributeState::line_color, 0, 1, 1); }

void set_polymarker_type(DataArea& d) { set_clamped(d, &AttributeState::marker_type, 1, 6, 3); }

void set_polymarker_height(DataArea& d) {
    const Word height = clamp_or_default(d.arrays.pts_in[1], kLowestMarker, kHighestMarker, kLowestMarker);
    d.attributes.marker_height = height;
    d.arrays.pts_out[0] = 0;
    d.arrays.pts_out[1] = height;
    reply(d, 0, 1);
    d.return_value = 1;
}

void set_polymarker_colour_index(DataArea& d) { set_clamped(d, &AttributeState::marker_color, 0, 1, 1); }

void set_text_font(DataArea& d) {
    const Word id = first_int(d);
    d.attributes.text_font = face_among_first_fonts(d, id, kFontTableEntries) ? id : kDefaultFont;
    echo(d, d.attributes.text_font);
}

void set_text_colour_index(DataArea& d) { set_clamped(d, &AttributeState::text_color, 0, 1, 1); }

void set_fill_interior_style(DataArea& d) { set_clamped(d, &AttributeState::fill_interior, 0, 4, 0); }

void set_fill_style_index(DataArea& d) {
    const Word styles = d.attributes.fill_interior == kHatchInterior ? kHatchStyleCount : kAllFillStyles;
    set_clamped(d, &AttributeState::fill_style, 1, styles, 1);
}

void set_fill_colour_index(DataArea& d) { set_clamped(d, &AttributeState::fill_color, 0, 1, 1); }

void set_writing_mode(DataArea& d) { d.attributes.writing_mode = first_int(d); }

void set_text_alignment(DataArea& d) {
    d.attributes.text_halign = clamp_or_default(d.arrays.int_in[0], 0, 2, 0);
    d.attributes.text_valign = clamp_or_default(d.arrays.int_in[1], 0, 5, 0);
    d.arrays.int_out[0] = d.attributes.text_halign;
    d.arrays.int_out[1] = d.attributes.text_valign;
    reply(d, 2, 0);
}

void set_fill_perimeter_visibility(DataArea& d) {
    d.attributes.fill_perimeter = first_int(d) != 0 ? 1 : 0;
    echo(d, d.attributes.fill_perimeter);
}

void set_text_special_effects(DataArea& d) {
    d.attributes.text_effects = static_cast<Word>(static_cast<UWord>(first_int(d)) & kEffectBits);
    echo(d, d.attributes.text_effects);
}

void set_polyline_end_styles(DataArea& d) {
    d.attributes.line_begin_style = clamp_or_default(d.arrays.int_in[0], 0, 2, 0);
    d.attributes.line_end_style = clamp_or_default(d.arrays.int_in[1], 0, 2, 0);
}

void set_user_defined_fill_pattern(DataArea& d) {
    // All sixteen rows are taken whatever the count; each word low byte first.
    for (int row = 0; row < kUserPatternWords; ++row) {
        const UWord word = static_cast<UWord>(d.arrays.int_in[row]);
        d.fill.user_pattern[2 * row] = static_cast<uint8_t>(word & 0xFFu);
        d.fill.user_pattern[2 * row + 1] = static_cast<uint8_t>(word >> 8);
    }
    d.fill.pattern_defined[kUserPatternNumber] = 0;
}

void set_user_defined_line_style(DataArea& d) {
    build_user_dash(d, static_cast<UWord>(first_int(d)));
    if (d.attributes.line_type == kUserLineType) send_dash(d, d.fill.user_dash);
}

}  // namespace zok
