// Escape 30: an existing PostScript or encapsulated PostScript file placed
// into a rectangle of the page. The picture runs in a save level of its own;
// its bounding box is mapped onto the target rectangle, and its text is
// copied in windows of 1024 bytes with the words that would end the job or
// the page blanked out, so that even a job of this driver can be included.
#include "job/file_inclusion.h"

#include <cstring>

#include "core/arithmetic.h"
#include "core/dsc_comments.h"
#include "core/emitted_state.h"
#include "core/file_utils.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "core/reports.h"
#include "graphics/clipping.h"

namespace zok {

namespace {

// The restore-and-save that opens and closes the picture's save level.
constexpr char kSaveLevelBreak[] = "cleartomark restore gr gs save mark\n";
constexpr char kClipPath[] = "np mto lto lto lto clip np\n";
constexpr char kPointUnits[] = "translate 300 72 div dup scale\n";
constexpr char kDeviceUnitsDivisor[] = "300 div ";
constexpr char kPointsDivisor[] = "72 div div ";
constexpr char kPointsDivisorScale[] = "72 div div scale\n";
constexpr char kTranslate[] = "translate\n";
constexpr char kBeginFile[] = "%%BeginFile: ";
constexpr char kLineEnd[] = "\n";
constexpr char kEndFile[] = "\n%%EndFile\n";
// The job with page comments marks the file as a document inside the job, so
// that its own comments (its pages, its trailer and its end) are not taken
// for the job's.
constexpr char kBeginDocument[] = "%%BeginDocument: ";
constexpr char kEndDocument[] = "\n%%EndDocument\n";

// What the first block of the file is recognised by.
constexpr char kOwnJobMark[] = "%%Creator: ZOK";
constexpr char kPostScriptMark[] = "%!PS-Adobe-";
constexpr uint8_t kBinaryHeaderMark[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr int kBinaryHeaderBytes = 12;   // mark, section offset, section length
constexpr int kSectionOffsetAt = 4;
constexpr int kSectionLengthAt = 8;

constexpr char kBoundingBoxKey[] = "%%BoundingBox:";
constexpr char kAtEnd[] = "(atend)";
constexpr int kAtEndReach = 20;   // "(atend)" must begin this close behind the keyword
constexpr char kTrailerKey[] = "%%Trailer";

// A job of this driver calls its initialisation with this token; renamed, it
// no longer starts a second document inside the including one.
constexpr char kInitToken[] = "ZOK_INIDO";
constexpr int kRenamedAt = 6;
constexpr char kRenamedPart[] = "SUB";

// The bytes and words blanked in the included text, in the order processed.
struct NeutralWord {
    const char* text;
    int length;
};
constexpr NeutralWord kNeutralWords[] = {
    {"\x1A", 1}, {"\x04", 1}, {"showpage", 8}, {"copypage", 8}, {"erasepage", 9},
};
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kLargestDelimiter = 0x20;   // blanks and control characters
constexpr uint8_t kSlash = '/';

// Consecutive windows overlap by these bytes, more than the longest pattern.
constexpr int kHeldBytes = 10;

constexpr Word kIncludeRequest = 1;
constexpr int kNameFirstWord = 3;

enum IncludeKind : Word { kNotPostScript = 0, kOwnJob = 1, kPostScript = 2, kBinaryHeader = 3 };

// Everything one escape 30 needs while it runs.
struct IncludeState {
    char name[kPathBytes];
    Word handle;
    Word include_kind;
    int32_t file_size;
    int32_t include_remaining;   // bytes of PostScript text still to be read
    int32_t section_offset;      // binary header files only
    int32_t section_length;
    Word llx, lly, urx, ury;     // the bounding box, points
    int first_read;              // bytes of the first window of the file
    int valid;                   // bytes in the window
    int last_read;               // bytes delivered by the latest read
};

// The target rectangle in device units, corners as passed.
struct Target {
    Word x0, y0, x1, y1;
    Word tw, th;
};

int text_length(const char* s) { return static_cast<int>(std::strlen(s)); }

Word smaller(Word a, Word b) { return a < b ? a : b; }
Word larger(Word a, Word b) { return a > b ? a : b; }


void read_first_window(DataArea& d, IncludeState& s) {
    file_seek(d, s.handle, 0, 0);
    s.valid = s.last_read = file_read(d, s.handle, d.file_buffer, kFileBufferBytes);
}

void measure_and_read_first_window(DataArea& d, IncludeState& s) {
    s.file_size = file_seek(d, s.handle, 0, 2);
    s.include_remaining = s.file_size;
    read_first_window(d, s);
    s.first_read = s.valid;
}

uint32_t little_endian_32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Offset and length of the PostScript section; false when the header is cut
// short or names a section no DOS file position can reach.
bool read_binary_header(const uint8_t* buf, int valid, IncludeState& s) {
    if (valid < kBinaryHeaderBytes) return false;
    const uint32_t offset = little_endian_32(buf + kSectionOffsetAt);
    const uint32_t length = little_endian_32(buf + kSectionLengthAt);
    constexpr uint32_t kLargestPosition = 0x7FFFFFFFu;
    if (offset > kLargestPosition || length > kLargestPosition || offset + length > kLargestPosition) return false;
    s.section_offset = static_cast<int32_t>(offset);
    s.section_length = static_cast<int32_t>(length);
    return true;
}

bool contains(const uint8_t* buf, int valid, const char* pattern) {
    return find_in_buffer(buf, valid, pattern, text_length(pattern)) >= 0;
}

void classify_include(DataArea& d, IncludeState& s) {
    const uint8_t* buf = d.file_buffer;
    if (s.valid >= 4 && std::memcmp(buf, kBinaryHeaderMark, sizeof kBinaryHeaderMark) == 0) {
        s.include_kind = read_binary_header(buf, s.valid, s) ? kBinaryHeader : kNotPostScript;
    } else if (contains(buf, s.valid, kOwnJobMark)) {
        s.include_kind = kOwnJob;
    } else if (contains(buf, s.valid, kPostScriptMark)) {
        s.include_kind = kPostScript;
    } else {
        s.include_kind = kNotPostScript;
    }
}

void read_bounding_box_numbers(const uint8_t* buf, int pos, int end, IncludeState& s) {
    pos = parse_decimal(buf, pos, end, s.llx);
    pos = parse_decimal(buf, pos, end, s.lly);
    pos = parse_decimal(buf, pos, end, s.urx);
    parse_decimal(buf, pos, end, s.ury);
}

bool says_at_end(const uint8_t* buf, int key_end, int valid) {
    const int reach = kAtEndReach + text_length(kAtEnd) - 1;
    const int len = valid - key_end < reach ? valid - key_end : reach;
    return find_in_buffer(buf + key_end, len, kAtEnd, text_length(kAtEnd)) >= 0;
}

// The bounding box from the trailer of the PostScript text, which must be
// 1024 bytes long at least; the first window is read again afterwards.
bool find_trailer_bounding_box(DataArea& d, IncludeState& s) {
    const bool binary = s.include_kind == kBinaryHeader;
    const int32_t length = binary ? s.section_length : s.file_size;
    s.include_remaining = length;
    if (length < kFileBufferBytes) return false;
    const int32_t from = (binary ? s.section_offset : 0) + (length - kFileBufferBytes);
    file_seek(d, s.handle, from, 0);
    uint8_t* buf = d.file_buffer;
    const int got = file_read(d, s.handle, buf, kFileBufferBytes);
    const int trailer_end = find_in_buffer(buf, got, kTrailerKey, text_length(kTrailerKey));
    if (trailer_end < 0) return false;
    const int key = find_in_buffer(buf + trailer_end, got - trailer_end, kBoundingBoxKey, text_length(kBoundingBoxKey));
    if (key < 0) return false;
    read_bounding_box_numbers(buf, trailer_end + key, got, s);
    read_first_window(d, s);
    // A file that no longer gives its first window back is not copied.
    return s.valid == s.first_read;
}

Word picture_width(const IncludeState& s) { return add16(sub16(s.urx, s.llx), 1); }
Word picture_height(const IncludeState& s) { return add16(sub16(s.ury, s.lly), 1); }

bool find_bounding_box(DataArea& d, IncludeState& s) {
    const uint8_t* buf = d.file_buffer;
    const int key_end = find_in_buffer(buf, s.valid, kBoundingBoxKey, text_length(kBoundingBoxKey));
    if (key_end < 0) return false;
    if (says_at_end(buf, key_end, s.valid)) {
        if (!find_trailer_bounding_box(d, s)) return false;
    } else {
        read_bounding_box_numbers(buf, key_end, s.valid, s);
    }
    // A box without width or height cannot be scaled onto the target.
    return picture_width(s) > 0 && picture_height(s) > 0;
}

Target target_from_points(const DataArea& d) {
    const Word* p = d.arrays.pts_in;
    Target t{p[0], p[1], p[2], p[3], 0, 0};
    t.tw = sub16(add16(t.x1, 1), t.x0);
    t.th = sub16(add16(t.y1, 1), t.y0);
    return t;
}

// part * target / whole rounded to nearest, halves up, for positive words;
// 32-bit, so any target size on the page works.
Word proportional_length(Word part, Word target, Word whole) {
    const uint32_t product = uint32_t{static_cast<UWord>(part)} * uint32_t{static_cast<UWord>(target)};
    const uint32_t w = static_cast<UWord>(whole);
    return static_cast<Word>((2u * product + w) / (2u * w));
}

// Shrinks the rectangle's width or height so the picture keeps its
// proportions, centred in the rectangle. A target given with its corners
// reversed has no positive size to fit into and is mapped as given.
void keep_proportions(Target& t, Word bw, Word bh) {
    if (t.tw <= 0 || t.th <= 0) return;
    const int32_t height_by_width = int32_t{t.th} * int32_t{bw};
    const int32_t width_by_height = int32_t{t.tw} * int32_t{bh};
    if (width_by_height < height_by_width) {
        const Word h = proportional_length(bh, t.tw, bw);
        t.y0 = add16(t.y0, div16(sub16(t.th, h), 2));
        t.y1 = sub16(add16(t.y0, h), 1);
        t.th = h;
    } else if (height_by_width < width_by_height) {
        const Word w = proportional_length(bw, t.th, bh);
        t.x0 = add16(t.x0, div16(sub16(t.tw, w), 2));
        t.x1 = sub16(add16(t.x0, w), 1);
        t.tw = w;
    }
}

// The picture is clipped to its target, and to the clip rectangle while
// clipping is on.
void send_target_clip(DataArea& d, const Target& t) {
    Word xmin = smaller(t.x0, t.x1);
    Word xmax = larger(t.x0, t.x1);
    Word ymin = smaller(t.y0, t.y1);
    Word ymax = larger(t.y0, t.y1);
    if (d.clip.clip_on != 0) {
        const Word* r = d.clip.clip_rect;   // x0, x1, y0, y1
        xmin = larger(xmin, smaller(r[0], r[1]));
        xmax = smaller(xmax, larger(r[0], r[1]));
        ymin = larger(ymin, smaller(r[2], r[3]));
        ymax = smaller(ymax, larger(r[2], r[3]));
    }
    ps_write_point(d, xmin, ymin);
    ps_write_point(d, xmin, ymax);
    ps_write_point(d, xmax, ymax);
    ps_write_point(d, xmax, ymin);
    ps_write_text(d, kClipPath);
}

// Origin at the target's lower-left corner, units of points, the bounding
// box scaled onto the target and its lower-left corner moved to the origin.
void send_picture_mapping(DataArea& d, const Target& t, const IncludeState& s) {
    ps_write_point(d, t.x0, t.y1);
    ps_write_text(d, kPointUnits);
    ps_write_int(d, t.tw);
    ps_write_text(d, kDeviceUnitsDivisor);
    ps_write_int(d, picture_width(s));
    ps_write_text(d, kPointsDivisor);
    ps_write_int(d, t.th);
    ps_write_text(d, kDeviceUnitsDivisor);
    ps_write_int(d, picture_height(s));
    ps_write_text(d, kPointsDivisorScale);
    ps_write_int(d, sub16(0, s.llx));
    ps_write_int(d, sub16(0, s.lly));
    ps_write_text(d, kTranslate);
}

// A whole word has a blank or control character on both sides. At the start
// of the text and at its end, the missing neighbour counts as one; at the end
// of a window that has a successor it is unknown, so the occurrence is left
// to the next window, which holds it among its first 10 bytes.
bool is_whole_word(const uint8_t* buf, int pos, int length, int valid, bool text_ends) {
    if (pos > 0 && buf[pos - 1] > kLargestDelimiter) return false;
    const int after = pos + length;
    if (after < valid) return buf[after] <= kLargestDelimiter;
    return text_ends;
}

void blank_neutral_words(uint8_t* buf, int start, int valid, bool text_ends) {
    for (const NeutralWord& word : kNeutralWords) {
        int from = start;
        for (;;) {
            const int end = find_in_buffer(buf + from, valid - from, word.text, word.length);
            if (end < 0) break;
            const int pos = from + end - word.length;
            if (word.length != 1 && !is_whole_word(buf, pos, word.length, valid, text_ends)) break;
            std::memset(buf + pos, kBlank, static_cast<size_t>(word.length));
            from = pos + word.length;
        }
    }
}

void rename_init_token(uint8_t* buf, int start, int valid) {
    const int length = text_length(kInitToken);
    const int end = find_in_buffer(buf + start, valid - start, kInitToken, length);
    if (end < 0) return;
    const int pos = start + end - length;
    if (pos > 0 && buf[pos - 1] == kSlash) return;
    std::memcpy(buf + pos + kRenamedAt, kRenamedPart, static_cast<size_t>(text_length(kRenamedPart)));
}

// The window's bytes go out as they stand now, blanked words included, in
// one run.
void send_window_bytes(DataArea& d, int count) { put_bytes(d, d.file_buffer, count); }

// Counts the latest read off the text still to come; true when the window
// holds the end of the text, its bytes past that end dropped from it. A read
// that delivered nothing means the file ended early: the window's bytes are
// the end of the text then.
bool take_latest_read(IncludeState& s) {
    if (s.last_read == 0) return true;
    const bool text_ends = s.include_remaining <= s.last_read;
    if (text_ends) {
        const int32_t beyond = s.last_read - s.include_remaining;
        s.valid -= beyond < s.last_read ? static_cast<int>(beyond) : s.last_read;
    }
    s.include_remaining -= s.last_read;
    return text_ends;
}

// Sends all but the last 10 bytes of the window, moves those to its front
// and reads more behind them.
void advance_window(DataArea& d, IncludeState& s) {
    const int held = s.valid < kHeldBytes ? s.valid : kHeldBytes;
    send_window_bytes(d, s.valid - held);
    std::memmove(d.file_buffer, d.file_buffer + (s.valid - held), static_cast<size_t>(held));
    s.last_read = file_read(d, s.handle, d.file_buffer + held, static_cast<UWord>(kFileBufferBytes - held));
    s.valid = held + s.last_read;
}

void copy_include_text(DataArea& d, IncludeState& s) {
    if (s.include_kind == kBinaryHeader) {
        s.include_remaining = s.section_length;
        file_seek(d, s.handle, s.section_offset, 0);
        s.valid = s.last_read = file_read(d, s.handle, d.file_buffer, kFileBufferBytes);
    }
    // The first window is examined from its first byte; every later one from
    // its second, its first having been examined in the window before.
    int start = 0;
    for (;;) {
        const bool text_ends = take_latest_read(s);
        blank_neutral_words(d.file_buffer, start, s.valid, text_ends);
        rename_init_token(d.file_buffer, start, s.valid);
        if (text_ends) {
            send_window_bytes(d, s.valid);
            return;
        }
        advance_window(d, s);
        start = 1;
    }
}

void send_begin_file(DataArea& d, const IncludeState& s) {
    if (writes_page_comments(d)) {
        ps_write_text(d, kBeginDocument);
        write_comment_text(d, s.name);
    } else {
        ps_write_text(d, kBeginFile);
        ps_write_text(d, s.name);
    }
    ps_write_text(d, kLineEnd);
}

void send_end_file(DataArea& d) { ps_write_text(d, writes_page_comments(d) ? kEndDocument : kEndFile); }

// The restore ends the picture's save level and with it everything the page
// had sent on the level before, the clip path included.
void end_picture_save_level(DataArea& d) {
    ps_write_text(d, kSaveLevelBreak);
    reset_emitted_state(d);
    emit_clip(d);   // sends nothing while clipping is off
}

void send_picture(DataArea& d, IncludeState& s) {
    ps_write_text(d, kSaveLevelBreak);
    // The picture is content of the page: the page end must show it.
    d.page.page_marked = 1;
    Target t = target_from_points(d);
    if (d.arrays.int_in[1] != 0) keep_proportions(t, picture_width(s), picture_height(s));
    send_target_clip(d, t);
    send_picture_mapping(d, t, s);
    send_begin_file(d, s);
    copy_include_text(d, s);
    send_end_file(d);
}

}  // namespace

void include_file(DataArea& d) {
    if (d.arrays.int_in[0] != kIncludeRequest) return;
    IncludeState s{};
    if (!collect_file_name(d, kNameFirstWord, s.name)) return;
    s.handle = file_open(d, s.name);
    if (s.handle == 0) return report(d, ReportKind::include_not_opened, s.name);
    measure_and_read_first_window(d, s);
    classify_include(d, s);
    const bool included = s.include_kind != kNotPostScript && find_bounding_box(d, s);
    if (included) send_picture(d, s);
    file_close(d, s.handle);
    if (included) end_picture_save_level(d);
}

}  // namespace zok
