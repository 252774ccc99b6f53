/*
 * Decodes a metafile held in memory into a header and a list of records, or into one error that
 * names the file and a byte offset. The header is read first, because its length word says where
 * the first record starts. From there the records are walked back to back, each one's counts
 * giving the start of the next, until the end mark. The first check that fails stops the reading,
 * and the caller then gets an empty file with the error.
 */
#include "host/metafile_format.h"

#include <fstream>
#include <utility>

#include "host/call_words.h"

namespace zok::host {

namespace {

constexpr std::size_t kWordBytes = 2;

// Good for one read(): the result is moved out of its members. Each step returns false once fail()
// has stored the error, so a step passes a failure on by returning at once.
class MetafileReader {
public:
    MetafileReader(std::span<const uint8_t> bytes, std::string_view name) : bytes_(bytes), name_(name) {}

    MetafileParse read() {
        if (read_header() && read_records()) return {std::move(file_), std::nullopt};
        return {{}, std::move(error_)};
    }

private:
    // Returns false whatever happens, so that a check can record its error and leave in one
    // statement.
    bool fail(std::size_t offset, std::string what) {
        error_ = MetafileError{std::string(name_), offset, std::move(what)};
        return false;
    }

    // The sizes are unsigned: an offset at or behind the end must give 0 here, not wrap round to a
    // huge count.
    std::size_t bytes_after(std::size_t offset) const { return offset >= bytes_.size() ? 0 : bytes_.size() - offset; }

    // Low byte first: the bytes 0x34 0x12 give 0x1234. Nothing is checked here, so the caller must
    // know that both bytes exist.
    uint16_t word_at(std::size_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }

    // Unchecked as well: read_record() compares the counts with the bytes left before it calls
    // this.
    std::vector<int16_t> words_at(std::size_t offset, std::size_t count) const {
        std::vector<int16_t> words(count);
        for (std::size_t i = 0; i < count; ++i) words[i] = static_cast<int16_t>(word_at(offset + kWordBytes * i));
        return words;
    }

    // Word k of the header; a word that a shorter header lacks is 0.
    uint16_t header_word(std::size_t k) const {
        // Words below header_words lie inside the file, since read_header() has compared that
        // length with the file size before any field is read.
        return k < file_.header.header_words ? word_at(kWordBytes * k) : 0;
    }
    int16_t signed_header_word(std::size_t k) const { return static_cast<int16_t>(header_word(k)); }

    WordRectangle header_rectangle(std::size_t first) const {
        return {signed_header_word(first), signed_header_word(first + 1), signed_header_word(first + 2),
                signed_header_word(first + 3)};
    }

    bool read_header() {
        if (!is_metafile(bytes_)) return fail(0, "not a metafile: the file does not start with the mark 0xFFFF");
        if (bytes_after(kWordBytes) < kWordBytes)
            return fail(kWordBytes, "the file ends inside the header, before its length (word 1)");
        MetafileHeader& header = file_.header;
        // Stored before the fields are read, because header_word() measures every index against
        // it.
        header.header_words = word_at(kWordBytes);
        if (header.header_words < kShortestHeaderWords)
            return fail(kWordBytes, "header length " + std::to_string(header.header_words) + " is below " +
                                        std::to_string(kShortestHeaderWords) + " words");
        // A header that fills the file exactly passes here; read_records() then reports the absent
        // end mark.
        if (kWordBytes * header.header_words > bytes_.size())
            return fail(kWordBytes, "header length " + std::to_string(header.header_words) + " words (" +
                                        std::to_string(kWordBytes * header.header_words) +
                                        " bytes) reaches beyond the end of the file (" +
                                        plural(bytes_.size(), "byte", "bytes") + ")");
        return read_header_fields();
    }

    bool read_header_fields() {
        MetafileHeader& header = file_.header;
        header.version = header_word(2);
        const uint16_t flag = header_word(3);
        // Checked before the cast, so that coordinates holds one of the two known values and later
        // code can treat "not raster" as normalised.
        if (flag != static_cast<uint16_t>(Coordinates::normalised) && flag != static_cast<uint16_t>(Coordinates::raster))
            return fail(3 * kWordBytes, "coordinate flag " + std::to_string(flag) +
                                            " is neither 0 (normalised) nor 2 (raster)");
        header.coordinates = static_cast<Coordinates>(flag);
        header.extents = header_rectangle(4);
        header.page_width = header_word(8);
        header.page_height = header_word(9);
        // A header that stops before word 10 gives a window of four zeros.
        header.window = header_rectangle(10);
        return true;
    }

    // Records follow the header back to back up to the end mark; what lies
    // behind the end mark (padding of a block, an end-of-file byte) is not
    // read.
    bool read_records() {
        std::size_t offset = kWordBytes * file_.header.header_words;
        // Numbers start at 1 and serve both the error texts and the records themselves; the end
        // mark takes none.
        for (int number = 1;; ++number) {
            const std::size_t left = bytes_after(offset);
            if (left == 0) return fail(offset, "the file ends without the end mark 0xFFFF");
            if (left < kWordBytes)
                return fail(offset, "the file ends inside record " + std::to_string(number) + ", in its opcode");
            // The mark counts only where an opcode is due. The same word among a record's points
            // or integers is plain data, because read_record() steps over those whole.
            if (word_at(offset) == kMetafileMark) {
                file_.end_offset = offset;
                return true;
            }
            if (!read_record(offset, number)) return false;
        }
    }

    // Moves offset to the next record on success and leaves it alone on failure. The head holds
    // the opcode, the point count, the integer count and the sub-function, in that order; the
    // points follow, then the integers. With 2 points and 3 integers, 8 + 6 = 14 bytes follow the
    // head.
    bool read_record(std::size_t& offset, int number) {
        const std::size_t head_bytes = kWordBytes * kRecordHeadWords;
        const std::size_t left = bytes_after(offset);
        const std::string record = "record " + std::to_string(number);
        if (left < head_bytes)
            return fail(offset, "the file ends inside " + record + ": its opcode and counts take " +
                                    std::to_string(head_bytes) + " bytes, " + std::to_string(left) + " remain");
        const std::size_t points = word_at(offset + kWordBytes);
        const std::size_t ints = word_at(offset + 2 * kWordBytes);
        const std::size_t after_head = left - head_bytes;
        const std::size_t point_bytes = 2 * kWordBytes * points;
        // Must come before the integer check, which subtracts point_bytes from after_head and
        // would wrap if the points alone were too many.
        if (point_bytes > after_head)
            return fail(offset + kWordBytes, record + " counts " + plural(points, "point", "points") + " (" +
                                                 std::to_string(point_bytes) + " bytes), but only " +
                                                 plural(after_head, "byte follows", "bytes follow") +
                                                 " its opcode and counts");
        const std::size_t int_bytes = kWordBytes * ints;
        if (int_bytes > after_head - point_bytes)
            return fail(offset + 2 * kWordBytes, record + " counts " + plural(ints, "integer word", "integer words") +
                                                     " (" + std::to_string(int_bytes) + " bytes), but only " +
                                                     plural(after_head - point_bytes, "byte follows", "bytes follow") +
                                                     " its points");
        // Added only when the whole record is known to fit, so the reads below stay inside the
        // file.
        MetafileRecord& r = file_.records.emplace_back();
        r.number = number;
        r.offset = offset;
        r.opcode = static_cast<int16_t>(word_at(offset));
        r.sub = static_cast<int16_t>(word_at(offset + 3 * kWordBytes));
        r.pts = words_at(offset + head_bytes, 2 * points);
        r.ints = words_at(offset + head_bytes + point_bytes, ints);
        offset += head_bytes + point_bytes + int_bytes;
        return true;
    }

    std::span<const uint8_t> bytes_;
    std::string_view name_;
    Metafile file_{};
    std::optional<MetafileError> error_{};
};

}  // namespace

// For file a.met and offset 4 the text starts "a.met:@4: error: ".
std::string MetafileError::message() const { return file + ":@" + std::to_string(offset) + ": error: " + what; }

// The size is tested first, so input of fewer than two bytes is simply not a metafile.
bool is_metafile(std::span<const uint8_t> bytes) {
    return bytes.size() >= kWordBytes && bytes[0] == (kMetafileMark & 0xFF) && bytes[1] == (kMetafileMark >> 8);
}

// Reads just the two bytes of the mark. A file that cannot be opened or is shorter gives false,
// with no error told apart.
bool is_metafile_file(std::string_view path) {
    std::ifstream in{std::string(path), std::ios::binary};
    uint8_t start[kWordBytes] = {};
    if (!in.read(reinterpret_cast<char*>(start), kWordBytes)) return false;
    return is_metafile(start);
}

MetafileParse read_metafile(std::span<const uint8_t> bytes, std::string_view file_name) {
    return MetafileReader(bytes, file_name).read();
}

}  // namespace zok::host
