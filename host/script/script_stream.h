// A call script read as a stream: the first pass reads the text once, in
// blocks of whole lines, checks every line (the blocks of a large script on
// several threads at once) and writes the calls of the script, already read,
// to a private spool file in the order of the text; the second pass plays
// them from there. Nothing that grows with the script is held in memory (a
// few blocks for each thread at most), the whole-script check stands (a fault
// on the last line still means no call is made, and the faults are reported
// in the order of the text whatever thread found them), and standard input is
// read the same way as a file.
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

// A text read from a descriptor in blocks of whole lines, each block at most
// block_bytes long unless one line does not fit (the block's room then grows
// to hold it); memory for one block and the start of the line after it. A line longer than kLongestScriptLine
// ends the text, given as its first kLongestScriptLine + 1 bytes (the checker
// stops there), and reading stops once more than most_bytes have come.
struct ScriptBlock {
    std::vector<char> bytes;   // room, reused from block to block
    std::size_t size = 0;      // of it, the block's text

    std::string_view text() const { return {bytes.data(), size}; }
};

class BlockReader {
public:
    explicit BlockReader(int fd, uint64_t most_bytes = kLongestScript, std::size_t block_bytes = kCheckBlockBytes);

    // The next block into `block`, its lines each ended by an LF but the
    // last line of the text, which may have none; false at the end of the
    // text or when reading fails (the line it cut off is not given).
    bool next(ScriptBlock& block);
    // Nothing is left to give.
    bool exhausted() const { return finished_; }
    // The reason reading stopped early; 0 when it reached the end.
    int error() const { return error_; }
    // Reading stopped at most_bytes: the text goes on beyond.
    bool too_long() const { return too_long_; }

    static constexpr std::size_t kCheckBlockBytes = 128 * 1024;

private:
    void fill(std::vector<char>& bytes, std::size_t& filled);

    int fd_;
    std::size_t block_bytes_;
    std::vector<char> carry_;   // the start of the line the last block cut off
    bool at_end_ = false;
    bool finished_ = false;
    int error_ = 0;
    uint64_t most_bytes_;
    uint64_t total_ = 0;
    bool too_long_ = false;
};

// How the first pass goes: the blocks of a script longer than one block are
// checked on `threads` threads at once (0: one for each of the machine's
// cores, at most kMostCheckThreads; 1: all on the caller's thread), each
// block_bytes long. What it finds does not depend on either.
struct CheckOptions {
    unsigned threads = 0;
    std::size_t block_bytes = BlockReader::kCheckBlockBytes;

    static constexpr unsigned kMostCheckThreads = 8;
};

// A script checked whole, its calls in a spool file; the items it gives are
// read back from there one at a time into storage that is reused.
class CheckedScript final : public ScriptItemSource {
public:
    // Reads the script from fd to its end. Every fault of the script (or of
    // the reading, or of the spool) is in errors(); the calls are kept only
    // when there is none.
    static CheckedScript read(int fd, std::string_view label, const CheckOptions& options = {});
    // The file at path ("-" standard input); the path as given, or
    // label_stdin for standard input, labels the messages.
    static CheckedScript read_path(std::string_view path, std::string_view label_stdin,
                                   const CheckOptions& options = {});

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
    int line_base_ = 0;   // the lines before the block being read back
    ScriptCall call_;
    HomeDirective home_;
};

}  // namespace zok::host
