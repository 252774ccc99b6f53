/*
 * Decodes the UTF-8 character at the front of a string, finds the environment byte for a code
 * point by scanning a generated table, and tells from an operation's table row whether a word of a
 * call is printed text. The decoder's code point is what the byte lookup takes. The functions
 * share no state but that constant table.
 */
#include "host/script/text_characters.h"

#include "driver/operations.h"

namespace zok::host {

namespace {

constexpr EnvironmentCharacter kCharacterSet[] = {
#include "host/script/character_set_table.inc"
};

constexpr char32_t kFirstBeyondAscii = 0x80;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::span<const EnvironmentCharacter> environment_character_set() { return kCharacterSet; }

std::optional<uint8_t> environment_byte_of(char32_t code_point) {
    if (code_point < kFirstBeyondAscii) return std::nullopt;
    // The scan runs from the front, so the earliest entry wins if two bytes show the same
    // character.
    for (const EnvironmentCharacter& character : kCharacterSet)
        if (character.code_point == code_point) return character.byte;
    return std::nullopt;
}

std::optional<Utf8Character> utf8_character_at(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    // C0 and C1 could begin only overlong forms, and F5 and above only values past 10FFFF, so the
    // ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i))) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the 0x800 that
    // needs three bytes.
    if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Utf8Character{code_point, length};
}

bool is_printed_text(int16_t opcode, int16_t sub, std::size_t word) {
    const Operation* row = resolve_operation(opcode, sub);
    if (row == nullptr || row->first_text_word < 0 || word < static_cast<std::size_t>(row->first_text_word))
        return false;
    const bool text = row->opcode == number(Op::text) && row->sub == kNoSubFunction;
    const bool alpha_text = row->opcode == kEscapeOpcode && row->sub == number(Escape::alpha_text);
    const bool drawn_text = row->opcode == kPrimitiveOpcode && (row->sub == number(Primitive::justified_text) ||
                                                                row->sub == number(Primitive::positioned_text));
    return text || alpha_text || drawn_text;
}

}  // namespace zok::host
