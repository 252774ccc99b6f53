// Escape 30: an existing PostScript or encapsulated PostScript file placed
// into a rectangle of the page. The picture runs in a save level of its own;
// its bounding box is mapped onto the target rectangle, and its text is
// copied in windows of 1024 bytes with the words that would end the job or
// the page blanked out, so that even a job of this driver can be included.
// A picture that is left out, or whose end-of-job bytes are blanked, is kept
// on record with its name and the reason, for the host to tell its user.
// On request (epsdata(BINARY)) a picture's bytes are copied unchanged and
// PostScript around it takes the place of the blanking.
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
// Where a file has no "%%BoundingBox:" at all, the fractional box of its
// header comments, rounded outward, places it.
constexpr char kHiResBoxKey[] = "%%HiResBoundingBox:";
constexpr char kEndCommentsKey[] = "%%EndComments";
// A box between one of these and the trailer may belong to a document
// inside the picture.
constexpr char kBeginKey[] = "%%Begin";
constexpr char kEndKey[] = "%%End";
constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kCarriageReturn = '\r';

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

// Around a picture copied byte for byte: its page operators do nothing, and
// the end-of-file and end-of-job bytes, read as names, do nothing either;
// the dictionaries it leaves open are closed again. All of it inside the
// picture's save level.
constexpr char kBinaryGuardBegin[] =
    "countdictstack 8 dict begin /showpage{}def /copypage{}def /erasepage{}def\n"
    "(\\032)cvn{}def (\\004)cvn{}def mark\n";
constexpr char kBinaryGuardEnd[] = "cleartomark countdictstack exch sub dup 0 gt{{end}repeat}{pop}ifelse\n";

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
    bool copied_unchanged;       // the picture's bytes go out as they are
    int32_t window_start;        // position of the window's first byte in the text
    int32_t last_end_byte_at;    // the last 0x04 or 0x1A blanked, -1: none
    int32_t last_mark_at;        // the last byte above a blank, -1: none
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

// The first occurrence of the pattern at or after from, as the position of
// its first byte, or -1.
int find_from(const uint8_t* buf, int from, int valid, const char* pattern) {
    const int length = text_length(pattern);
    const int end = find_in_buffer(buf + from, valid - from, pattern, length);
    return end < 0 ? -1 : from + end - length;
}

bool begins_line(const uint8_t* buf, int pos) {
    return pos > 0 && (buf[pos - 1] == kLineFeed || buf[pos - 1] == kCarriageReturn);
}

// Some producers write the "(atend)" box at the end of the last page, just
// before "%%Trailer" instead of after it. Such a box counts when it is the
// last one before the trailer, starts a line, is not "(atend)" itself, and no
// document inside the picture begins or ends between it and the trailer.
bool read_box_before_trailer(const uint8_t* buf, int trailer_at, IncludeState& s) {
    int box = -1;
    for (int at = find_from(buf, 0, trailer_at, kBoundingBoxKey); at >= 0;
         at = find_from(buf, at + 1, trailer_at, kBoundingBoxKey)) {
        box = at;
    }
    if (box < 0 || !begins_line(buf, box)) return false;
    const int key_end = box + text_length(kBoundingBoxKey);
    if (says_at_end(buf, key_end, trailer_at)) return false;
    if (find_from(buf, key_end, trailer_at, kBeginKey) >= 0 || find_from(buf, key_end, trailer_at, kEndKey) >= 0)
        return false;
    read_bounding_box_numbers(buf, key_end, trailer_at, s);
    return true;
}

// The bounding box from the trailer of the PostScript text, which must be
// 1024 bytes long at least; the first window is read again afterwards.
PictureProblem find_trailer_bounding_box(DataArea& d, IncludeState& s) {
    const bool binary = s.include_kind == kBinaryHeader;
    const int32_t length = binary ? s.section_length : s.file_size;
    s.include_remaining = length;
    if (length < kFileBufferBytes) return PictureProblem::trailer_too_short;
    const int32_t from = (binary ? s.section_offset : 0) + (length - kFileBufferBytes);
    file_seek(d, s.handle, from, 0);
    uint8_t* buf = d.file_buffer;
    const int got = file_read(d, s.handle, buf, kFileBufferBytes);
    const int trailer_end = find_in_buffer(buf, got, kTrailerKey, text_length(kTrailerKey));
    if (trailer_end < 0) return PictureProblem::trailer_box_missing;
    const int key = find_in_buffer(buf + trailer_end, got - trailer_end, kBoundingBoxKey, text_length(kBoundingBoxKey));
    if (key >= 0) {
        read_bounding_box_numbers(buf, trailer_end + key, got, s);
    } else if (!read_box_before_trailer(buf, trailer_end - text_length(kTrailerKey), s)) {
        return PictureProblem::trailer_box_missing;
    }
    read_first_window(d, s);
    // A file that no longer gives its first window back is not copied.
    return s.valid == s.first_read ? PictureProblem::none : PictureProblem::not_opened;
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A decimal number with an optional sign and fraction, rounded down or
// (upward) up to a whole number of points; -1 when there is no
// number at pos. Numbers beyond 16 bits are held at the largest word.
int parse_rounded_outward(const uint8_t* buf, int pos, int end, bool upward, Word& out) {
    while (pos < end && buf[pos] >= 1 && buf[pos] <= kLargestDelimiter) ++pos;
    const bool negative = pos < end && buf[pos] == '-';
    if (negative) ++pos;
    constexpr int32_t kLargest = 32767;
    int32_t whole = 0;
    bool digits = false;
    for (; pos < end && is_digit(buf[pos]); ++pos, digits = true)
        whole = whole * 10 + (buf[pos] - '0') > kLargest ? kLargest : whole * 10 + (buf[pos] - '0');
    bool fraction = false;
    if (pos < end && buf[pos] == '.') {
        for (++pos; pos < end && is_digit(buf[pos]); ++pos, digits = true) fraction = fraction || buf[pos] != '0';
    }
    if (!digits) return -1;
    // Away from the box's inside: lower corners down, upper corners up.
    if (fraction && upward != negative && whole < kLargest) ++whole;
    out = static_cast<Word>(negative ? -whole : whole);
    return pos;
}

// The fractional box of the header comments: before "%%EndComments" when
// the file has one, and before any document inside the picture begins.
bool read_hires_bounding_box(const uint8_t* buf, int valid, IncludeState& s) {
    const int key = find_from(buf, 0, valid, kHiResBoxKey);
    if (key < 0) return false;
    const int comments_end = find_from(buf, 0, valid, kEndCommentsKey);
    const int inner = find_from(buf, 0, valid, kBeginKey);
    if ((comments_end >= 0 && comments_end < key) || (inner >= 0 && inner < key)) return false;
    int pos = key + text_length(kHiResBoxKey);
    // The four numbers stand on the comment's own line.
    int line_end = pos;
    while (line_end < valid && buf[line_end] != kLineFeed && buf[line_end] != kCarriageReturn) ++line_end;
    Word* const corners[4] = {&s.llx, &s.lly, &s.urx, &s.ury};
    for (int i = 0; i < 4 && pos >= 0; ++i) pos = parse_rounded_outward(buf, pos, line_end, i >= 2, *corners[i]);
    return pos >= 0;
}

Word picture_width(const IncludeState& s) { return add16(sub16(s.urx, s.llx), 1); }
Word picture_height(const IncludeState& s) { return add16(sub16(s.ury, s.lly), 1); }

PictureProblem find_bounding_box(DataArea& d, IncludeState& s) {
    const uint8_t* buf = d.file_buffer;
    const int key_end = find_in_buffer(buf, s.valid, kBoundingBoxKey, text_length(kBoundingBoxKey));
    if (key_end < 0) {
        if (!read_hires_bounding_box(buf, s.valid, s)) return PictureProblem::no_bounding_box;
    } else if (says_at_end(buf, key_end, s.valid)) {
        const PictureProblem trailer = find_trailer_bounding_box(d, s);
        if (trailer != PictureProblem::none) return trailer;
    } else {
        read_bounding_box_numbers(buf, key_end, s.valid, s);
    }
    // A box without width or height cannot be scaled onto the target.
    return picture_width(s) > 0 && picture_height(s) > 0 ? PictureProblem::none : PictureProblem::empty_box;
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

// Blanks the patterns in the window from start on; the position in the text
// of the last end-of-file or end-of-job byte blanked is kept.
void blank_neutral_words(uint8_t* buf, int start, int valid, bool text_ends, IncludeState& s) {
    for (const NeutralWord& word : kNeutralWords) {
        int from = start;
        for (;;) {
            const int end = find_in_buffer(buf + from, valid - from, word.text, word.length);
            if (end < 0) break;
            const int pos = from + end - word.length;
            if (word.length != 1 && !is_whole_word(buf, pos, word.length, valid, text_ends)) break;
            std::memset(buf + pos, kBlank, static_cast<size_t>(word.length));
            if (word.length == 1 && s.window_start + pos > s.last_end_byte_at) s.last_end_byte_at = s.window_start + pos;
            from = pos + word.length;
        }
    }
}

// The position in the text of the window's last byte above a blank.
void note_last_mark(const uint8_t* buf, int start, int valid, IncludeState& s) {
    for (int i = valid - 1; i >= start; --i) {
        if (buf[i] > kLargestDelimiter) {
            s.last_mark_at = s.window_start + i;
            return;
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

// What the copy does to a window before it goes out: nothing in the copy
// byte for byte, else the blanking and the renaming.
void process_window(DataArea& d, IncludeState& s, int start, bool text_ends) {
    if (s.copied_unchanged) return;
    blank_neutral_words(d.file_buffer, start, s.valid, text_ends, s);
    rename_init_token(d.file_buffer, start, s.valid);
    note_last_mark(d.file_buffer, start, s.valid, s);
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
    s.window_start += s.valid - held;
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
        process_window(d, s, start, text_ends);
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

// A blanked end-of-file or end-of-job byte with more of the picture behind
// it was part of the picture: binary data, which the blanking has changed.
// Blanked at the very end of the text, such bytes only ended the file.
bool end_bytes_changed(const IncludeState& s) {
    return s.last_end_byte_at >= 0 && s.last_end_byte_at < s.last_mark_at;
}

void send_picture(DataArea& d, IncludeState& s) {
    ps_write_text(d, kSaveLevelBreak);
    // The picture is content of the page: the page end must show it.
    d.page.page_marked = 1;
    Target t = target_from_points(d);
    if (d.arrays.int_in[1] != 0) keep_proportions(t, picture_width(s), picture_height(s));
    send_target_clip(d, t);
    send_picture_mapping(d, t, s);
    if (s.copied_unchanged) ps_write_text(d, kBinaryGuardBegin);
    send_begin_file(d, s);
    copy_include_text(d, s);
    send_end_file(d);
    if (s.copied_unchanged) ps_write_text(d, kBinaryGuardEnd);
}

void append_text(char* out, int room, int& used, const char* text) {
    while (*text != '\0' && used < room - 1) out[used++] = *text++;
    out[used] = '\0';
}

// A job of this driver is text, and its token must be renamed to run inside
// another job: it is copied the usual way in either form.
bool copies_unchanged(const DataArea& d, const IncludeState& s) {
    return d.config.binary_pictures != 0 && s.include_kind != kOwnJob;
}

void record_problem(DataArea& d, PictureProblem why, const char* name) {
    PictureProblems& p = d.picture_problems;
    p.count = static_cast<UWord>(p.count + 1u);
    p.last = why;
    int used = 0;
    append_text(p.last_name, kPathBytes, used, name);
    compose_picture_problem(why, name, p.last_message, kPictureMessageBytes);
    // A file that would not open is told apart: the host adds its reason.
    report(d, why == PictureProblem::not_opened ? ReportKind::picture_not_opened : ReportKind::picture_problem,
           p.last_message);
}

// What the file is and where its box lies; none when it can be placed.
PictureProblem examine_picture(DataArea& d, IncludeState& s) {
    measure_and_read_first_window(d, s);
    classify_include(d, s);
    if (s.include_kind == kNotPostScript) return PictureProblem::not_postscript;
    return find_bounding_box(d, s);
}

}  // namespace

const char* picture_problem_reason(PictureProblem why) {
    switch (why) {
    case PictureProblem::none: return "";
    case PictureProblem::not_opened: return "it cannot be opened or read";
    case PictureProblem::not_postscript: return "it is not PostScript (no %!PS-Adobe- in its first 1024 bytes)";
    case PictureProblem::no_bounding_box: return "it has no %%BoundingBox: in its first 1024 bytes";
    case PictureProblem::trailer_box_missing:
        return "its %%BoundingBox: is (atend), and its last 1024 bytes hold no box by its %%Trailer";
    case PictureProblem::trailer_too_short: return "its %%BoundingBox: is (atend), and it is shorter than 1024 bytes";
    case PictureProblem::empty_box: return "its bounding box has no width or no height";
    case PictureProblem::bad_name: return "its name is empty or too long for a DOS path";
    case PictureProblem::end_bytes_changed:
        return "it holds bytes 0x04 or 0x1A, which the job blanks (epsdata(BINARY) copies them unchanged)";
    }
    return "";
}

bool picture_left_out(PictureProblem why) {
    return why != PictureProblem::none && why != PictureProblem::end_bytes_changed;
}

void compose_picture_problem(PictureProblem why, const char* name, char* out, int room) {
    if (room <= 0) return;
    int used = 0;
    out[0] = '\0';
    if (why == PictureProblem::none) return;
    append_text(out, room, used, "the picture ");
    append_text(out, room, used, name[0] != '\0' ? name : "(no name)");
    append_text(out, room, used, picture_left_out(why) ? " is left out: " : " will not print as drawn: ");
    append_text(out, room, used, picture_problem_reason(why));
}

void include_file(DataArea& d) {
    if (d.arrays.int_in[0] != kIncludeRequest) return;
    IncludeState s{};
    s.last_end_byte_at = -1;
    s.last_mark_at = -1;
    if (!collect_file_name(d, kNameFirstWord, s.name)) return record_problem(d, PictureProblem::bad_name, "");
    s.handle = file_open(d, s.name);
    if (s.handle == 0) return record_problem(d, PictureProblem::not_opened, s.name);
    const PictureProblem refusal = examine_picture(d, s);
    if (refusal == PictureProblem::none) {
        s.copied_unchanged = copies_unchanged(d, s);
        send_picture(d, s);
    }
    file_close(d, s.handle);
    if (refusal != PictureProblem::none) return record_problem(d, refusal, s.name);
    end_picture_save_level(d);
    if (end_bytes_changed(s)) record_problem(d, PictureProblem::end_bytes_changed, s.name);
}

}  // namespace zok
