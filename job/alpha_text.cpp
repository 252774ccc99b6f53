// Alpha text: character codes set line after line from the top of the page,
// with line feed, carriage return, form feed, tab and the DC2 commands for
// bold, italic, underline, light, superscript, subscript, double width and
// the four pitches. The printer keeps the flow's position in "ah" and "av";
// the driver counts the lines of 50 device units left on the page and ends
// the page when they run out.
#include "job/alpha_text.h"

#include "core/call_words.h"
#include "core/arithmetic.h"
#include "core/ps_writer.h"
#include "fonts/text_output.h"
#include "job/pages.h"

namespace zok {

namespace {

constexpr char kPageTop[] = "/ah 0 def /av ";
constexpr char kPageTopEnd[] = "def\n";
constexpr char kChunkOpen[] = "(";
constexpr char kChunkClose[] = ") atext\n";
constexpr char kLineFeed[] = "LF\n";
constexpr char kCarriageReturn[] = "CR ";
constexpr char kSuperscriptOn[] = "0 20 translate\n";
constexpr char kSuperscriptOff[] = "0 -20 translate\n";
constexpr char kSubscriptOn[] = "0 -10 translate\n";
constexpr char kSubscriptOff[] = "0 10 translate\n";
constexpr char kAdvanceEnd[] = "translate /ah 0 def initclip\n";

constexpr Word kLinePitch = 50;
constexpr Word kTextStateAlpha = -1;

constexpr Word kTab = 9;
constexpr Word kLineFeedCode = 10;
constexpr Word kFormFeed = 12;
constexpr Word kCarriageReturnCode = 13;
constexpr Word kCommandIntroducer = 18;   // DC2
constexpr Word kBlank = 32;
constexpr Word kLastPlain = 126;

// A chunk is sent once it holds this many bytes; the last code appended may
// have been written as four bytes, so it can hold 131 and its NUL.
constexpr int kChunkFlushLength = 128;
constexpr int kChunkBytes = 132;

constexpr Word kBold = 1;
constexpr Word kLight = 2;
constexpr Word kItalic = 4;
constexpr Word kUnderline = 8;

constexpr Word kNormalHeight = 12;
constexpr Word kShiftedHeight = 8;
constexpr Word kCourierFamily = 1;
constexpr Word kHelveticaFamily = 2;

constexpr Word kInitialLinesLeft = 63;
constexpr Word kInitialSizes[8] = {12, 24, 10, 20, 7, 13, 12, 24};

// Escape 24's fixed words.
constexpr Word kGeometryFirst = 1;
constexpr Word kGeometryFifth = 1;
constexpr Word kGeometrySixth = 30;
constexpr Word kGeometrySeventh = 80;
constexpr Word kGeometryWords = 7;

// The eight text fields of the attributes, in the order of AlphaState.
struct TextFields {
    Word effects;
    Word font;
    Word color;
    Word size_x;
    Word size_y;
    Word rotation;
    Word halign;
    Word valign;
};

TextFields graphic_text_fields(const AttributeState& a) {
    return {a.text_effects, a.text_font,     a.text_color,  a.text_size_x,
            a.text_size_y,  a.text_rotation, a.text_halign, a.text_valign};
}

TextFields alpha_text_fields(const AlphaState& s) {
    return {s.alpha_effects, s.alpha_font,     s.alpha_color,  s.alpha_size_x,
            s.alpha_size_y,  s.alpha_rotation, s.alpha_halign, s.alpha_valign};
}

void put_text_fields(AttributeState& a, const TextFields& f) {
    a.text_effects = f.effects;
    a.text_font = f.font;
    a.text_color = f.color;
    a.text_size_x = f.size_x;
    a.text_size_y = f.size_y;
    a.text_rotation = f.rotation;
    a.text_halign = f.halign;
    a.text_valign = f.valign;
}

// A command changes the alpha state; the attributes in force follow it.
void put_alpha_fields_in_force(DataArea& d) { put_text_fields(d.attributes, alpha_text_fields(d.alpha)); }

// A page end inside the call ends superscript and subscript in the alpha
// state; the fields in force for the rest of the call follow it.
void end_alpha_page(DataArea& d) {
    page_end(d);
    put_alpha_fields_in_force(d);
}

Word largest_y(const DataArea& d) { return d.device_description[1]; }

// (Y + 1) / 50 without the sum wrapping at the top of the word.
Word lines_per_page(Word y) { return static_cast<Word>((int32_t{y} + 1) / kLinePitch); }

// The count of lines left stops at 0; at or below 0 the page ends either way.
void count_off_lines(AlphaState& alpha, int32_t lines) {
    const int32_t left = int32_t{alpha.alpha_lines_left} - lines;
    alpha.alpha_lines_left = left > 0 ? static_cast<Word>(left) : 0;
}

struct Chunk {
    char bytes[kChunkBytes];
    int length;
};

void append_byte(Chunk& chunk, char c) { chunk.bytes[chunk.length++] = c; }

void append_plain(Chunk& chunk, Word c) {
    if (c == '(' || c == ')' || c == '\\') append_byte(chunk, '\\');
    append_byte(chunk, static_cast<char>(c));
}

void append_octal(Chunk& chunk, Word c) {
    const unsigned byte = static_cast<UWord>(c) & 0xFFu;
    append_byte(chunk, '\\');
    append_byte(chunk, static_cast<char>('0' + (byte >> 6)));
    append_byte(chunk, static_cast<char>('0' + ((byte >> 3) & 7u)));
    append_byte(chunk, static_cast<char>('0' + (byte & 7u)));
}

// Sends the chunk as one "atext" call with the text state in force first,
// and empties it; an empty chunk sends nothing.
void flush_alpha_chunk(DataArea& d, Chunk& chunk) {
    if (chunk.length == 0) return;
    emit_text_state(d, kTextStateAlpha);
    chunk.bytes[chunk.length] = '\0';
    ps_write_text(d, kChunkOpen);
    ps_write_text(d, chunk.bytes);
    ps_write_text(d, kChunkClose);
    d.page.page_marked = 1;
    chunk.length = 0;
}

void start_alpha_page(DataArea& d) {
    // After a form feed or the last line of a page, in the same call.
    open_pending_page(d);
    const Word y = largest_y(d);
    d.alpha.alpha_lines_left = lines_per_page(y);
    ps_write_text(d, kPageTop);
    ps_write_int(d, sub16(y, kLinePitch - 1));
    ps_write_text(d, kPageTopEnd);
    d.page.alpha_reset_pending = 0;
}

void line_feed(DataArea& d) {
    ps_write_text(d, kLineFeed);
    count_off_lines(d.alpha, 1);
    if (d.alpha.alpha_lines_left <= 0) end_alpha_page(d);
}

void set_effect(DataArea& d, Word bit) {
    d.alpha.alpha_effects = static_cast<Word>(d.alpha.alpha_effects | bit);
}

void clear_effect(DataArea& d, Word bit) {
    d.alpha.alpha_effects = static_cast<Word>(d.alpha.alpha_effects & ~bit);
}

void recompute_width(AlphaState& alpha) {
    const int row = (alpha.alpha_pitch_row + alpha.alpha_double) & 7;
    alpha.alpha_size_x = alpha.alpha_sizes[row];
}

void select_pitch(AlphaState& alpha, Word font, Word row) {
    alpha.alpha_font = font;
    alpha.alpha_pitch_row = row;
    recompute_width(alpha);
}

void set_double_width(AlphaState& alpha, Word on) {
    alpha.alpha_double = on;
    recompute_width(alpha);
}

// Superscript and subscript each move the origin once when switched on and
// move it back once when switched off; switching either off gives the
// normal height again.
void shift_on(DataArea& d, Word& flag, const char* translation) {
    if (flag != 0) return;
    ps_write_text(d, translation);
    d.alpha.alpha_size_y = kShiftedHeight;
    flag = 1;
}

void shift_off(DataArea& d, Word& flag, const char* translation) {
    if (flag == 0) return;
    ps_write_text(d, translation);
    d.alpha.alpha_size_y = kNormalHeight;
    flag = 0;
}

void run_command(DataArea& d, Word command) {
    AlphaState& a = d.alpha;
    switch (command) {
        case '0': set_effect(d, kBold); break;
        case '1': clear_effect(d, kBold); break;
        case '2': set_effect(d, kItalic); break;
        case '3': clear_effect(d, kItalic); break;
        case '4': set_effect(d, kUnderline); break;
        case '5': clear_effect(d, kUnderline); break;
        case '6': shift_on(d, a.alpha_superscript, kSuperscriptOn); break;
        case '7': shift_off(d, a.alpha_superscript, kSuperscriptOff); break;
        case '8': shift_on(d, a.alpha_subscript, kSubscriptOn); break;
        case '9': shift_off(d, a.alpha_subscript, kSubscriptOff); break;
        case 'C': set_double_width(a, 1); break;
        case 'D': set_double_width(a, 0); break;
        case 'E': set_effect(d, kLight); break;
        case 'F': clear_effect(d, kLight); break;
        case 'W': select_pitch(a, kCourierFamily, 0); break;
        case 'X': select_pitch(a, kCourierFamily, 2); break;
        case 'Y': select_pitch(a, kCourierFamily, 4); break;
        case 'Z': select_pitch(a, kHelveticaFamily, 6); break;
        default: return;
    }
    put_alpha_fields_in_force(d);
}

// A code below 32 ends the chunk, then acts. Returns how many of the codes
// after it the control code consumed (a DC2 takes its command). A DC2 that
// is the last code has no command and is ignored.
int run_control_code(DataArea& d, Chunk& chunk, Word c, const Word* rest, int rest_count) {
    flush_alpha_chunk(d, chunk);
    switch (c) {
        case kLineFeedCode: line_feed(d); return 0;
        case kFormFeed: end_alpha_page(d); return 0;
        case kCarriageReturnCode: ps_write_text(d, kCarriageReturn); return 0;
        case kCommandIntroducer:
            if (rest_count == 0) return 0;
            run_command(d, rest[0]);
            return 1;
        default: return 0;
    }
}

}  // namespace

void end_alpha_shifts(AlphaState& alpha) {
    if (alpha.alpha_superscript == 0 && alpha.alpha_subscript == 0) return;
    alpha.alpha_superscript = 0;
    alpha.alpha_subscript = 0;
    alpha.alpha_size_y = kNormalHeight;
}

void initialise_alpha_state(AlphaState& alpha) {
    alpha.alpha_lines_left = kInitialLinesLeft;
    alpha.alpha_effects = 0;
    alpha.alpha_font = kCourierFamily;
    alpha.alpha_color = 1;
    alpha.alpha_size_x = kNormalHeight;
    alpha.alpha_size_y = kNormalHeight;
    alpha.alpha_rotation = 0;
    alpha.alpha_halign = 0;
    alpha.alpha_valign = 0;
    alpha.alpha_superscript = 0;
    alpha.alpha_subscript = 0;
    for (int i = 0; i < 8; ++i) alpha.alpha_sizes[i] = kInitialSizes[i];
    alpha.alpha_double = 0;
    alpha.alpha_pitch_row = 0;
}

void alpha_text(DataArea& d) {
    const TextFields saved = graphic_text_fields(d.attributes);
    put_alpha_fields_in_force(d);

    const Word* codes = d.arrays.int_in;
    const int n = words_given(d);
    Chunk chunk;
    chunk.length = 0;
    for (int i = 0; i < n; ++i) {
        if (d.page.alpha_reset_pending != 0) start_alpha_page(d);
        Word c = codes[i];
        if (c == kTab) c = kBlank;
        if (c < kBlank) {
            i += run_control_code(d, chunk, c, codes + i + 1, n - i - 1);
            continue;
        }
        if (c <= kLastPlain) {
            append_plain(chunk, c);
        } else {
            append_octal(chunk, c);
        }
        if (chunk.length >= kChunkFlushLength) flush_alpha_chunk(d, chunk);
    }
    flush_alpha_chunk(d, chunk);

    put_text_fields(d.attributes, saved);
}

void alpha_advance(DataArea& d) {
    const Word* pts = d.arrays.pts_in;
    // The distance between the two y words, taken without wrapping.
    int32_t height = int32_t{pts[1]} - int32_t{pts[3]};
    if (height < 0) height = -height;
    const int32_t lines = height / kLinePitch + 1;
    count_off_lines(d.alpha, lines);
    if (d.alpha.alpha_lines_left <= 0) {
        page_end(d);
        return;
    }
    // The drop is sent only while fewer lines than are left on the page are
    // taken, and a page holds at most 655, so it fits a word.
    ps_write_int(d, 0);
    ps_write_int(d, static_cast<Word>(-lines * kLinePitch));
    ps_write_text(d, kAdvanceEnd);
}

void alpha_geometry(DataArea& d) {
    const Word y = largest_y(d);
    Word* out = d.arrays.int_out;
    out[0] = kGeometryFirst;
    out[1] = add16(y, 1);
    out[2] = kLinePitch;
    out[3] = lines_per_page(y);
    out[4] = kGeometryFifth;
    out[5] = kGeometrySixth;
    out[6] = kGeometrySeventh;
    reply(d, kGeometryWords, 0);
}

}  // namespace zok
