// A call-script line is HEAD [SECTION ...]. The reader works one line at a
// time with a cursor over its bytes; the first fault on a line stops that line
// (it is sticky, like an output stream's status) and the reader goes on to the
// next line, so one run reports every faulty line.
//
// Choices the format leaves open, and how this reader takes them:
// - The opcode N of a head is a number as values are (decimal or 0x hex, not
//   a character literal); the sub-function S of N.S is decimal only. Both take
//   the value range, -32768..65535, stored as the 16-bit word of the same bits.
// - Hexadecimal is written 0x with digits of either case; a minus sign before
//   it is refused rather than guessed at.
// - Operation names, section keywords and `home` are matched exactly, in lower
//   case. An escape's or primitive's name stands for its opcode and number
//   (`page_end` is 5.20) and may follow its opcode's name (`escape.page_end`).
// - A `str` in the printed text of a text operation maps each UTF-8
//   character onto the environment's byte for it; bytes that are no UTF-8,
//   escapes and every other string stay bytes.
// - `pts` values pair up within each section; an odd count is reported at that
//   section's keyword. A missing value, string or K=V is reported at the
//   keyword that wanted it.
// - `ctl` takes one K=V per section, written without blanks.
// - The path of `home` is a bare token (up to a blank or a #) or a string with
//   the usual escapes, so a quoted path doubles its backslashes.
// - Only a CR right before the LF (or at the end of the text) belongs to the
//   line end; any other CR is an ordinary byte.

#include "host/script/call_script.h"

#include "host/report/reporter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/script/operation_names.h"
#include "host/script/text_characters.h"

namespace zok::host {

namespace {

constexpr int64_t kLowestValue = -32768;
constexpr int64_t kHighestValue = 65535;
constexpr std::string_view kValueRange = "-32768..65535";
// Digits beyond this magnitude cannot make any value in range; holding the
// number there keeps a long run of digits from overflowing.
constexpr int64_t kSaturatedMagnitude = 1'000'000;
// A token quoted in a message is cut to this many bytes.
constexpr std::size_t kShownTokenBytes = 40;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_bare_token(char c) { return is_blank(c) || c == '#'; }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// A token that starts like this is meant as a value, so it either is one or is
// reported as a bad one.
bool starts_value(char c) { return is_decimal_digit(c) || c == '-' || c == '+' || c == '\''; }

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int16_t word_of(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

std::string quoted(std::string_view token) {
    const bool cut = token.size() > kShownTokenBytes;
    std::string out;
    out.reserve(kShownTokenBytes + 5);
    out.push_back('\'');
    out.append(token.substr(0, kShownTokenBytes));
    if (cut) out.append("...");
    out.push_back('\'');
    return out;
}

// ---- Numbers ----------------------------------------------------------

enum class NumberFault { none, malformed, negative_hex, out_of_range };

struct ParsedNumber {
    NumberFault fault;
    int64_t value;
};

ParsedNumber checked_range(int64_t value) {
    if (value < kLowestValue || value > kHighestValue) return {NumberFault::out_of_range, value};
    return {NumberFault::none, value};
}

ParsedNumber parse_decimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return {NumberFault::malformed, 0};
    int64_t magnitude = 0;
    for (char c : text) {
        if (!is_decimal_digit(c)) return {NumberFault::malformed, 0};
        magnitude = std::min(magnitude * 10 + (c - '0'), kSaturatedMagnitude);
    }
    return checked_range(negative ? -magnitude : magnitude);
}

ParsedNumber parse_hex_digits(std::string_view digits) {
    if (digits.empty()) return {NumberFault::malformed, 0};
    int64_t magnitude = 0;
    for (char c : digits) {
        const int digit = hex_digit_value(c);
        if (digit < 0) return {NumberFault::malformed, 0};
        magnitude = std::min(magnitude * 16 + digit, kSaturatedMagnitude);
    }
    return checked_range(magnitude);
}

// Decimal with an optional '-', or 0x hexadecimal.
ParsedNumber parse_number(std::string_view text) {
    if (text.starts_with("-0x")) return {NumberFault::negative_hex, 0};
    if (text.starts_with("0x")) return parse_hex_digits(text.substr(2));
    return parse_decimal(text);
}

// How the faults of one kind of number are worded.
struct NumberWording {
    std::string_view malformed;  // "bad number"
    std::string_view noun;       // "value" in "value 70000 out of range ..."
};

constexpr NumberWording kValueWording{"bad number", "value"};
constexpr NumberWording kOpcodeWording{"bad operation number", "opcode"};
constexpr NumberWording kSubFunctionWording{"bad sub-function", "sub-function"};

std::string number_fault_text(NumberFault fault, std::string_view token, const NumberWording& wording) {
    switch (fault) {
        case NumberFault::negative_hex:
            return "negative hexadecimal number " + quoted(token);
        case NumberFault::out_of_range:
            return std::string(wording.noun) + " " + std::string(token.substr(0, kShownTokenBytes)) +
                   " out of range " + std::string(kValueRange);
        case NumberFault::malformed:
        case NumberFault::none:
            break;
    }
    return std::string(wording.malformed) + " " + quoted(token);
}

// ---- One line ---------------------------------------------------------

struct Fault {
    std::size_t offset;
    std::string what;
};

// Reads one line into the caller's call and home directive, whose storage is
// reused from line to line.
class LineParser {
public:
    LineParser(std::string_view text, int line, ScriptCall& call, HomeDirective& home)
        : text_(text), line_(line), call_(call), home_(home) {}

    ScriptLineKind parse(LineFault& fault) {
        const ScriptLineKind kind = parse_line();
        if (!fault_) return kind;
        fault.column = static_cast<int>(fault_->offset) + 1;
        fault.what = std::move(fault_->what);
        return ScriptLineKind::fault;
    }

private:
    using SectionReader = bool (LineParser::*)(std::size_t keyword_at, ScriptCall& call);
    struct Section {
        std::string_view keyword;
        SectionReader read;
    };

    // -- cursor --

    bool at_line_end() const { return pos_ >= text_.size(); }
    char current() const { return text_[pos_]; }
    void skip_blanks() {
        while (!at_line_end() && is_blank(current())) ++pos_;
    }
    // True when nothing but blanks and a comment is left.
    bool no_more_tokens() {
        skip_blanks();
        return at_line_end() || current() == '#';
    }
    std::size_t bare_token_end(std::size_t from) const {
        while (from < text_.size() && !ends_bare_token(text_[from])) ++from;
        return from;
    }
    std::string_view peek_bare_token() const {
        return text_.substr(pos_, bare_token_end(pos_) - pos_);
    }
    std::string_view read_bare_token() {
        const std::string_view token = peek_bare_token();
        pos_ += token.size();
        return token;
    }
    // The token at the cursor as a message shows it; a quoted one runs to the
    // next blank, since its quotes may hold a '#'.
    std::string_view shown_token() const {
        std::size_t end = pos_ + 1;
        if (current() == '"' || current() == '\'') {
            while (end < text_.size() && !is_blank(text_[end])) ++end;
        } else {
            end = bare_token_end(pos_);
        }
        return text_.substr(pos_, end - pos_);
    }

    bool fail(std::size_t offset, std::string what) {
        if (!fault_) fault_ = Fault{offset, std::move(what)};
        return false;
    }
    bool stray_token() { return fail(pos_, "stray token " + quoted(shown_token())); }

    const Section* section_named(std::string_view keyword) const {
        for (const Section& section : kSections) {
            if (section.keyword == keyword) return &section;
        }
        return nullptr;
    }
    // A section wanting its value finds none: the line ends or the next section starts.
    bool value_missing() { return no_more_tokens() || section_named(peek_bare_token()) != nullptr; }

    // -- head --

    ScriptLineKind parse_line() {
        if (no_more_tokens()) return ScriptLineKind::blank;
        const std::size_t head_at = pos_;
        const char first = current();
        if (!is_decimal_digit(first) && first != '-' && !is_name_start(first)) {
            fail(head_at, "expected an operation number, name or home");
            return ScriptLineKind::fault;
        }
        const std::string_view head = read_bare_token();
        const std::size_t dot = head.find('.');
        const std::string_view base = head.substr(0, dot);
        if (base == "home") return parse_home(head_at, dot) ? ScriptLineKind::home : ScriptLineKind::fault;

        ScriptCall& call = call_;
        start_call(call);
        if (!read_opcode(base, head_at, call)) return ScriptLineKind::fault;
        if (dot != std::string_view::npos && call.has_sub) {
            fail(head_at + dot, quoted(base) + " is a sub-function already and takes no other");
            return ScriptLineKind::fault;
        }
        if (dot != std::string_view::npos && !read_sub_function(head.substr(dot + 1), head_at + dot + 1, call)) {
            return ScriptLineKind::fault;
        }
        if (!read_sections(call)) return ScriptLineKind::fault;
        return ScriptLineKind::call;
    }

    // A fresh call on the storage of the last one.
    void start_call(ScriptCall& call) const {
        call.line = line_;
        call.opcode = 0;
        call.sub = 0;
        call.has_sub = false;
        call.ints.clear();
        call.pts.clear();
        call.ctl.clear();
        call.mode = 0;
    }

    bool read_opcode(std::string_view base, std::size_t at, ScriptCall& call) {
        if (is_name_start(base.front())) {
            if (const std::optional<int16_t> opcode = opcode_of_operation(base)) {
                call.opcode = *opcode;
                return true;
            }
            // A bare escape or primitive name stands for its opcode and number.
            const std::optional<SubOperationName> named = sub_operation_named(base);
            if (!named) return fail(at, "unknown operation name " + quoted(base));
            call.opcode = named->opcode;
            call.sub = named->sub;
            call.has_sub = true;
            return true;
        }
        const ParsedNumber number = parse_number(base);
        if (number.fault != NumberFault::none) return fail(at, number_fault_text(number.fault, base, kOpcodeWording));
        call.opcode = word_of(number.value);
        return true;
    }

    bool read_sub_function(std::string_view text, std::size_t at, ScriptCall& call) {
        if (text.empty()) return fail(at, "missing sub-function after '.'");
        if (is_name_start(text.front())) return read_sub_function_name(text, at, call);
        const ParsedNumber number = parse_decimal(text);
        if (number.fault != NumberFault::none) {
            return fail(at, number_fault_text(number.fault, text, kSubFunctionWording));
        }
        call.sub = word_of(number.value);
        call.has_sub = true;
        return true;
    }

    // escape.page_end, gdp.circle: a name of the opcode's own list.
    bool read_sub_function_name(std::string_view text, std::size_t at, ScriptCall& call) {
        const std::optional<int16_t> sub = sub_function_named(call.opcode, text);
        if (!sub) {
            const std::optional<SubOperationName> other = sub_operation_named(text);
            if (!other) return fail(at, "unknown sub-function name " + quoted(text));
            return fail(at, quoted(text) + " belongs to " + std::string(*operation_name_of(other->opcode)) +
                                ", not to opcode " + std::to_string(call.opcode));
        }
        call.sub = *sub;
        call.has_sub = true;
        return true;
    }

    bool parse_home(std::size_t head_at, std::size_t dot) {
        if (dot != std::string_view::npos) return fail(head_at + dot, "home takes no sub-function");
        home_.line = line_;
        home_.dos_path.clear();
        if (no_more_tokens()) return fail(head_at, "missing DOS path after home");
        if (current() == '"') {
            const std::size_t path_at = pos_;
            std::optional<std::string> path = read_string();
            if (!path) return false;
            if (path->empty()) return fail(path_at, "empty DOS path after home");
            home_.dos_path = std::move(*path);
        } else {
            home_.dos_path.assign(read_bare_token());
        }
        if (!no_more_tokens()) return stray_token();
        return true;
    }

    // -- sections --

    bool read_sections(ScriptCall& call) {
        while (!no_more_tokens()) {
            const std::size_t keyword_at = pos_;
            const Section* section = current() == '"' ? nullptr : section_named(peek_bare_token());
            if (section == nullptr) return stray_token();
            read_bare_token();
            if (!(this->*section->read)(keyword_at, call)) return false;
        }
        return true;
    }

    // Appends values until the next token is not meant as one. Most values
    // are plain decimal numbers in range: those are read here in one go;
    // anything else (hexadecimal, a character, a fault) is left to
    // read_value, from the same place.
    bool read_values(std::vector<int16_t>& words, std::string_view array_name) {
        while (true) {
            skip_blanks();
            if (at_line_end() || !starts_value(current())) return true;
            const std::size_t value_at = pos_;
            int16_t value = 0;
            if (!read_plain_decimal(value)) {
                const std::optional<int16_t> general = read_value();
                if (!general) return false;
                value = *general;
            }
            if (words.size() == kScriptArrayWords) return too_many_words(value_at, array_name);
            words.push_back(value);
        }
    }

    bool read_plain_decimal(int16_t& value) {
        std::size_t at = pos_;
        const bool negative = text_[at] == '-';
        if (negative) ++at;
        int32_t magnitude = 0;
        const std::size_t digits = at + kWordBytes <= text_.size() ? eight_byte_digits(text_.data() + at, magnitude)
                                                                  : short_digits(at, magnitude);
        at += digits;
        if (digits == 0 || digits > kMostPlainDigits || (at < text_.size() && !ends_bare_token(text_[at])))
            return false;
        const int32_t number = negative ? -magnitude : magnitude;
        if (number < kLowestValue || number > kHighestValue) return false;
        value = word_of(number);
        pos_ = at;
        return true;
    }

    // 999999 is the most digits a plain number may have; a longer one goes
    // the general way, which reports it.
    static constexpr std::size_t kMostPlainDigits = 6;
    static constexpr std::size_t kWordBytes = 8;

    // The digits at the start of the eight bytes at `bytes`, and their value,
    // without a branch per digit: the first byte that is not a digit is found
    // in all eight at once, and the digits before it are turned into their
    // number in three steps of pairs. Eight digits (or more) are not read
    // here (the count says 8, which the caller refuses).
    static std::size_t eight_byte_digits(const char* bytes, int32_t& magnitude) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        uint64_t chunk = 0;
        std::memcpy(&chunk, bytes, sizeof chunk);
        if constexpr (std::endian::native == std::endian::big) chunk = byte_swapped(chunk);
        // A byte is a digit when its high half is 3 and stays 3 with 6 added
        // (a carry out of a byte only reaches the bytes after a non-digit).
        const uint64_t high_not_3 = (chunk & (0xF0 * kOnes)) ^ (0x30 * kOnes);
        const uint64_t above_9 = ((chunk + 0x06 * kOnes) & (0xF0 * kOnes)) ^ (0x30 * kOnes);
        const uint64_t not_digit = high_not_3 | above_9;
        const uint64_t marked = (not_digit | ((not_digit & (0x7F * kOnes)) + 0x7F * kOnes)) & (0x80 * kOnes);
        if (marked == 0) return kWordBytes;
        const std::size_t count = static_cast<std::size_t>(std::countr_zero(marked)) / 8;
        if (count == 0) return 0;
        // The digits as the last `count` of eight, zeros before them.
        uint64_t values = (chunk - 0x30 * kOnes) << (8 * (kWordBytes - count));
        values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFull;
        values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFull;
        values = (values * 10000 + (values >> 32)) & 0xFFFFFFFFull;
        magnitude = static_cast<int32_t>(values);
        return count;
    }

    static uint64_t byte_swapped(uint64_t v) {
        uint64_t out = 0;
        for (int i = 0; i < 8; ++i) out |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
        return out;
    }

    // The same near the end of the line, a byte at a time.
    std::size_t short_digits(std::size_t at, int32_t& magnitude) const {
        std::size_t count = 0;
        while (at + count < text_.size() && is_decimal_digit(text_[at + count]) && count <= kMostPlainDigits)
            magnitude = magnitude * 10 + (text_[at + count++] - '0');
        return count;
    }

    bool too_many_words(std::size_t at, std::string_view array_name) {
        return fail(at, "more than " + std::to_string(kScriptArrayWords) + " words for " + std::string(array_name));
    }

    bool read_ints(std::size_t, ScriptCall& call) { return read_values(call.ints, "int_in"); }

    bool read_pts(std::size_t keyword_at, ScriptCall& call) {
        const std::size_t before = call.pts.size();
        if (!read_values(call.pts, "pts_in")) return false;
        if ((call.pts.size() - before) % 2 != 0) return fail(keyword_at, "odd number of point values");
        return true;
    }

    bool read_str(std::size_t keyword_at, ScriptCall& call) {
        if (value_missing()) return fail(keyword_at, "missing string after str");
        if (current() != '"') return fail(pos_, "expected a string after str, found " + quoted(shown_token()));
        const std::size_t string_at = pos_;
        const bool text = is_printed_text(call.opcode, call.sub, call.ints.size());
        const std::optional<std::string> bytes = read_string(text);
        if (!bytes) return false;
        if (call.ints.size() + bytes->size() > kScriptArrayWords) return too_many_words(string_at, "int_in");
        for (char byte : *bytes) call.ints.push_back(static_cast<int16_t>(static_cast<unsigned char>(byte)));
        skip_blanks();
        if (!at_line_end() && current() == '"') return fail(pos_, "str takes exactly one string");
        return true;
    }

    bool read_ctl(std::size_t keyword_at, ScriptCall& call) {
        if (value_missing()) return fail(keyword_at, "missing K=V after ctl");
        const std::size_t index_at = pos_;
        std::size_t equals = pos_;
        while (equals < text_.size() && text_[equals] != '=' && !ends_bare_token(text_[equals])) ++equals;
        const std::string_view index_text = text_.substr(index_at, equals - index_at);
        if (equals == text_.size() || text_[equals] != '=' || index_text.empty()) {
            return fail(index_at, "malformed ctl " + quoted(shown_token()) + " (expected K=V)");
        }
        const ParsedNumber index = parse_decimal(index_text);
        if (index.fault == NumberFault::malformed) return fail(index_at, "bad ctl index " + quoted(index_text));
        if (index.value < kFirstControlOverride || index.value > kLastControlOverride) {
            return fail(index_at, "ctl index " + std::string(index_text) + " out of range " +
                                      std::to_string(kFirstControlOverride) + ".." +
                                      std::to_string(kLastControlOverride));
        }
        pos_ = equals + 1;
        if (at_line_end() || ends_bare_token(current())) {
            return fail(index_at, "missing value in ctl " + quoted(text_.substr(index_at, pos_ - index_at)));
        }
        const std::optional<int16_t> value = read_value();
        if (!value) return false;
        set_control_override(call, static_cast<int>(index.value), *value);
        return true;
    }

    static void set_control_override(ScriptCall& call, int index, int16_t value) {
        for (auto& [given_index, given_value] : call.ctl) {
            if (given_index == index) {
                given_value = value;
                return;
            }
        }
        call.ctl.emplace_back(index, value);
    }

    bool read_mode(std::size_t keyword_at, ScriptCall& call) {
        if (value_missing()) return fail(keyword_at, "missing value after mode");
        const std::optional<int16_t> value = read_value();
        if (!value) return false;
        call.mode = *value;
        return true;
    }

    // -- values, characters and strings --

    std::optional<int16_t> read_value() {
        if (current() == '\'') return read_character_literal();
        const std::size_t at = pos_;
        const std::string_view token = read_bare_token();
        const ParsedNumber number = parse_number(token);
        if (number.fault != NumberFault::none) {
            fail(at, number_fault_text(number.fault, token, kValueWording));
            return std::nullopt;
        }
        return word_of(number.value);
    }

    // 'c' or '\e': one byte or one escape between quotes, then the end of the token.
    std::optional<int16_t> read_character_literal() {
        const std::size_t start = pos_++;
        if (at_line_end() || current() == '\'') return bad_character_literal(start);
        unsigned char byte = 0;
        if (current() == '\\') {
            if (pos_ + 1 == text_.size()) return bad_character_literal(start);
            const std::optional<unsigned char> escaped = read_escape();
            if (!escaped) return std::nullopt;
            byte = *escaped;
        } else {
            byte = static_cast<unsigned char>(text_[pos_++]);
        }
        if (at_line_end() || current() != '\'') return bad_character_literal(start);
        ++pos_;
        if (!at_line_end() && !ends_bare_token(current())) return bad_character_literal(start);
        return static_cast<int16_t>(byte);
    }

    // Shows the literal up to the next blank after the point where it went wrong.
    std::nullopt_t bad_character_literal(std::size_t start) {
        std::size_t end = pos_;
        while (end < text_.size() && !is_blank(text_[end])) ++end;
        fail(start, "bad character literal " + std::string(text_.substr(start, std::min(end - start, kShownTokenBytes))));
        return std::nullopt;
    }

    // The string's bytes, escapes resolved; the cursor is left after the
    // closing quote. In printed text each UTF-8 character is the byte of the
    // environment that shows it.
    std::optional<std::string> read_string(bool printed_text = false) {
        const std::size_t start = pos_++;
        std::string bytes;
        while (true) {
            // A backslash that ends the line escapes nothing: the string never closes.
            if (at_line_end() || (current() == '\\' && pos_ + 1 == text_.size())) {
                fail(start, "unterminated string");
                return std::nullopt;
            }
            if (current() == '"') break;
            if (printed_text && static_cast<unsigned char>(current()) >= 0x80) {
                if (!append_text_character(bytes)) return std::nullopt;
                continue;
            }
            if (current() != '\\') {
                bytes.push_back(text_[pos_++]);
                continue;
            }
            const std::optional<unsigned char> escaped = read_escape();
            if (!escaped) return std::nullopt;
            bytes.push_back(static_cast<char>(*escaped));
        }
        ++pos_;
        return bytes;
    }

    // A byte beyond ASCII in printed text: a UTF-8 character is mapped onto
    // the environment's byte for it (one it lacks is a fault); a byte that
    // is no UTF-8 stands as it is.
    bool append_text_character(std::string& bytes) {
        const std::optional<Utf8Character> character = utf8_character_at(text_.substr(pos_));
        if (!character) {
            bytes.push_back(text_[pos_++]);
            return true;
        }
        const std::optional<uint8_t> byte = environment_byte_of(character->code_point);
        if (!byte) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character->code_point));
            return fail(pos_, "the character " + std::string(text_.substr(pos_, character->bytes)) + " (" + code +
                                  ") is not in the environment's character set (docs/operations.md lists it); "
                                  "\\xHH gives any byte");
        }
        bytes.push_back(static_cast<char>(*byte));
        pos_ += character->bytes;
        return true;
    }

    // The cursor is at a backslash with at least one byte after it.
    std::optional<unsigned char> read_escape() {
        const std::size_t at = pos_;
        const char letter = text_[pos_ + 1];
        pos_ += 2;
        switch (letter) {
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            case '0': return '\0';
            case '\\': return '\\';
            case '"': return '"';
            case '\'': return '\'';
            case 'x': return read_hex_escape(at);
            default: break;
        }
        fail(at, "bad escape " + quoted(text_.substr(at, 2)));
        return std::nullopt;
    }

    // \xHH: exactly two hexadecimal digits.
    std::optional<unsigned char> read_hex_escape(std::size_t at) {
        const int high = pos_ < text_.size() ? hex_digit_value(text_[pos_]) : -1;
        const int low = pos_ + 1 < text_.size() ? hex_digit_value(text_[pos_ + 1]) : -1;
        if (high < 0 || low < 0) {
            fail(at, "bad escape " + quoted(text_.substr(at, 4)));
            return std::nullopt;
        }
        pos_ += 2;
        return static_cast<unsigned char>(high * 16 + low);
    }

    static constexpr Section kSections[] = {
        {"ints", &LineParser::read_ints},
        {"str", &LineParser::read_str},
        {"pts", &LineParser::read_pts},
        {"ctl", &LineParser::read_ctl},
        {"mode", &LineParser::read_mode},
    };

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_;
    ScriptCall& call_;
    HomeDirective& home_;
    std::optional<Fault> fault_;
};

}  // namespace

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

Diagnostic ScriptError::diagnostic() const { return {Severity::error, Place::script(file, line, column), what}; }

std::string ScriptError::message() const { return terminal_line(diagnostic()); }

ScriptLineKind read_script_line(std::string_view line, int number, ScriptCall& call, HomeDirective& home,
                                LineFault& fault) {
    return LineParser(without_line_end(line), number, call, home).parse(fault);
}

void ScriptChecker::check_line(std::string_view line, ScriptCall& call, HomeDirective& home) {
    ++line_number_;
    kind_ = ScriptLineKind::blank;
    if (done()) return;
    if (line.size() > kLongestScriptLine) {
        kind_ = ScriptLineKind::fault;
        errors_.push_back({file_, line_number_, static_cast<int>(kLongestScriptLine) + 1,
                           "line longer than " + std::to_string(kLongestScriptLine) + " bytes"});
        stopped_ = true;
        return;
    }
    LineFault fault;
    kind_ = read_script_line(line, line_number_, call, home, fault);
    if (kind_ == ScriptLineKind::fault)
        errors_.push_back({file_, line_number_, fault.column, std::move(fault.what)});
}

ParseResult parse_call_script(std::string_view text, std::string_view file_name) {
    ParseResult result;
    ScriptChecker checker(file_name);
    ScriptCall call;
    HomeDirective home;
    std::size_t line_start = 0;
    while (line_start < text.size() && !checker.done()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        checker.check_line(text.substr(line_start, line_end - line_start), call, home);
        if (checker.last_kind() == ScriptLineKind::call) result.items.emplace_back(call);
        if (checker.last_kind() == ScriptLineKind::home) result.items.emplace_back(home);
        line_start = line_end + 1;
    }
    result.errors = checker.take_errors();
    if (!result.errors.empty()) result.items.clear();
    return result;
}

ParseResult read_call_script_file(std::string_view path) {
    const std::string path_text(path);
    std::FILE* file = std::fopen(path_text.c_str(), "rb");
    if (file == nullptr) {
        const int cause = errno;
        return {{}, {{path_text, 0, 0, "cannot read: " + std::string(std::strerror(cause))}}};
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int cause = errno;
    std::fclose(file);
    if (failed) return {{}, {{path_text, 0, 0, "cannot read: " + std::string(std::strerror(cause))}}};
    return parse_call_script(text, path_text);
}

}  // namespace zok::host
