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

#include "core/dsc_comments.h"
#include "core/emitted_state.h"
#include "core/file_utils.h"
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

// A font file read a byte at a time through the shared file buffer, one
// block of 1024 bytes after another. The first read that returns nothing
// (the end of the file or a read error) ends the file for good.
struct BlockReader {
    DataArea& d;
    Word handle;
    UWord position;
    UWord filled;
    bool ended;
};

bool next_byte(BlockReader& r, uint8_t& out) {
    if (r.ended) return false;
    if (r.position == r.filled) {
        r.filled = file_read(r.d, r.handle, r.d.file_buffer, kFileBufferBytes);
        r.position = 0;
        if (r.filled == 0) {
            r.ended = true;
            return false;
        }
    }
    out = r.d.file_buffer[r.position++];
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

// Text data unchanged, each CR followed by an LF. False when the file ended.
bool send_text_segment(BlockReader& r, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = 0;
        if (!next_byte(r, b)) return false;
        put_char(r.d, b);
        if (b == kCarriageReturn) put_char(r.d, kLineFeed);
    }
    return true;
}

// Binary data as hex, a line break after every 80th byte; the column runs
// on across the segments of the file. False when the file ended.
bool send_binary_segment(BlockReader& r, uint32_t length, Word& column) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = 0;
        if (!next_byte(r, b)) return false;
        ps_write_hex_byte(r.d, b);
        if (++column == kHexBytesPerLine) {
            ps_write_text(r.d, kHexLineEnd);
            column = 0;
        }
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
        for (UWord i = 0; i < n; ++i) put_char(d, d.file_buffer[i]);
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

    // Not found: the entry stays unsent, so the next use tries again.
    const char* file = font_file(d, entry);
    if (file == nullptr || !locate_font_file(d, file)) return;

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
