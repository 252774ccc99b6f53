// Metafile fixtures made by hand, byte by byte: every test file is spelled out
// here as the words and bytes it holds, so that a fixture can also be cut
// short, given a wrong count or left without its end mark. The builder knows
// the layout only as far as it writes it; it does not use the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "driver/operations.h"

namespace zok::test {

// The fields of a header, as words 0 to 13 hold them.
struct MetafileHeaderWords {
    uint16_t length = 24;             // word 1, in words
    uint16_t version = 1;             // word 2
    uint16_t coordinates = 2;         // word 3: 0 normalised, 2 raster
    int16_t extents[4] = {0, 0, 0, 0};   // words 4..7: smallest x, y, largest x, y
    uint16_t page[2] = {0, 0};        // words 8, 9: tenths of a millimetre
    int16_t window[4] = {0, 0, 0, 0};    // words 10..13: lower-left x, y, upper-right x, y
};

// The opcode and sub-function a record carries: from the row of its
// operation, or given as numbers for what the table does not hold.
struct RecordedOperation {
    int opcode = 0, sub = 0;
    constexpr RecordedOperation(int opcode_number, int sub_function) : opcode(opcode_number), sub(sub_function) {}
    constexpr RecordedOperation(Op op) : opcode(number(op)) {}
    constexpr RecordedOperation(Escape escape) : opcode(number(Op::escape)), sub(number(escape)) {}
    constexpr RecordedOperation(Primitive primitive) : opcode(number(Op::gdp)), sub(number(primitive)) {}
};

class MetafileBuilder {
public:
    MetafileBuilder& byte(uint8_t value);
    // One word, low byte first.
    MetafileBuilder& word(uint16_t value);
    MetafileBuilder& words(std::initializer_list<int> values);

    // The file mark and `fields.length` header words: the fields as far as
    // the length reaches, zeros for the words behind word 13.
    MetafileBuilder& header(const MetafileHeaderWords& fields);
    // Opcode, point count, integer count, sub-function, the points, the
    // integer words; the counts are those of the vectors.
    MetafileBuilder& record(int opcode, int sub, const std::vector<int>& pts, const std::vector<int>& ints);
    MetafileBuilder& record(RecordedOperation op, const std::vector<int>& pts, const std::vector<int>& ints) {
        return record(op.opcode, op.sub, pts, ints);
    }
    // A record head whose counts are given, not derived: the data follows
    // with words() if at all.
    MetafileBuilder& record_head(int opcode, int sub, uint16_t point_count, uint16_t int_count);
    MetafileBuilder& end_mark();

    // The byte offset of what comes next.
    std::size_t offset() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace zok::test
