// Bit-image data. Each scan line may begin with a replication record
// (00 00 flag n: the line stands for n lines), then holds, plane after
// plane, runs that cover at least a line's bytes: a solid run (one byte, its
// low seven bits the count, its top bit the colour), a pattern run (00 n and
// one pattern, repeated n times) or a bit string (80 n and n bytes). The
// printer's image takes 0 bits as black, so image bytes go out inverted.
#include "image/image_data.h"

#include <cstring>

#include "core/file_utils.h"
#include "core/ps_writer.h"

namespace zok {

namespace {

constexpr char kLineEnd[] = "\n";

constexpr uint8_t kColourBit = 0x80;
constexpr uint8_t kCountBits = 0x7F;
constexpr uint8_t kPatternRunByte = 0x00;
constexpr UWord kRefillBytes = kImageBlockBytes - 1;

// Records of the expanded stream.
constexpr Word kExpandedRepeat = 1;
constexpr Word kExpandedLine = 0;
// Records of the compact stream.
constexpr Word kCompactClear = 0;
constexpr Word kCompactSet = 1;
constexpr Word kCompactPattern = 2;
constexpr Word kCompactBits = 3;
constexpr Word kCompactRepeat = 4;

// The largest counts the file's own records carry; the lines the driver
// adds at the end of a short file use no larger ones.
constexpr int32_t kLongestSolidRun = kCountBits;
constexpr int32_t kLongestRepeat = 255;

enum class RunKind { solid, pattern, bits };

struct Run {
    RunKind kind;
    bool set;      // solid runs: all bits set
    UWord count;   // bytes (solid, bits) or repetitions (pattern)
};

int32_t bytes_covered(const Run& run, Word pattern_length) {
    if (run.kind == RunKind::pattern) return int32_t{run.count} * pattern_length;
    return run.count;
}

// How one scan line began: the lines it stands for, whether it said so in a
// replication record, and whether the data had ended before it.
struct LineStart {
    bool ended;
    bool replicated;
    Word lines;
};

// A replication record is 00 00 flag n; a 00 followed by anything else
// begins a pattern run and is pushed back. A count of 0 stands for one
// line, a count beyond the lines still to come for those lines.
LineStart read_line_start(ImageReader& reader, int32_t lines_to_come) {
    if (!reader.has_byte()) return {true, false, 0};
    if (reader.peek() != kPatternRunByte) return {false, false, 1};
    uint8_t first;
    reader.read(1, &first);
    if (!reader.has_byte() || reader.peek() != kPatternRunByte) {
        reader.unread();
        return {false, false, 1};
    }
    uint8_t record[3];
    if (reader.read(3, record) < 3) return {true, false, 0};
    int32_t lines = record[2];
    if (lines == 0) lines = 1;
    if (lines > lines_to_come) lines = lines_to_come;
    return {false, true, static_cast<Word>(lines)};
}

// Reads the byte or two that open a run; false when the data ends first.
bool read_run_head(ImageReader& reader, Run& run) {
    uint8_t b;
    if (reader.read(1, &b) < 1) return false;
    if ((b & kCountBits) != 0) {
        run = {RunKind::solid, (b & kColourBit) != 0, static_cast<UWord>(b & kCountBits)};
        return true;
    }
    uint8_t n;
    if (reader.read(1, &n) < 1) return false;
    run = {b == kPatternRunByte ? RunKind::pattern : RunKind::bits, false, n};
    return true;
}

// Reads the bytes a pattern run or bit string carries into the run scratch;
// the number read, fewer only when the data ends.
UWord read_run_bytes(DataArea& d, ImageReader& reader, const Run& run, Word pattern_length) {
    const UWord wanted = run.kind == RunKind::pattern ? static_cast<UWord>(pattern_length) : run.count;
    return reader.read(wanted, d.image.run_scratch);
}

void send_inverted_hex(DataArea& d, const uint8_t* bytes, int32_t n) { ps_write_hex_bytes(d, bytes, n, 0xFF); }

// ---- Expanded form ------------------------------------------------------------

// ORs n bytes into the line at offset, keeping only what lies within it.
void or_into_line(uint8_t* line, int32_t line_bytes, int32_t offset, const uint8_t* bytes, int32_t n) {
    const int32_t end = n < line_bytes - offset ? n : line_bytes - offset;   // one bound, so the loop vectorises
    for (int32_t i = 0; i < end; ++i) line[offset + i] |= bytes[i];
}

void or_solid_into_line(uint8_t* line, int32_t line_bytes, int32_t offset, int32_t n) {
    const int32_t end = n < line_bytes - offset ? n : line_bytes - offset;
    for (int32_t i = 0; i < end; ++i) line[offset + i] = 0xFF;
}

// Decodes one plane into the line, which holds the planes before it; every
// plane ORs its bits in, so a pixel set in any plane is set. False when the
// data ends inside the plane (what was read stays in the line).
bool decode_plane_into_line(DataArea& d, ImageReader& reader, const ImageShape& shape, uint8_t* line) {
    const int32_t line_bytes = shape.line_bytes;
    int32_t covered = 0;
    while (covered < line_bytes) {
        Run run;
        if (!read_run_head(reader, run)) return false;
        if (run.kind == RunKind::solid) {
            if (run.set) or_solid_into_line(line, line_bytes, covered, run.count);
        } else {
            const UWord got = read_run_bytes(d, reader, run, shape.pattern_length);
            if (run.kind == RunKind::bits) {
                or_into_line(line, line_bytes, covered, d.image.run_scratch, got);
                if (got < run.count) return false;
            } else {
                if (got < static_cast<UWord>(shape.pattern_length)) return false;
                if (shape.pattern_length == 1) {
                    // One byte repeated: OR it over what the run covers of the line.
                    const int32_t end = covered + run.count < line_bytes ? covered + run.count : line_bytes;
                    const uint8_t value = d.image.run_scratch[0];
                    for (int32_t at = covered; at < end; ++at) line[at] |= value;
                } else {
                    for (int32_t k = 0; k < run.count; ++k) {
                        const int32_t at = covered + k * int32_t{shape.pattern_length};
                        if (at >= line_bytes) break;
                        or_into_line(line, line_bytes, at, d.image.run_scratch, shape.pattern_length);
                    }
                }
            }
        }
        covered += bytes_covered(run, shape.pattern_length);
    }
    return true;
}

void send_expanded_line_head(DataArea& d, bool replicated, Word lines) {
    if (replicated) {
        ps_write_int(d, kExpandedRepeat);
        ps_write_int(d, static_cast<Word>(lines - 1));
    }
    ps_write_int(d, kExpandedLine);
}

void send_expanded_line_bits(DataArea& d, const uint8_t* line, Word line_bytes) {
    send_inverted_hex(d, line, line_bytes);
    ps_write_text(d, kLineEnd);
}

// Clear lines for the lines a short file does not hold, one line standing
// for up to 255 of them.
void send_expanded_clear_lines(DataArea& d, const ImageShape& shape, int32_t lines) {
    uint8_t* line = d.file_buffer;
    std::memset(line, 0, static_cast<size_t>(shape.line_bytes));
    while (lines > 0) {
        const int32_t k = lines < kLongestRepeat ? lines : kLongestRepeat;
        send_expanded_line_head(d, k > 1, static_cast<Word>(k));
        send_expanded_line_bits(d, line, shape.line_bytes);
        lines -= k;
    }
}

// ---- Compact form -------------------------------------------------------------

void send_record(DataArea& d, Word type, Word count) {
    ps_write_int(d, type);
    ps_write_int(d, count);
}

void send_record_with_bytes(DataArea& d, Word type, Word count, const uint8_t* bytes, int32_t n) {
    send_record(d, type, count);
    send_inverted_hex(d, bytes, n);
    ps_write_text(d, kLineEnd);
}

// Clear runs covering n bytes, for the part of plane 0 a short file lacks.
void send_compact_clear_bytes(DataArea& d, int32_t n) {
    while (n > 0) {
        const int32_t k = n < kLongestSolidRun ? n : kLongestSolidRun;
        send_record(d, kCompactClear, static_cast<Word>(k));
        n -= k;
    }
}

// Sends the runs of plane 0 as records while reading them. When the data
// ends inside the plane, what was read is sent and clear runs complete the
// plane; false then.
bool send_compact_plane(DataArea& d, ImageReader& reader, const ImageShape& shape) {
    const int32_t line_bytes = shape.line_bytes;
    int32_t covered = 0;
    while (covered < line_bytes) {
        Run run;
        if (!read_run_head(reader, run)) {
            send_compact_clear_bytes(d, line_bytes - covered);
            return false;
        }
        if (run.kind == RunKind::solid) {
            send_record(d, run.set ? kCompactSet : kCompactClear, static_cast<Word>(run.count));
        } else if (run.kind == RunKind::pattern) {
            const UWord got = read_run_bytes(d, reader, run, shape.pattern_length);
            if (got < static_cast<UWord>(shape.pattern_length)) {
                send_compact_clear_bytes(d, line_bytes - covered);
                return false;
            }
            // A pattern run that covers nothing carries nothing to the printer.
            if (bytes_covered(run, shape.pattern_length) > 0) {
                send_record_with_bytes(d, kCompactPattern, static_cast<Word>(run.count), d.image.run_scratch,
                                       shape.pattern_length);
            }
        } else {
            const UWord got = read_run_bytes(d, reader, run, shape.pattern_length);
            if (got > 0) send_record_with_bytes(d, kCompactBits, static_cast<Word>(got), d.image.run_scratch, got);
            if (got < run.count) {
                send_compact_clear_bytes(d, line_bytes - covered - got);
                return false;
            }
        }
        covered += bytes_covered(run, shape.pattern_length);
    }
    return true;
}

// Reads the runs of a plane after plane 0, which the compact form does not
// send; false when the data ends inside it.
bool skip_plane(DataArea& d, ImageReader& reader, const ImageShape& shape) {
    int32_t covered = 0;
    while (covered < shape.line_bytes) {
        Run run;
        if (!read_run_head(reader, run)) return false;
        if (run.kind != RunKind::solid) {
            const UWord got = read_run_bytes(d, reader, run, shape.pattern_length);
            const UWord wanted = run.kind == RunKind::pattern ? static_cast<UWord>(shape.pattern_length) : run.count;
            if (got < wanted) return false;
        }
        covered += bytes_covered(run, shape.pattern_length);
    }
    return true;
}

void send_compact_clear_lines(DataArea& d, const ImageShape& shape, int32_t lines) {
    while (lines > 0) {
        const int32_t k = lines < kLongestRepeat ? lines : kLongestRepeat;
        if (k > 1) send_record(d, kCompactRepeat, static_cast<Word>(k));
        send_compact_clear_bytes(d, shape.line_bytes);
        lines -= k;
    }
}

// ---- One scan line of either form ------------------------------------------

struct LineOutcome {
    Word lines;   // lines of the image the scan line stood for
    bool ended;   // the data ended before or inside it
};

LineOutcome send_expanded_line(DataArea& d, ImageReader& reader, const ImageShape& shape, int32_t lines_to_come) {
    const LineStart start = read_line_start(reader, lines_to_come);
    if (start.ended) return {0, true};
    send_expanded_line_head(d, start.replicated, start.lines);
    uint8_t* line = d.file_buffer;
    std::memset(line, 0, static_cast<size_t>(shape.line_bytes));
    bool complete = true;
    for (Word plane = 0; plane < shape.planes && complete; ++plane) {
        complete = decode_plane_into_line(d, reader, shape, line);
    }
    send_expanded_line_bits(d, line, shape.line_bytes);
    return {start.lines, !complete};
}

LineOutcome send_compact_line(DataArea& d, ImageReader& reader, const ImageShape& shape, int32_t lines_to_come) {
    const LineStart start = read_line_start(reader, lines_to_come);
    if (start.ended) return {0, true};
    if (start.replicated) send_record(d, kCompactRepeat, start.lines);
    bool complete = send_compact_plane(d, reader, shape);
    for (Word plane = 1; plane < shape.planes && complete; ++plane) complete = skip_plane(d, reader, shape);
    return {start.lines, !complete};
}

}  // namespace

// ---- Reader -------------------------------------------------------------------

ImageReader::ImageReader(DataArea& d, Word file) : d_(d), block_(d.image.read_block), file_(file) {}

UWord ImageReader::fill_first() {
    fill_ = file_read(d_, file_, block_, kImageBlockBytes);
    pos_ = 0;
    file_ended_ = fill_ == 0;
    return fill_;
}

void ImageReader::refill() {
    block_[0] = fill_ > 0 ? block_[fill_ - 1] : 0;
    UWord got = 0;
    if (!file_ended_) {
        got = file_read(d_, file_, block_ + 1, kRefillBytes);
        if (got == 0) file_ended_ = true;
    }
    fill_ = static_cast<UWord>(got + 1);
    pos_ = 1;
}

UWord ImageReader::read(UWord count, uint8_t* destination) {
    // The byte that opens a run, with no refill due: the common case.
    if (count == 1 && pos_ + 1 < fill_) {
        *destination = block_[pos_];
        pos_ = static_cast<UWord>(pos_ + 1);
        return 1;
    }
    UWord delivered = 0;
    for (;;) {
        const UWord wanted = static_cast<UWord>(count - delivered);
        if (pos_ + wanted < fill_) {
            std::memcpy(destination + delivered, block_ + pos_, wanted);
            pos_ = static_cast<UWord>(pos_ + wanted);
            return count;
        }
        // This read empties the block: take what is left, then refill, so
        // the look-ahead byte is always in the block.
        const UWord rest = static_cast<UWord>(fill_ - pos_);
        std::memcpy(destination + delivered, block_ + pos_, rest);
        delivered = static_cast<UWord>(delivered + rest);
        pos_ = fill_;
        refill();
        if (delivered == count) return count;
        if (!has_byte()) return delivered;
    }
}

void ImageReader::unread() {
    if (pos_ > 0) --pos_;
}

// ---- Senders ------------------------------------------------------------------

bool image_shape_supported(const ImageShape& shape) {
    return shape.planes >= 1 && shape.pattern_length >= 0 && shape.pattern_length <= kImageScratchBytes &&
           shape.line_bytes >= 1 && shape.line_bytes <= kFileBufferBytes && shape.lines >= 1;
}

void send_image(DataArea& d, ImageReader& reader, const ImageShape& shape, ImageForm form) {
    if (!image_shape_supported(shape)) return;
    const bool expanded = form == ImageForm::expanded;
    const auto send_line = expanded ? send_expanded_line : send_compact_line;
    int32_t sent = 0;
    while (sent < shape.lines) {
        const LineOutcome line = send_line(d, reader, shape, shape.lines - sent);
        sent += line.lines;
        if (line.ended) break;
    }
    (expanded ? send_expanded_clear_lines : send_compact_clear_lines)(d, shape, shape.lines - sent);
}

}  // namespace zok
