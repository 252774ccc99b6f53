// The characters of text in call scripts. Scripts are UTF-8; the text of the
// operations that print it (text, justified and positioned text, alpha text)
// is taken one UTF-8 character at a time and mapped onto the byte of the
// environment's character set that shows it, by the one table generated from
// the prologue's encoding (character_set_table.inc). ASCII is the same byte
// in both; bytes that are not UTF-8 stand as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zok::host {

struct EnvironmentCharacter {
    uint8_t byte;
    char32_t code_point;   // the Unicode character of the byte's glyph
    const char* glyph;     // the glyph's name in the prologue
};

// Every byte of the environment that has a glyph, in byte order.
std::span<const EnvironmentCharacter> environment_character_set();

// The byte that shows a character beyond ASCII, if the environment has one.
std::optional<uint8_t> environment_byte_of(char32_t code_point);

// A UTF-8 character of two to four bytes at the start of text.
struct Utf8Character {
    char32_t code_point;
    std::size_t bytes;
};
// Nothing when text does not start with a well-formed character beyond
// ASCII (an ASCII byte, a stray continuation byte, an overlong form, a
// surrogate, a sequence cut short).
std::optional<Utf8Character> utf8_character_at(std::string_view text);

// Whether the words of a call from int_in word `word` on are printed text
// (the characters of text, alpha text, justified or positioned text), not a
// file name or numbers.
bool is_printed_text(int16_t opcode, int16_t sub, std::size_t word);

}  // namespace zok::host
