// The text opcode and the text state. The printer's text procedures read a
// handful of variables; the driver remembers in the text cache what it last
// sent on the current save level and sends only what differs, and "sf" (the
// font selection in the printer) only when the face or the size changed.
#include "fonts/text_output.h"

#include "core/call_words.h"
#include "core/arithmetic.h"
#include "core/ps_writer.h"
#include "fonts/font_download.h"

namespace zok {

namespace {

constexpr auto kOpenString = composed("(");
constexpr auto kTextCall = composed(") gtext\n");

constexpr auto kFaceName = composed("/tface ");
constexpr auto kDefinition = composed("def\n");
constexpr auto kEncodeFont = composed("encfont\n");
constexpr auto kColourName = composed("/tcolor ");
constexpr auto kColourHalved = composed("2 div def\n");
constexpr auto kWidthName = composed("/txscale ");
constexpr auto kWidthInUnits = composed("300 mul 72 div def ");
constexpr auto kHeightName = composed("/tyscale ");
constexpr auto kHeightInUnits = composed("300 mul 72 div def\n");
constexpr auto kRotationName = composed("/trotate ");
constexpr auto kHalignName = composed("/halign ");
constexpr auto kValignName = composed("/valign ");
constexpr auto kUnderlineOn = composed("/tunder true def\n");
constexpr auto kUnderlineOff = composed("/tunder false def\n");
constexpr auto kSelectFont = composed("sf\n");

// Bits of the text effects.
constexpr Word kLightened = 2;
constexpr Word kUnderlined = 8;
// Thickened, lightened and skewed choose the family member; underlining
// is drawn by the prologue for any member.
constexpr UWord kMemberBits = 7;

// The "/tcolor" values: 0 black, 1 half grey, 2 white.
constexpr Word kTextBlack = 0;
constexpr Word kTextGrey = 1;
constexpr Word kTextWhite = 2;

// Vertical alignments above this one are sent mirrored (4 as 3, 5 as 2).
constexpr Word kLargestSentValign = 3;
constexpr Word kValignMirror = 7;

// The justified-text primitive also needs both alignments at 0 for its
// simple form.
constexpr Word kJustifiedTextMode = 10;

// The entry of the requested face whose member bits match the effects; else
// the face's first entry; else entry 0.
Word search_font_entry(const DataArea& d, Word face, UWord member) {
    Word first_of_face = -1;
    for (Word i = 0; i < d.fonts.font_count; ++i) {
        const FontEntry& entry = d.fonts.font_table[i];
        if (entry.face_id != face) continue;
        if ((entry.flags & kMemberBits) == member) return i;
        if (first_of_face < 0) first_of_face = i;
    }
    return first_of_face >= 0 ? first_of_face : 0;
}

// The search's answer, remembered for the face and member it was asked for:
// texts in one face search the table once, not on every call.
Word find_font_entry(DataArea& d) {
    const Word face = d.attributes.text_font;
    const UWord member = static_cast<UWord>(d.attributes.text_effects) & kMemberBits;
    FontChoice& chosen = d.fonts.chosen;
    if (chosen.valid != 0 && chosen.face == face && chosen.member == member) return chosen.index;
    chosen = FontChoice{face, member, search_font_entry(d, face, member), 1};
    return chosen.index;
}

bool needs_download(UWord flags) { return (flags & kFontHasFile) != 0 && (flags & kFontSent) == 0; }

bool needs_encoding(UWord flags) { return (flags & (kKeepEncoding | kFontEncoded)) == 0; }

Word text_colour_value(const AttributeState& a) {
    if (a.text_color == 0) return kTextWhite;
    return (a.text_effects & kLightened) != 0 ? kTextGrey : kTextBlack;
}

Word sent_valign(Word v) { return v > kLargestSentValign ? sub16(kValignMirror, v) : v; }

// "/name value def": the common form of the single-value variables.
template <std::size_t N>
void send_definition(DataArea& d, const ComposedText<N>& name, Word value) {
    ps_write_text(d, name);
    ps_write_int(d, value);
    ps_write_text(d, kDefinition);
}

// Returns whether "sf" is needed.
bool send_face(DataArea& d, Word index) {
    if (index == d.text_cache.last_tface) return false;
    send_definition(d, kFaceName, index);
    d.text_cache.last_tface = index;
    return true;
}

// The flags tested are the entry's flags as they stand after a download
// attempt, not those read before it. Every attempt ends the save level, so
// a font whose file has gone missing (never marked sent, tried again at
// every use) lives in a new save level each time and gets its "encfont"
// again each time; the flags from before the attempt would still say
// "encoded" and skip every second one.
void send_encoding(DataArea& d, FontEntry& entry) {
    if (!needs_encoding(entry.flags)) return;
    ps_write_int(d, d.text_cache.last_tface);
    ps_write_text(d, kEncodeFont);
    entry.flags = static_cast<UWord>(entry.flags | kFontEncoded);
}

void send_colour(DataArea& d) {
    const Word c = text_colour_value(d.attributes);
    if (c == d.text_cache.last_tcolor) return;
    ps_write_text(d, kColourName);
    ps_write_int(d, c);
    ps_write_text(d, kColourHalved);
    d.text_cache.last_tcolor = c;
}

// Both sizes go together, on one line. Returns whether "sf" is needed.
bool send_size(DataArea& d) {
    const AttributeState& a = d.attributes;
    TextCache& c = d.text_cache;
    if (a.text_size_x == c.last_txscale && a.text_size_y == c.last_tyscale) return false;
    ps_write_text(d, kWidthName);
    ps_write_int(d, a.text_size_x);
    ps_write_text(d, kWidthInUnits);
    ps_write_text(d, kHeightName);
    ps_write_int(d, a.text_size_y);
    ps_write_text(d, kHeightInUnits);
    c.last_txscale = a.text_size_x;
    c.last_tyscale = a.text_size_y;
    return true;
}

template <std::size_t N>
void send_if_changed(DataArea& d, const ComposedText<N>& name, Word value, Word& last) {
    if (value == last) return;
    send_definition(d, name, value);
    last = value;
}

void send_underline(DataArea& d) {
    const Word u = static_cast<Word>(d.attributes.text_effects & kUnderlined);
    if (u == d.text_cache.last_tunder) return;
    d.text_cache.last_tunder = u;
    if (u == kUnderlined) {
        ps_write_text(d, kUnderlineOn);
    } else {
        ps_write_text(d, kUnderlineOff);
    }
}

Word plain_text_flag(const TextCache& c, Word mode) {
    if (c.last_trotate != 0 || c.last_tcolor != 0 || c.last_gray != 0) return 0;
    if (mode == kJustifiedTextMode && (c.last_halign != 0 || c.last_valign != 0)) return 0;
    return 1;
}

}  // namespace

Word emit_text_state(DataArea& d, Word mode) {
    const Word index = find_font_entry(d);
    FontEntry& entry = d.fonts.font_table[index];
    if (needs_download(entry.flags)) download_font(d, index);
    entry.flags = static_cast<UWord>(entry.flags | kFontUsedInJob);

    bool select_font = send_face(d, index);
    send_encoding(d, entry);
    send_colour(d);
    if (send_size(d)) select_font = true;
    const AttributeState& a = d.attributes;
    TextCache& c = d.text_cache;
    send_if_changed(d, kRotationName, a.text_rotation, c.last_trotate);
    send_if_changed(d, kHalignName, a.text_halign, c.last_halign);
    send_if_changed(d, kValignName, sent_valign(a.text_valign), c.last_valign);
    send_underline(d);
    if (select_font) ps_write_text(d, kSelectFont);
    return plain_text_flag(c, mode);
}

void text(DataArea& d) {
    emit_text_state(d, 0);
    const Word n = words_given(d);
    // The point, the string and the call in one go where the buffer holds
    // their longest form.
    const int32_t longest = kPointRoom + kOpenString.length + kEscapedCodeRoom * n + kTextCall.length;
    if (output_room(d) >= in_place_room(longest)) {
        InPlace out(d);
        out.point(d.arrays.pts_in[0], d.arrays.pts_in[1]);
        out.text(kOpenString);
        out.escaped(n, d.arrays.int_in);
        out.text(kTextCall);
        out.commit();
        return;
    }
    ps_write_point(d, d.arrays.pts_in[0], d.arrays.pts_in[1]);
    ps_write_text(d, kOpenString);
    ps_write_escaped(d, n, d.arrays.int_in, d.text_scratch);
    ps_write_text(d, kTextCall);
}

}  // namespace zok
