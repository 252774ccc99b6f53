/*
 * Appends words and bytes to one growing buffer that becomes the metafile. Everything goes through
 * the byte and word writers, and each call returns the builder, so the order of calls is the order
 * in the file. Nothing checks that order, which lets a test leave out or misplace a part.
 */
#include "tests/support/metafile_builder.h"

namespace zok::test {

namespace {

constexpr uint16_t kFileMark = 0xFFFF;
constexpr uint16_t kWordsWithFields = 14;

}  // namespace

MetafileBuilder& MetafileBuilder::byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

// Low byte first: 0x1234 is stored as 34 12.
MetafileBuilder& MetafileBuilder::word(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

// Negative values wrap to 16 bits, so -1 is written as 0xFFFF.
MetafileBuilder& MetafileBuilder::words(std::initializer_list<int> values) {
    for (int value : values) word(static_cast<uint16_t>(value));
    return *this;
}

MetafileBuilder& MetafileBuilder::header(const MetafileHeaderWords& fields) {
    const uint16_t all[kWordsWithFields] = {
        kFileMark,
        fields.length,
        fields.version,
        fields.coordinates,
        static_cast<uint16_t>(fields.extents[0]),
        static_cast<uint16_t>(fields.extents[1]),
        static_cast<uint16_t>(fields.extents[2]),
        static_cast<uint16_t>(fields.extents[3]),
        fields.page[0],
        fields.page[1],
        static_cast<uint16_t>(fields.window[0]),
        static_cast<uint16_t>(fields.window[1]),
        static_cast<uint16_t>(fields.window[2]),
        static_cast<uint16_t>(fields.window[3]),
    };
    // At least two words go out, so that a length of 0 or 1 is itself still written. Length 10
    // stops after the page size; length 24 writes the 14 fields and ten zeros.
    for (uint16_t k = 0; k < fields.length || k < 2; ++k) word(k < kWordsWithFields ? all[k] : 0);
    return *this;
}

MetafileBuilder& MetafileBuilder::record(int opcode, int sub, const std::vector<int>& pts,
                                         const std::vector<int>& ints) {
    // A point is two words, so six values count as three points.
    record_head(opcode, sub, static_cast<uint16_t>(pts.size() / 2), static_cast<uint16_t>(ints.size()));
    for (int value : pts) word(static_cast<uint16_t>(value));
    for (int value : ints) word(static_cast<uint16_t>(value));
    return *this;
}

MetafileBuilder& MetafileBuilder::record_head(int opcode, int sub, uint16_t point_count, uint16_t int_count) {
    word(static_cast<uint16_t>(opcode));
    word(point_count);
    word(int_count);
    word(static_cast<uint16_t>(sub));
    return *this;
}

// The same word that opens the header.
MetafileBuilder& MetafileBuilder::end_mark() { return word(kFileMark); }

}  // namespace zok::test
