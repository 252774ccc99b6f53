// A call script read as a stream: the first pass reads the text once, line by
// line, checks every line and writes the calls of the script, already read,
// to a private spool file; the second pass plays them from there. Nothing
// that grows with the script is held in memory (the longest line at most),
// the whole-script check stands (a fault on the last line still means no call
// is made), and standard input is read the same way as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/call_script.h"
#include "host/script/script_items.h"
#include "host/script/spool_file.h"

namespace zok::host {

// The lines of a text read from a descriptor in large blocks, each without
// its LF (a CR before it is left for the line reader); memory for the
// longest line only. A line longer than kLongestScriptLine is given as its
// first kLongestScriptLine + 1 bytes (the checker stops there), and reading
// stops once more than most_bytes have come.
class LineReader {
public:
    explicit LineReader(int fd, uint64_t most_bytes = kLongestScript);

    // The next line, valid until the next call; false at the end of the text
    // (a last line without an LF is a line) or when reading fails.
    bool next(std::string_view& line);
    // The reason reading stopped early; 0 when it reached the end.
    int error() const { return error_; }
    // Reading stopped at most_bytes: the text goes on beyond.
    bool too_long() const { return too_long_; }

private:
    bool fill_more();

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;   // the unread text is buffer_[begin_, end_)
    std::size_t end_ = 0;
    bool at_end_ = false;
    int error_ = 0;
    uint64_t most_bytes_;
    uint64_t total_ = 0;
    bool too_long_ = false;
};

// A script checked whole, its calls in a spool file; the items it gives are
// read back from there one at a time into storage that is reused.
class CheckedScript final : public ScriptItemSource {
public:
    // Reads the script from fd to its end. Every fault of the script (or of
    // the reading, or of the spool) is in errors(); the calls are kept only
    // when there is none.
    static CheckedScript read(int fd, std::string_view label);
    // The file at path ("-" standard input); the path as given, or
    // label_stdin for standard input, labels the messages.
    static CheckedScript read_path(std::string_view path, std::string_view label_stdin);

    // A script that cannot be read at all: one fault, on no line.
    static CheckedScript unreadable(std::string_view label, std::string what);

    bool ok() const { return errors_.empty(); }
    const std::vector<ScriptError>& errors() const { return errors_; }
    std::size_t calls() const { return calls_; }
    int lines() const { return lines_; }

    bool next(ScriptItemView& item) override;
    void rewind() override;

private:
    CheckedScript() = default;

    std::vector<ScriptError> errors_;
    std::optional<SpoolFile> spool_;
    std::size_t calls_ = 0;
    int lines_ = 0;
    ScriptCall call_;
    HomeDirective home_;
};

}  // namespace zok::host
