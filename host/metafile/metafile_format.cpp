/*
 * Reads metafiles either from memory or through a buffered file, and checks each count against the
 * bytes left before using it. A byte source supplies raw bytes by offset; the record reader turns
 * them into host-order words and keeps the position, record number and first fault. read_header
 * must succeed before next, because it sets the position of the first record; next then advances
 * one record per call until the end mark or a fault. read_metafile runs this sequence over a
 * memory buffer and collects the records.
 */
#include "host/metafile/metafile_format.h"

#include "host/report/reporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "host/script/call_words.h"
#include "posix/io.h"

namespace zok::host {

namespace {

constexpr std::size_t kWordBytes = 2;
constexpr std::size_t kRecordHeadBytes = kWordBytes * kRecordHeadWords;

// The first byte is the low one: 0x34 0x12 gives 0x1234. Working byte by byte makes the result
// independent of the host's byte order and of alignment.
uint16_t little_endian_word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Words copied as the file stores them, low byte first, turned into the
// host's order where that differs.
void to_host_order(std::vector<int16_t>& words) {
    if constexpr (std::endian::native == std::endian::big) {
        for (int16_t& w : words) {
            const auto u = static_cast<uint16_t>(w);
            w = static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
        }
    }
}

}  // namespace

// ---- Bytes ------------------------------------------------------------------

bool MetafileMemory::read_at(uint64_t offset, void* to, std::size_t count) {
    // An empty vector may hand over a null pointer, which memcpy must not receive even for zero
    // bytes. Records without points or integers come through here.
    if (count == 0) return true;
    std::memcpy(to, bytes_.data() + offset, count);
    return true;
}

std::unique_ptr<MetafileFile> MetafileFile::open(std::string_view path, std::string* why, std::size_t block_bytes) {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The cause is taken before close, which may overwrite errno. Opening a directory
        // read-only can succeed and leaves no errno, so EISDIR is supplied by hand. If fstat
        // failed, st is still zeroed and does not look like a directory, so errno is used.
        const int cause = fd < 0 || !S_ISDIR(st.st_mode) ? errno : EISDIR;
        if (fd >= 0) ::close(fd);
        if (why) *why = std::strerror(cause);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. From here the object owns the
    // descriptor, and the size stays as measured now even if the file grows.
    return std::unique_ptr<MetafileFile>(new MetafileFile(fd, static_cast<uint64_t>(st.st_size), block_bytes));
}

std::unique_ptr<MetafileFile> MetafileFile::from_descriptor(int fd, std::string* why, std::size_t block_bytes) {
    // The object closes its own duplicate in the destructor, so the caller's fd stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (own < 0 || ::fstat(own, &st) != 0) {
        // The text is made before close can change errno.
        if (why) *why = std::strerror(errno);
        if (own >= 0) ::close(own);
        return nullptr;
    }
    return std::unique_ptr<MetafileFile>(new MetafileFile(own, static_cast<uint64_t>(st.st_size), block_bytes));
}

// A block holds at least one byte: with an empty one load_block would fetch nothing and the loop
// in read_at would never advance.
MetafileFile::MetafileFile(int fd, uint64_t size, std::size_t block_bytes)
    : fd_(fd), size_(size), block_(std::max<std::size_t>(block_bytes, 1)) {}

MetafileFile::~MetafileFile() { ::close(fd_); }

// Fills the block with the bytes from offset on, as many as fit or as the file still has. The
// offset must lie below size_, or the subtraction leaves nothing to load or wraps around.
bool MetafileFile::load_block(uint64_t offset) {
    block_offset_ = offset;
    block_fill_ = 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(block_.size(), size_ - offset));
    // One read may deliver fewer bytes than asked for, so reading goes on behind what has arrived.
    // Since wanted stays within the measured size, a result of 0 means that the file has shrunk.
    while (block_fill_ < wanted) {
        const ssize_t got = posix::read_some_at(fd_, block_.data() + block_fill_, wanted - block_fill_,
                                                static_cast<off_t>(offset + block_fill_));
        if (got <= 0) {
            error_ = got < 0 ? std::strerror(errno) : "the file became shorter while it was read";
            return false;
        }
        block_fill_ += static_cast<std::size_t>(got);
    }
    return true;
}

bool MetafileFile::read_at(uint64_t offset, void* to, std::size_t count) {
    auto* out = static_cast<uint8_t*>(to);
    while (count > 0) {
        // At first block_fill_ is 0, so the first read always loads. The new block starts at the
        // wanted offset itself, not at a multiple of the block size.
        if (offset < block_offset_ || offset >= block_offset_ + block_fill_) {
            if (!load_block(offset)) return false;
        }
        const std::size_t in_block = static_cast<std::size_t>(offset - block_offset_);
        // A request may span blocks. With 16-byte blocks and bytes 0 to 15 loaded, 10 bytes at
        // offset 12 take 4 from this block, then 6 from a block loaded at 16.
        const std::size_t part = std::min(count, block_fill_ - in_block);
        std::memcpy(out, block_.data() + in_block, part);
        out += part;
        offset += part;
        count -= part;
    }
    return true;
}

// ---- Records ------------------------------------------------------------------

MetafileRecordReader::MetafileRecordReader(MetafileBytes& bytes, std::string_view file_name)
    : bytes_(bytes), name_(file_name) {}

// Always returns false, so that a check can record its fault and leave in one statement.
bool MetafileRecordReader::fail(std::size_t offset, std::string what) {
    error_ = MetafileError{name_, offset, std::move(what)};
    return false;
}

bool MetafileRecordReader::read(std::size_t offset, void* to, std::size_t count) {
    if (bytes_.read_at(offset, to, count)) return true;
    return fail(offset, "cannot read: " + bytes_.error());
}

bool MetafileRecordReader::word_at(std::size_t offset, uint16_t& word) {
    uint8_t two[kWordBytes];
    if (!read(offset, two, kWordBytes)) return false;
    word = little_endian_word(two);
    return true;
}

bool MetafileRecordReader::words_at(std::size_t offset, std::size_t count, std::vector<int16_t>& words) {
    // Resizing keeps the vector's capacity, so a record passed in again seldom needs new storage.
    words.resize(count);
    if (!read(offset, words.data(), count * kWordBytes)) return false;
    to_host_order(words);
    return true;
}

bool MetafileRecordReader::read_header() {
    const uint64_t size = bytes_.size();
    uint8_t mark[kWordBytes] = {};
    if (size < kWordBytes || !read(0, mark, kWordBytes) || little_endian_word(mark) != kMetafileMark) {
        // A failed read has already set its own error, which must not be replaced by the message
        // about the mark.
        if (error_) return false;
        return fail(0, "not a metafile: the file does not start with the mark 0xFFFF");
    }
    if (size < 2 * kWordBytes) return fail(kWordBytes, "the file ends inside the header, before its length (word 1)");
    if (!word_at(kWordBytes, header_.header_words)) return false;
    if (header_.header_words < kShortestHeaderWords)
        return fail(kWordBytes, "header length " + std::to_string(header_.header_words) + " is below " +
                                    std::to_string(kShortestHeaderWords) + " words");
    // kWordBytes is a size_t, so the product is not cut to 16 bits: 65535 words give 131070 bytes.
    if (kWordBytes * header_.header_words > size)
        return fail(kWordBytes, "header length " + std::to_string(header_.header_words) + " words (" +
                                    std::to_string(kWordBytes * header_.header_words) +
                                    " bytes) reaches beyond the end of the file (" + plural(size, "byte", "bytes") +
                                    ")");
    // Word k of the header; a word that a shorter header lacks is 0.
    std::vector<uint16_t> words(kMeaningfulHeaderWords, 0);
    const std::size_t present = std::min<std::size_t>(header_.header_words, kMeaningfulHeaderWords);
    for (std::size_t k = 0; k < present; ++k)
        if (!word_at(kWordBytes * k, words[k])) return false;
    // Records start behind the declared length, not behind the words read: a header of 24 words
    // has 14 of them read and puts the first record at byte 48.
    offset_ = kWordBytes * header_.header_words;
    return read_header_fields(words);
}

// Expects all 14 words, with zeros for those a short header lacks. A header of 4 words therefore
// ends up with unset extents, page size and window.
bool MetafileRecordReader::read_header_fields(const std::vector<uint16_t>& words) {
    auto signed_word = [&](std::size_t k) { return static_cast<int16_t>(words[k]); };
    auto rectangle = [&](std::size_t first) {
        return WordRectangle{signed_word(first), signed_word(first + 1), signed_word(first + 2), signed_word(first + 3)};
    };
    header_.version = words[2];
    const uint16_t flag = words[3];
    // Checked before the cast, so header_ never holds a Coordinates value outside the enumeration.
    if (flag != static_cast<uint16_t>(Coordinates::normalised) && flag != static_cast<uint16_t>(Coordinates::raster))
        return fail(3 * kWordBytes, "coordinate flag " + std::to_string(flag) +
                                        " is neither 0 (normalised) nor 2 (raster)");
    header_.coordinates = static_cast<Coordinates>(flag);
    header_.extents = rectangle(4);
    header_.page_width = words[8];
    header_.page_height = words[9];
    header_.window = rectangle(10);
    return true;
}

// Relies on the header length from an earlier read_header; the header is not read again.
void MetafileRecordReader::rewind() {
    offset_ = kWordBytes * header_.header_words;
    number_ = 1;
    error_.reset();
}

// Records follow the header back to back up to the end mark; what lies
// behind the end mark (padding of a block, an end-of-file byte) is not read.
MetafileRecordReader::Step MetafileRecordReader::next(MetafileRecord& r) {
    const uint64_t size = bytes_.size();
    const std::size_t offset = offset_;
    const std::size_t left = offset >= size ? 0 : static_cast<std::size_t>(size - offset);
    const int number = number_;
    // The comma operator records the fault, drops the false from fail and returns Step::fault.
    if (left == 0) return fail(offset, "the file ends without the end mark 0xFFFF"), Step::fault;
    if (left < kWordBytes)
        return fail(offset, "the file ends inside record " + std::to_string(number) + ", in its opcode"), Step::fault;
    uint16_t opcode = 0;
    if (!word_at(offset, opcode)) return Step::fault;
    // Tested before the full head is required, because the end mark is a lone word and may be the
    // last two bytes of the file. The position stays on it, so another call reports the end again.
    if (opcode == kMetafileMark) {
        end_offset_ = offset;
        return Step::end;
    }
    // Named in the messages only: a record that reads well costs no text.
    auto record_name = [number] { return "record " + std::to_string(number); };
    if (left < kRecordHeadBytes)
        return fail(offset, "the file ends inside " + record_name() + ": its opcode and counts take " +
                                std::to_string(kRecordHeadBytes) + " bytes, " + std::to_string(left) + " remain"),
               Step::fault;
    uint8_t head[kRecordHeadBytes];
    if (!read(offset, head, kRecordHeadBytes)) return Step::fault;
    const std::size_t points = little_endian_word(head + kWordBytes);
    const std::size_t ints = little_endian_word(head + 2 * kWordBytes);
    const std::size_t after_head = left - kRecordHeadBytes;
    // At most 65535 points, or 262140 bytes, so the product cannot overflow.
    const std::size_t point_bytes = 2 * kWordBytes * points;
    if (point_bytes > after_head)
        return fail(offset + kWordBytes, record_name() + " counts " + plural(points, "point", "points") + " (" +
                                             std::to_string(point_bytes) + " bytes), but only " +
                                             plural(after_head, "byte follows", "bytes follow") +
                                             " its opcode and counts"),
               Step::fault;
    const std::size_t int_bytes = kWordBytes * ints;
    // The check above guarantees point_bytes is no larger than after_head, so this unsigned
    // subtraction cannot wrap.
    if (int_bytes > after_head - point_bytes)
        return fail(offset + 2 * kWordBytes, record_name() + " counts " + plural(ints, "integer word", "integer words") +
                                                 " (" + std::to_string(int_bytes) + " bytes), but only " +
                                                 plural(after_head - point_bytes, "byte follows", "bytes follow") +
                                                 " its points"),
               Step::fault;
    r.number = number;
    r.offset = offset;
    r.opcode = static_cast<int16_t>(little_endian_word(head));
    r.sub = static_cast<int16_t>(little_endian_word(head + 3 * kWordBytes));
    // Both counts have been checked against the file size, so the reads keep the byte source's
    // precondition. If one fails, r is left partly filled.
    if (!words_at(offset + kRecordHeadBytes, 2 * points, r.pts)) return Step::fault;
    if (!words_at(offset + kRecordHeadBytes + point_bytes, ints, r.ints)) return Step::fault;
    // Position and number move only once the whole record is read. A record at byte 48 with 2
    // points and 1 integer takes 8 + 8 + 2 bytes, so the next starts at 66.
    offset_ = offset + kRecordHeadBytes + point_bytes + int_bytes;
    ++number_;
    return Step::record;
}

// ---- The whole file ---------------------------------------------------------

Diagnostic MetafileError::diagnostic() const {
    return {Severity::error, Place::offset(file, static_cast<int>(offset)), what};
}

std::string MetafileError::message() const { return terminal_line(diagnostic()); }

bool is_metafile(std::span<const uint8_t> bytes) {
    return bytes.size() >= kWordBytes && bytes[0] == (kMetafileMark & 0xFF) && bytes[1] == (kMetafileMark >> 8);
}

bool is_metafile_file(std::string_view path) {
    std::ifstream in{std::string(path), std::ios::binary};
    uint8_t start[kWordBytes] = {};
    // A file shorter than two bytes fails here as well, and so counts as no metafile.
    if (!in.read(reinterpret_cast<char*>(start), kWordBytes)) return false;
    return is_metafile(start);
}

MetafileParse read_metafile(std::span<const uint8_t> bytes, std::string_view file_name) {
    MetafileMemory memory(bytes);
    MetafileRecordReader reader(memory, file_name);
    MetafileParse parse;
    if (!reader.read_header()) return {{}, reader.error()};
    parse.metafile.header = reader.header();
    while (true) {
        // A fresh record each time, since push_back moves its storage into the list.
        MetafileRecord record;
        const MetafileRecordReader::Step step = reader.next(record);
        // Records gathered before the fault are dropped, so a caller never receives part of a
        // drawing.
        if (step == MetafileRecordReader::Step::fault) return {{}, reader.error()};
        if (step == MetafileRecordReader::Step::end) break;
        parse.metafile.records.push_back(std::move(record));
    }
    parse.metafile.end_offset = reader.end_offset();
    return parse;
}

}  // namespace zok::host
