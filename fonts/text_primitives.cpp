// Justified text and text with a value per character. Justified text fills
// a given length, by its spaces or by every character; positioned text sends
// its characters last first, each with its own value.
#include "fonts/text_primitives.h"

#include "core/call_words.h"
#include "core/arithmetic.h"
#include "core/ps_writer.h"
#include "fonts/text_output.h"

namespace zok {

namespace {

constexpr char kOpenString[] = "(";
constexpr char kCloseString[] = ")";
constexpr char kPlainJustified[] = ")fjt\n";
constexpr char kJustified[] = ")jtext\n";
constexpr char kPlainPositioned[] = "fet\n";
constexpr char kPositioned[] = "etext\n";

constexpr Word kJustifiedTextMode = 10;
constexpr Word kPositionedTextMode = 11;
constexpr int kJustifiedFlagWords = 2;
constexpr Word kSpace = 32;

Word point_x(const DataArea& d, int k) { return d.arrays.pts_in[2 * k]; }
Word point_y(const DataArea& d, int k) { return d.arrays.pts_in[2 * k + 1]; }

Word count_spaces(const DataArea& d, int first, int end) {
    Word spaces = 0;
    for (int i = first; i < end; ++i) {
        if ((static_cast<UWord>(d.arrays.int_in[i]) & 0xFFu) == kSpace) spaces = add16(spaces, 1);
    }
    return spaces;
}

// 2 with the second flag, else 1 with the first, else 0. The flags are
// int_in words 0 and 1 as they stand: a call that passes fewer words finds
// what an earlier call left there, as every handler does.
Word spacing_mode(const DataArea& d) {
    if (d.arrays.int_in[1] != 0) return 2;
    return d.arrays.int_in[0] != 0 ? 1 : 0;
}

}  // namespace

void justified_text(DataArea& d) {
    const Word plain = emit_text_state(d, kJustifiedTextMode);
    const int c = words_given(d);
    const int n = c > kJustifiedFlagWords ? c - kJustifiedFlagWords : 0;
    ps_escape_string(n, d.arrays.int_in + kJustifiedFlagWords, d.text_scratch);
    ps_write_point(d, point_x(d, 0), point_y(d, 0));
    ps_write_int(d, point_x(d, 1));
    ps_write_int(d, count_spaces(d, kJustifiedFlagWords, c));
    ps_write_int(d, spacing_mode(d));
    ps_write_text(d, kOpenString);
    ps_write_text(d, d.text_scratch);
    ps_write_text(d, plain != 0 ? kPlainJustified : kJustified);
}

// The characters go last first, each as its own string with its value; the
// first character's value is always 0.
void positioned_text(DataArea& d) {
    const Word plain = emit_text_state(d, kPositionedTextMode);
    const Word c = words_given(d);
    for (int k = c - 1; k >= 0; --k) {
        ps_escape_string(1, d.arrays.int_in + k, d.text_scratch);
        ps_write_text(d, kOpenString);
        ps_write_text(d, d.text_scratch);
        ps_write_text(d, kCloseString);
        ps_write_int(d, k == 0 ? Word{0} : point_x(d, k));
    }
    ps_write_int(d, c);
    ps_write_point(d, point_x(d, 0), point_y(d, 0));
    ps_write_text(d, plain != 0 ? kPlainPositioned : kPositioned);
}

}  // namespace zok
