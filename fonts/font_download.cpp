// Font download. A downloaded font lives in a save level of its own: the
// download ends the current one and opens a new one, so whatever the printer
// held (patterns, encodings, text settings, the clip) is forgotten and sent
// again. PFA files go to the job as they stand; PFB files segment by segment,
// their binary data as hex.
//
// Fonts kept in global memory (for printers of language level 2 and later)
// need no save level of their own: the prologue switches the printer to
// global memory around the font where it has one, no restore undoes the
// font, and the driver sends it once per job (once per page in the job with
// page comments). Only its re-encoded copy, made in the current save level,
// is sent again after a restore.
#include "fonts/font_download.h"

#include <cstdint>
#include <cstring>

#include "core/dsc_comments.h"
#include "core/emitted_state.h"
#include "core/file_utils.h"
#include "core/reports.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "fonts/font_table.h"
#include "graphics/clipping.h"

namespace zok {

namespace {

constexpr char kNewSaveLevel[] = "cleartomark restore gr gs save mark\n";
constexpr char kBeginFont[] = "%%BeginFont: ";
constexpr char kEndFont[] = "\n%%EndFont\n";
constexpr char kBeginResource[] = "%%BeginResource: font ";
constexpr char kEndResource[] = "\n%%EndResource\n";
constexpr char kGlobalMemory[] = "zokglobal\n";
constexpr char kLocalMemory[] = "zoklocal\n";
constexpr char kHexLineEnd[] = "\n";

// PFB segment types; any type but text and end is sent as binary.
constexpr uint8_t kTextSegment = 1;
constexpr uint8_t kEndSegment = 3;
constexpr int kLengthBytes = 4;
constexpr int kHexBytesPerLine = 80;

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;

// A font file read through the shared file buffer, one block of 1024 bytes
// after another, taken a byte or a run at a time. The first read that returns nothing
// (the end of the file or a read error) ends the file for good.
struct BlockReader {
    DataArea& d;
    Word handle;
    UWord position;
    UWord filled;
    bool ended;
};

// The bytes of the current block not yet taken, the next block read when
// the current one is used up; 0 once the file has ended.
UWord bytes_at_hand(BlockReader& r) {
    if (r.ended) return 0;
    if (r.position == r.filled) {
        r.filled = file_read(r.d, r.handle, r.d.file_buffer, kFileBufferBytes);
        r.position = 0;
        if (r.filled == 0) {
            r.ended = true;
            return 0;
        }
    }
    return static_cast<UWord>(r.filled - r.position);
}

const uint8_t* bytes_taken(BlockReader& r, UWord n) {
    const uint8_t* at = r.d.file_buffer + r.position;
    r.position = static_cast<UWord>(r.position + n);
    return at;
}

bool next_byte(BlockReader& r, uint8_t& out) {
    if (bytes_at_hand(r) == 0) return false;
    out = *bytes_taken(r, 1);
    return true;
}

// The segment length: four bytes, least significant first, unsigned.
bool read_segment_length(BlockReader& r, uint32_t& length) {
    length = 0;
    for (int i = 0; i < kLengthBytes; ++i) {
        uint8_t b = 0;
        if (!next_byte(r, b)) return false;
        length |= static_cast<uint32_t>(b) << (8 * i);
    }
    return true;
}

// The part of the segment's `length` bytes still to come that the block at
// hand holds.
UWord run_length(UWord at_hand, uint32_t length) { return length < at_hand ? static_cast<UWord>(length) : at_hand; }

// Text data unchanged, each CR followed by an LF: the bytes up to and
// including each CR go out as one run. False when the file ended.
bool send_text_segment(BlockReader& r, uint32_t length) {
    while (length > 0) {
        const UWord at_hand = bytes_at_hand(r);
        if (at_hand == 0) return false;
        const UWord n = run_length(at_hand, length);
        const uint8_t* run = r.d.file_buffer + r.position;
        const void* cr = std::memchr(run, kCarriageReturn, n);
        const UWord k = cr == nullptr ? n : static_cast<UWord>(static_cast<const uint8_t*>(cr) - run + 1);
        put_bytes(r.d, bytes_taken(r, k), k);
        if (cr != nullptr) put_char(r.d, kLineFeed);
        length -= k;
    }
    return true;
}

// Binary data as hex, a line break after every 80th byte; the column runs
// on across the segments of the file. Each run ends at the end of a line,
// of the block or of the segment. False when the file ended.
bool send_binary_segment(BlockReader& r, uint32_t length, Word& column) {
    while (length > 0) {
        const UWord at_hand = bytes_at_hand(r);
        if (at_hand == 0) return false;
        const UWord line_rest = static_cast<UWord>(kHexBytesPerLine - column);
        const UWord n = run_length(at_hand, length);
        const UWord k = n < line_rest ? n : line_rest;
        ps_write_hex_bytes(r.d, bytes_taken(r, k), k, 0);
        column = static_cast<Word>(column + k);
        if (column == kHexBytesPerLine) {
            ps_write_text(r.d, kHexLineEnd);
            column = 0;
        }
        length -= k;
    }
    return true;
}

// The resource comment names the font on a line of its own; the plain job's
// font comment runs straight on into the font data.
void send_font_file(DataArea& d, const FontEntry& entry, Word handle) {
    const bool structured = writes_page_comments(d);
    if (structured) {
        ps_write_text(d, kBeginResource);
        write_comment_text(d, font_name(d, entry));
        ps_write_text(d, "\n");
    } else {
        ps_write_text(d, kBeginFont);
        ps_write_text(d, font_name(d, entry));
    }
    if (d.fonts.font_file_kind == kFontFileIsPfb) {
        send_pfb(d, handle);
    } else {
        send_pfa(d, handle);
    }
    ps_write_text(d, structured ? kEndResource : kEndFont);
}

// A font of the save level: the level that held the page so far ends, and
// the font lives in the new one.
void open_font_save_level(DataArea& d) {
    ps_write_text(d, kNewSaveLevel);
    reset_emitted_state(d);
    emit_clip(d);
}

}  // namespace

void send_pfa(DataArea& d, Word handle) {
    for (;;) {
        const UWord n = file_read(d, handle, d.file_buffer, kFileBufferBytes);
        if (n == 0) return;
        put_bytes(d, d.file_buffer, n);
    }
}

void send_pfb(DataArea& d, Word handle) {
    BlockReader reader{d, handle, 0, 0, false};
    Word column = 0;
    for (;;) {
        uint8_t marker = 0;
        uint8_t type = 0;
        if (!next_byte(reader, marker) || !next_byte(reader, type)) return;
        if (type == kEndSegment) return;
        uint32_t length = 0;
        if (!read_segment_length(reader, length)) return;
        const bool more = type == kTextSegment ? send_text_segment(reader, length)
                                               : send_binary_segment(reader, length, column);
        if (!more) return;
    }
}

void download_font(DataArea& d, Word index) {
    FontEntry& entry = d.fonts.font_table[index];
    const bool global = d.config.global_fonts != 0;
    if (!global) open_font_save_level(d);

    // Not found: the entry stays unsent, so the next use tries again; the
    // host hears of it once a job.
    const char* file = font_file(d, entry);
    if (file == nullptr) return;
    if (!locate_font_file(d, file)) {
        if ((entry.flags & kFontMissingReported) == 0) report(d, ReportKind::font_file_missing, file);
        entry.flags = static_cast<UWord>(entry.flags | kFontMissingReported);
        return;
    }

    char path[kPathBytes];
    if (font_directory_path(d, path, found_name(d), "")) {
        const Word handle = file_open(d, path);
        if (handle != 0) {
            if (global) ps_write_text(d, kGlobalMemory);
            send_font_file(d, entry, handle);
            if (global) ps_write_text(d, kLocalMemory);
            file_close(d, handle);
        }
    }
    // Found but not opened counts as sent: no further attempt on this level.
    entry.flags = static_cast<UWord>(entry.flags | kFontSent);
}

}  // namespace zok
