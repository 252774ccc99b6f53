// The PostScript writers: fixed texts, numbers, points, hex bytes and the
// escaped inside of string literals, in the job's exact lexical form.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/data_area.h"
#include "core/output_channel.h"

namespace zok {

// The longest number text, "-32768 ", with its NUL.
constexpr int kNumberTextBytes = 8;

// A number text: optional "-", the digits, one space, NUL.
struct NumberText {
    char text[kNumberTextBytes];
    int length;   // without the NUL
};

// Writes the number text of v without its NUL at out (which holds
// kNumberTextBytes - 1 bytes), digit by digit; returns its length.
int write_number_text(Word v, char* out);
NumberText int_to_text(Word v);

// The values whose number texts the writers take ready from a table (the
// coordinates of any page); the others are composed digit by digit.
constexpr int kReadyNumbers = 8192;
// A ready number text: the digits and the space, then unused bytes up to the
// length byte, so a slot is one 8-byte copy.
struct ReadyNumber {
    char text[kNumberTextBytes - 1];
    uint8_t length;
};
static_assert(sizeof(ReadyNumber) == 8);
// The table's text of v, 0 <= v < kReadyNumbers.
const ReadyNumber& ready_number(UWord v);

// Sends the text; a CR goes out before every LF.
void ps_write_text(DataArea& d, const char* s);

// A fixed text of the driver with its line feeds already turned into CR LF
// when the driver is built, so sending it is one copy:
//     constexpr auto kStroke = composed("stroke\n");
template <std::size_t N>
struct ComposedText {
    char bytes[2 * N];
    int32_t length;
};

template <std::size_t N>
constexpr ComposedText<N> composed(const char (&text)[N]) {
    ComposedText<N> out{};
    int32_t at = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (text[i] == '\n') out.bytes[at++] = '\r';
        out.bytes[at++] = text[i];
    }
    out.length = at;
    return out;
}

// Sends what ps_write_text sends for the text it was composed from.
template <std::size_t N>
inline void ps_write_text(DataArea& d, const ComposedText<N>& text) {
    put_bytes(d, text.bytes, text.length);
}
void ps_write_int(DataArea& d, Word v);
// x, then page_height - y.
void ps_write_point(DataArea& d, Word x, Word y);
// Points from..to of x y pairs, in that order (downward when from > to):
// what ps_write_point of each sends, composed in one go where the buffer
// holds them.
void ps_write_points(DataArea& d, const Word* points, int from, int to);
// A call's bytes composed straight into the file buffer in one go. The
// caller first makes sure output_room(d) holds in_place_room of what it
// will compose (kNumberRoom a number, kPointRoom a point, a text its
// length); then the bytes are those the writers above would send, with no
// flush among them.
constexpr int32_t kNumberRoom = kNumberTextBytes - 1;
constexpr int32_t kPointRoom = 2 * kNumberRoom;
constexpr int32_t kEscapedCodeRoom = 4;   // a backslash and three octal digits
// A number's ready text is copied as a whole slot, longer than the longest
// number text: the last number may reach that far past its text.
constexpr int32_t kSlotOverhang = static_cast<int32_t>(sizeof(ReadyNumber)) - kNumberRoom;
constexpr int32_t in_place_room(int32_t longest_bytes) { return longest_bytes + kSlotOverhang; }

class InPlace {
public:
    explicit InPlace(DataArea& d) : d_(d), start_(reinterpret_cast<char*>(output_position(d))), at_(start_) {}
    void number(Word v);
    // x, then page_height - y.
    void point(Word x, Word y);
    // What ps_write_points sends.
    void points(const Word* points, int from, int to);
    // What ps_write_escaped sends: kEscapedCodeRoom a code.
    void escaped(int n, const Word* codes);
    template <std::size_t N>
    void text(const ComposedText<N>& t) {
        std::memcpy(at_, t.bytes, static_cast<std::size_t>(t.length));
        at_ += t.length;
    }
    void commit() { commit_output(d_, static_cast<int32_t>(at_ - start_)); }

private:
    DataArea& d_;
    char* const start_;
    char* at_;
};

// Two lowercase hex digits of the low 8 bits.
void ps_write_hex_byte(DataArea& d, Word b);
// The digits of n bytes, each XORed with flip first: what n calls of
// ps_write_hex_byte send, in runs.
void ps_write_hex_bytes(DataArea& d, const uint8_t* bytes, int32_t n, uint8_t flip);
// Fills out with the escaped text of n codes and a NUL; out holds 4n+1 bytes.
void ps_escape_string(int n, const Word* codes, char* out);
// Sends the escaped text of n codes (no NUL), composed in place where the
// buffer holds it, else in scratch (4n bytes) and sent from there.
void ps_write_escaped(DataArea& d, int n, const Word* codes, char* scratch);

}  // namespace zok
