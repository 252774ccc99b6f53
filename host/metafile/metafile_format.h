// Recorded metafiles: drawings that programs of the environment saved as the
// very device calls this driver serves. This file holds the layout of a file
// and its reader, with the call-script reader's strictness: a faulty file
// plays nothing.
//
// Layout of a file (every word 16-bit little-endian): a header whose word 0 is
// the file mark 0xFFFF and word 1 its length in words, then records back to
// back (opcode, point count, integer count, sub-function, the points as x y
// pairs, the integer words), then the opcode 0xFFFF that ends the file.
#pragma once

#include "host/report/diagnostic.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zok::host {

// ---- The file ---------------------------------------------------------------

// Word 0 of every metafile, and the opcode of the record that ends it.
inline constexpr uint16_t kMetafileMark = 0xFFFF;
// The mark, the header length, the version and the coordinate flag.
inline constexpr uint16_t kShortestHeaderWords = 4;
// The words up to the window; words behind them up to the header length are
// ignored.
inline constexpr uint16_t kMeaningfulHeaderWords = 14;
// What the writer writes: the length most files have.
inline constexpr uint16_t kRecordedHeaderWords = 24;
inline constexpr uint16_t kRecordedVersion = 1;
// Opcode, point count, integer count, sub-function.
inline constexpr std::size_t kRecordHeadWords = 4;
// The largest normalised coordinate, both ways.
inline constexpr int16_t kNormalisedLargest = 32767;

// Word 3 of the header.
enum class Coordinates : uint16_t {
    normalised = 0,   // 0..32767, y growing upward
    raster = 2,       // the device's own kind, y growing downward
};

// Two corners, as the header stores them.
struct WordRectangle {
    int16_t x0 = 0;
    int16_t y0 = 0;
    int16_t x1 = 0;
    int16_t y1 = 0;

    bool is_unset() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
    friend bool operator==(const WordRectangle&, const WordRectangle&) = default;
};

struct MetafileHeader {
    uint16_t header_words = 0;
    uint16_t version = 0;
    Coordinates coordinates = Coordinates::normalised;
    WordRectangle extents{};       // smallest x, smallest y, largest x, largest y
    uint16_t page_width = 0;       // intended page, tenths of a millimetre; 0 not set
    uint16_t page_height = 0;
    WordRectangle window{};        // lower-left x, y, upper-right x, y; all 0 not set

    friend bool operator==(const MetafileHeader&, const MetafileHeader&) = default;
};

struct MetafileRecord {
    int number = 0;               // counted from 1 in file order, skipped records included
    std::size_t offset = 0;       // byte offset of its opcode word
    int16_t opcode = 0;
    int16_t sub = 0;
    std::vector<int16_t> pts{};   // x y pairs: twice the point count, all of them
    std::vector<int16_t> ints{};

    std::size_t point_count() const { return pts.size() / 2; }
    friend bool operator==(const MetafileRecord&, const MetafileRecord&) = default;
};

struct Metafile {
    MetafileHeader header{};
    std::vector<MetafileRecord> records{};
    std::size_t end_offset = 0;   // byte offset of the end mark

    // The end mark counts as the record after the last one.
    int end_number() const { return static_cast<int>(records.size()) + 1; }
};

// A fault of the file at a byte offset.
struct MetafileError {
    std::string file;
    std::size_t offset = 0;
    std::string what;

    // An error at the byte: "FILE:@OFFSET: error: WHAT" on a terminal.
    Diagnostic diagnostic() const;
    std::string message() const;
};

// Either the file (error empty) or its first fault: behind a broken record
// the rest of a binary file cannot be read, so there is only one.
struct MetafileParse {
    Metafile metafile{};
    std::optional<MetafileError> error{};

    bool ok() const { return !error.has_value(); }
};

// ---- Reading ----------------------------------------------------------------

// Where a reader takes a file's bytes from. Reads go forward through the
// file, so a file is read in large blocks and never held whole.
class MetafileBytes {
public:
    virtual ~MetafileBytes() = default;
    virtual uint64_t size() const = 0;
    // Copies `count` bytes at `offset` (offset + count ≤ size()); false with
    // the reason in error() when the bytes cannot be read.
    virtual bool read_at(uint64_t offset, void* to, std::size_t count) = 0;
    virtual std::string error() const { return {}; }
};

// A file held in memory.
class MetafileMemory final : public MetafileBytes {
public:
    explicit MetafileMemory(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read_at(uint64_t offset, void* to, std::size_t count) override;

private:
    std::span<const uint8_t> bytes_;
};

// A file read through a buffer of block_bytes.
class MetafileFile final : public MetafileBytes {
public:
    static constexpr std::size_t kDefaultBlockBytes = 256 * 1024;

    // The open file; nullptr with the reason when it cannot be opened.
    static std::unique_ptr<MetafileFile> open(std::string_view path, std::string* why,
                                              std::size_t block_bytes = kDefaultBlockBytes);
    // The file open on fd (which stays the caller's), from its start.
    static std::unique_ptr<MetafileFile> from_descriptor(int fd, std::string* why,
                                                         std::size_t block_bytes = kDefaultBlockBytes);
    ~MetafileFile() override;
    MetafileFile(const MetafileFile&) = delete;
    MetafileFile& operator=(const MetafileFile&) = delete;

    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, void* to, std::size_t count) override;
    std::string error() const override { return error_; }

private:
    MetafileFile(int fd, uint64_t size, std::size_t block_bytes);
    bool load_block(uint64_t offset);

    int fd_;
    uint64_t size_;
    std::vector<uint8_t> block_;
    uint64_t block_offset_ = 0;
    std::size_t block_fill_ = 0;
    std::string error_;
};

// The records of a file one at a time, each checked as the whole-file reader
// checks it, into a record whose storage is reused.
class MetafileRecordReader {
public:
    MetafileRecordReader(MetafileBytes& bytes, std::string_view file_name);

    // Reads and checks the header; false with error() set.
    bool read_header();
    const MetafileHeader& header() const { return header_; }

    enum class Step { record, end, fault };
    // The next record into `record`, or the end mark, or the first fault.
    Step next(MetafileRecord& record);
    // Back to the first record, for a second pass.
    void rewind();

    const std::optional<MetafileError>& error() const { return error_; }
    std::size_t end_offset() const { return end_offset_; }
    int records_read() const { return number_ - 1; }

private:
    bool fail(std::size_t offset, std::string what);
    bool read(std::size_t offset, void* to, std::size_t count);
    bool word_at(std::size_t offset, uint16_t& word);
    bool words_at(std::size_t offset, std::size_t count, std::vector<int16_t>& words);
    bool read_header_fields(const std::vector<uint16_t>& words);

    MetafileBytes& bytes_;
    std::string name_;
    MetafileHeader header_{};
    std::size_t offset_ = 0;
    int number_ = 1;
    std::size_t end_offset_ = 0;
    std::optional<MetafileError> error_{};
};

// A metafile is known by its file mark, whatever its name.
bool is_metafile(std::span<const uint8_t> bytes);
// Reads the first two bytes of the file at path; false when it cannot be read.
bool is_metafile_file(std::string_view path);

// Reads a metafile held in memory; file_name only labels the message.
MetafileParse read_metafile(std::span<const uint8_t> bytes, std::string_view file_name);

}  // namespace zok::host
