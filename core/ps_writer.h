// The PostScript writers: fixed texts, numbers, points, hex bytes and the
// escaped inside of string literals, in the job's exact lexical form.
#pragma once

#include "core/data_area.h"

namespace zok {

// The longest number text, "-32768 ", with its NUL.
constexpr int kNumberTextBytes = 8;

// A number text: optional "-", the digits, one space, NUL.
struct NumberText {
    char text[kNumberTextBytes];
    int length;   // without the NUL
};

// Writes the number text of v without its NUL at out (which holds
// kNumberTextBytes - 1 bytes); returns its length.
int write_number_text(Word v, char* out);
NumberText int_to_text(Word v);

// Sends the text; a CR goes out before every LF.
void ps_write_text(DataArea& d, const char* s);
void ps_write_int(DataArea& d, Word v);
// x, then page_height - y.
void ps_write_point(DataArea& d, Word x, Word y);
// Two lowercase hex digits of the low 8 bits.
void ps_write_hex_byte(DataArea& d, Word b);
// The digits of n bytes, each XORed with flip first: what n calls of
// ps_write_hex_byte send, in runs.
void ps_write_hex_bytes(DataArea& d, const uint8_t* bytes, int32_t n, uint8_t flip);
// Fills out with the escaped text of n codes and a NUL; out holds 4n+1 bytes.
void ps_escape_string(int n, const Word* codes, char* out);

}  // namespace zok
