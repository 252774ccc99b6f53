// The call-script reader: turns the text of a call script into the calls and
// directives it describes, or into the faults that keep it from being played.
// A script is checked whole before anything is played, so a fault on its last
// line still means no call is made. The reader works line by line on storage
// the caller keeps (read_script_line, ScriptChecker), so a script streamed
// from a file needs no more memory than its longest line; parse_call_script
// gathers the items of a script held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/report/diagnostic.h"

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
    int16_t sub = 0;        // control[5]; 0 unless the head was written N.S or named an escape or primitive
    bool has_sub = false;
    // int_in: `ints` values and `str` bytes, in the order written (in printed
    // text, the environment's byte of each UTF-8 character; text_characters.h)
    std::vector<int16_t> ints{};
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

    // An error at the line and column: "FILE:LINE:COLUMN: error: WHAT" (or
    // "FILE: error: WHAT" without a line) on a terminal.
    Diagnostic diagnostic() const;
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
// kLongestScriptLine bytes is an error where it stands and ends the check,
// and a script longer than kLongestScript bytes is refused. A call of 1024
// words in hexadecimal takes some 7 KB (a comment may be longer); a script
// of five million calls some 200 MB.
inline constexpr std::size_t kLongestScriptLine = 1024 * 1024;
inline constexpr uint64_t kLongestScript = uint64_t{1} << 30;

// What one line holds.
enum class ScriptLineKind { blank, call, home, fault };

struct LineFault {
    int column = 0;   // byte column, from 1
    std::string what;
};

// Reads line `number` (its LF already cut off; a CR before it belongs to the
// line end) into call or home, whichever it is. Their old contents are
// replaced, their storage reused, so a reader that goes line by line does not
// allocate for every line. The other one, and both on a fault, are left in no
// particular state.
ScriptLineKind read_script_line(std::string_view line, int number, ScriptCall& call, HomeDirective& home,
                                LineFault& fault);

// A line as read_script_line takes it: without the CR of a CR LF line end.
std::string_view without_line_end(std::string_view line);

// The whole-script check, fed one line at a time: counts the lines, keeps
// the faults (the first of each faulty line, at most kMaxReportedScriptErrors)
// and says what the last line was.
class ScriptChecker {
public:
    explicit ScriptChecker(std::string_view file_name) : file_(file_name) {}

    // Reads the next line into call or home (see read_script_line); once
    // enough faults are found the line is only counted.
    void check_line(std::string_view line, ScriptCall& call, HomeDirective& home);

    ScriptLineKind last_kind() const { return kind_; }
    bool done() const { return stopped_ || errors_.size() >= kMaxReportedScriptErrors; }
    int lines() const { return line_number_; }
    bool ok() const { return errors_.empty(); }
    const std::vector<ScriptError>& errors() const { return errors_; }
    std::vector<ScriptError> take_errors() { return std::move(errors_); }
    // A fault that is not one of a line (the file cannot be read): line 0.
    void add_error(std::string what) { errors_.push_back({file_, 0, 0, std::move(what)}); }

private:
    std::string file_;
    int line_number_ = 0;
    ScriptLineKind kind_ = ScriptLineKind::blank;
    bool stopped_ = false;  // a line too long: nothing after it is a script
    std::vector<ScriptError> errors_;
};

// Reads a script held in memory; file_name only labels the error messages.
ParseResult parse_call_script(std::string_view text, std::string_view file_name);

// Reads the script file at `path`; the path as given labels the messages.
ParseResult read_call_script_file(std::string_view path);

}  // namespace zok::host
