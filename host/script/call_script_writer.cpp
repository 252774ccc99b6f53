/*
 * Builds the line by appending to one string: the head first, then points, integer words,
 * overrides and mode, each section bringing its own leading space. Integer words before the
 * operation's first text word stay numbers. From there on they are cut into runs that alternate
 * between str and ints, which keeps their order. Empty points and a zero mode leave no section.
 */
#include "host/script/call_script_writer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "driver/operations.h"
#include "host/script/operation_names.h"

namespace zok::host {

namespace {

// The integer words from the operation's first text word on are characters,
// shown as str.
std::optional<std::size_t> text_start(int16_t opcode, int16_t sub) {
    const int first = first_text_word(opcode, sub);
    if (first < 0) return std::nullopt;
    return static_cast<std::size_t>(first);
}

bool is_shown_as_text(int16_t word) { return word >= 32 && word <= 126; }

void append_numbers(std::string& out, std::string_view section, std::span<const int16_t> words) {
    out += ' ';
    out += section;
    for (int16_t word : words) out += " " + std::to_string(word);
}

void append_string(std::string& out, std::span<const int16_t> words) {
    out += " str \"";
    for (int16_t word : words) {
        const char c = static_cast<char>(word);
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// Integer words as ints sections, with the printable runs of a text as str.
void append_int_words(std::string& out, const ScriptCall& call) {
    const std::span<const int16_t> words(call.ints);
    // Without a text word every word is a number. The outer min covers a call with fewer words
    // than the text start, where first() would run past the end.
    const std::size_t first = std::min(text_start(call.opcode, call.sub).value_or(words.size()), words.size());
    if (first > 0) append_numbers(out, "ints", words.first(first));
    std::size_t at = first;
    while (at < words.size()) {
        // Words 72 105 10 in the text part become str "Hi" followed by ints 10. The word at `at`
        // matches its own kind, so each run has at least one word and the loop advances.
        const bool text = is_shown_as_text(words[at]);
        std::size_t end = at;
        while (end < words.size() && is_shown_as_text(words[end]) == text) ++end;
        if (text) {
            append_string(out, words.subspan(at, end - at));
        } else {
            append_numbers(out, "ints", words.subspan(at, end - at));
        }
        at = end;
    }
}

std::string call_head(const ScriptCall& call) {
    const std::optional<std::string_view> name = operation_name_of(call.opcode);
    std::string head = name ? std::string(*name) : std::to_string(call.opcode);
    // A sub of 0 is still written when has_sub is set, so N.0 stays distinct from N.
    if (call.has_sub || call.sub != 0) head += "." + std::to_string(call.sub);
    return head;
}

}  // namespace

std::string call_script_line(const ScriptCall& call) {
    std::string line = call_head(call);
    if (!call.pts.empty()) append_numbers(line, "pts", call.pts);
    append_int_words(line, call);
    for (const auto& [index, value] : call.ctl) line += " ctl " + std::to_string(index) + "=" + std::to_string(value);
    if (call.mode != 0) line += " mode " + std::to_string(call.mode);
    return line;
}

}  // namespace zok::host
