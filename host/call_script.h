// The call-script reader: turns the text of a call script into the calls and
// directives it describes, or into the faults that keep it from being played.
// A script is read whole before anything is played, so a fault on its last
// line still means no call is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zok::host {

// Every call gets caller arrays of this many words; a line may supply no more.
inline constexpr std::size_t kScriptArrayWords = 1024;
// `ctl K=V` may set control[1] to control[11]; control[0] is always the opcode.
inline constexpr int kFirstControlOverride = 1;
inline constexpr int kLastControlOverride = 11;

// One call line. Values are kept as the 16-bit words the driver sees: a value
// written as 32768..65535 is stored as the word of the same bits.
struct ScriptCall {
    int line = 0;
    int16_t opcode = 0;
    int16_t sub = 0;        // control[5]; 0 unless the head was written N.S
    bool has_sub = false;
    std::vector<int16_t> ints{};  // int_in: `ints` values and `str` bytes, in the order written
    std::vector<int16_t> pts{};   // pts_in: x y pairs, in the order written
    // control[K] = V overrides, one entry per K in the order each K was first
    // given, holding the last value given for it.
    std::vector<std::pair<int, int16_t>> ctl{};
    int16_t mode = 0;

    friend bool operator==(const ScriptCall&, const ScriptCall&) = default;
};

// `home DOSPATH`: the descriptor that later calls pass with mode word 0.
struct HomeDirective {
    int line = 0;
    std::string dos_path{};

    friend bool operator==(const HomeDirective&, const HomeDirective&) = default;
};

using ScriptItem = std::variant<ScriptCall, HomeDirective>;

// A fault of the script, pointing at its line and byte column (both from 1).
// A file that cannot be read at all has line and column 0.
struct ScriptError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string what;

    // "FILE:LINE:COLUMN: error: WHAT" (or "FILE: error: WHAT" without a line).
    std::string message() const;
};

// Either the items of the script in order (errors empty) or the faults found
// (items empty): the first fault of each faulty line, in line order, at most
// kMaxReportedScriptErrors of them.
struct ParseResult {
    std::vector<ScriptItem> items;
    std::vector<ScriptError> errors;

    bool ok() const { return errors.empty(); }
};

// Enough faults to fix a hand-written script in one go; a file that is not a
// script at all should not bury the terminal.
inline constexpr std::size_t kMaxReportedScriptErrors = 20;

// Bounds that keep a stream that is no script (random bytes, an endless
// pipe) from taking memory and time without end: a line longer than
// kLongestScriptLine bytes is an error where it stands, a script longer than
// kLongestScript bytes or of more than kMostScriptCalls calls is refused.
// A call of 1024 words in hexadecimal takes some 7 KB.
inline constexpr std::size_t kLongestScriptLine = 64 * 1024;
inline constexpr std::size_t kLongestScript = 32 * 1024 * 1024;
inline constexpr std::size_t kMostScriptCalls = 1'000'000;

// Reads a script held in memory; file_name only labels the error messages.
ParseResult parse_call_script(std::string_view text, std::string_view file_name);

// Reads the script file at `path`; the path as given labels the messages.
ParseResult read_call_script_file(std::string_view path);
// The bytes of a stream as far as kLongestScript + 1 of them: enough to tell
// that it is too long to be a script, and no endless stream is waited out.
struct ScriptBytes {
    std::vector<uint8_t> bytes{};
    bool too_long = false;               // more bytes followed
    std::optional<std::string> error{};  // why it could not be read
};
ScriptBytes read_script_bytes(std::FILE* stream);

// Parses what read_script_bytes gave; a stream past the bound is refused,
// after the faults of the lines within it.
ParseResult parse_script_bytes(const ScriptBytes& input, std::string_view label);

}  // namespace zok::host
