// The font table: the resident fonts, the fonts of the font information
// files (*.pfi) in the font directory, and fonts added at run time by
// escape 26. An entry's index is its place in the printer-side font array.
#include "fonts/font_table.h"

#include <cstring>

#include "core/call_words.h"
#include "core/file_utils.h"

namespace zok {

namespace {

struct ResidentFont {
    const char* name;
    Word face;
    Word attributes;
    bool reencode;
};

constexpr Word kBold = 1;
constexpr Word kItalic = 4;
constexpr Word kBoldItalic = 5;

// Rows 0..12 are always entered; the rest only for printers that hold the
// extra resident fonts.
constexpr int kBaseResidentFonts = 13;
constexpr ResidentFont kResidentFonts[] = {
    {"Courier", 1, 0, true},
    {"Courier-Bold", 1, kBold, true},
    {"Courier-Oblique", 1, kItalic, true},
    {"Courier-BoldOblique", 1, kBoldItalic, true},
    {"Helvetica", 2, 0, true},
    {"Helvetica-Bold", 2, kBold, true},
    {"Helvetica-Oblique", 2, kItalic, true},
    {"Helvetica-BoldOblique", 2, kBoldItalic, true},
    {"Times-Roman", 14, 0, true},
    {"Times-Bold", 14, kBold, true},
    {"Times-Italic", 14, kItalic, true},
    {"Times-BoldItalic", 14, kBoldItalic, true},
    {"Symbol", 128, 0, false},
    {"NewCenturySchlbk-Roman", 20, 0, true},
    {"NewCenturySchlbk-Bold", 20, kBold, true},
    {"NewCenturySchlbk-Italic", 20, kItalic, true},
    {"NewCenturySchlbk-BoldItalic", 20, kBoldItalic, true},
    {"Palatino-Roman", 21, 0, true},
    {"Palatino-Bold", 21, kBold, true},
    {"Palatino-Italic", 21, kItalic, true},
    {"Palatino-BoldItalic", 21, kBoldItalic, true},
    {"Bookman-Light", 23, 0, true},
    {"Bookman-Demi", 23, kBold, true},
    {"Bookman-LightItalic", 23, kItalic, true},
    {"Bookman-DemiItalic", 23, kBoldItalic, true},
    {"Helvetica-Narrow", 50, 0, true},
    {"Helvetica-Narrow-Bold", 50, kBold, true},
    {"Helvetica-Narrow-Oblique", 50, kItalic, true},
    {"Helvetica-Narrow-BoldOblique", 50, kBoldItalic, true},
    {"AvantGarde-Book", 51, 0, true},
    {"AvantGarde-Demi", 51, kBold, true},
    {"AvantGarde-BookOblique", 51, kItalic, true},
    {"AvantGarde-DemiOblique", 51, kBoldItalic, true},
    {"ZapfChancery-MediumItalic", 29, kItalic, true},
    {"ZapfDingbats", 129, 0, false},
};
constexpr int kAllResidentFonts = static_cast<int>(sizeof kResidentFonts / sizeof kResidentFonts[0]);
static_assert(kAllResidentFonts == 35, "13 base fonts and 22 extra resident fonts");

constexpr char kInformationPattern[] = "*.pfi";
constexpr char kNameKeyword[] = "name(";
constexpr char kFileKeyword[] = "file(";
constexpr char kFaceKeyword[] = "face(";
constexpr char kAttributesKeyword[] = "attributes(";
constexpr char kEncodeKeyword[] = "encode(";
constexpr char kValueEnd[] = ")";
constexpr char kPfbExtension[] = ".PFB";
constexpr char kPfaExtension[] = ".PFA";

// Escape 26: flag bit for a font the printer holds, the first word of the
// name, the word that separates the file name, and the size of the areas
// the two texts are collected in.
constexpr Word kResidentFlag = 0x80;
constexpr int kEscapeNameWord = 5;
constexpr Word kFileSeparator = 0x2F;
constexpr int kEscapeTextBytes = 66;

int text_length(const char* text) { return static_cast<int>(std::strlen(text)); }

bool same_place(const FontEntry& entry, Word face, Word attributes) {
    return entry.face_id == face &&
           (entry.flags & kFontAttributeBits) == (static_cast<UWord>(attributes) & kFontAttributeBits);
}

bool table_has(const DataArea& d, Word face, Word attributes) {
    for (int i = 0; i < d.fonts.font_count; ++i) {
        if (same_place(d.fonts.font_table[i], face, attributes)) return true;
    }
    return false;
}

bool pool_has_room(const DataArea& d, const char* name, const char* file) {
    int needed = text_length(name) + 1;
    if (file != nullptr) needed += text_length(file) + 1;
    return needed <= kFontPoolBytes - d.fonts.font_pool_fill;
}

void add_resident_fonts(DataArea& d) {
    const int rows = d.config.extra_resident_fonts != 0 ? kAllResidentFonts : kBaseResidentFonts;
    for (int i = 0; i < rows; ++i) {
        const ResidentFont& r = kResidentFonts[i];
        add_font_entry(d, r.name, nullptr, r.face, r.attributes, r.reencode);
    }
}

// The bytes of one font information file, read into file_buffer.
struct InformationText {
    uint8_t* buf;
    int len;
};

// Where a text value lies: from the byte behind its keyword up to the first
// ")" after it.
struct TextValue {
    int start;   // -1 when the keyword is absent
    int close;   // index of the ")"; -1 when there is none in the bytes read
};

TextValue find_text_value(const InformationText& t, const char* keyword) {
    const int start = find_in_buffer(t.buf, t.len, keyword, text_length(keyword));
    if (start < 0) return {-1, -1};
    const int behind = find_in_buffer(t.buf + start, t.len - start, kValueEnd, 1);
    return {start, behind < 0 ? -1 : start + behind - 1};
}

// The ")" becomes the value's NUL in place. Both values are found before
// either is cut, so a ")" shared by the two ends both.
const char* terminate_value(InformationText& t, const TextValue& v) {
    if (v.start < 0) return nullptr;
    t.buf[v.close] = '\0';
    return reinterpret_cast<const char*>(t.buf + v.start);
}

// The number behind the keyword; 0 when the keyword is absent.
Word take_number_value(const InformationText& t, const char* keyword) {
    const int start = find_in_buffer(t.buf, t.len, keyword, text_length(keyword));
    Word value = 0;
    if (start >= 0) parse_decimal(t.buf, start, t.len, value);
    return value;
}

// A value without its ")" in the bytes read is refused with the whole file:
// it is never taken from beyond the data.
void add_information_font(DataArea& d, InformationText t) {
    const TextValue name_value = find_text_value(t, kNameKeyword);
    const TextValue file_value = find_text_value(t, kFileKeyword);
    if (name_value.close < 0) return;   // no "name(", or no ")" behind it
    if (file_value.start >= 0 && file_value.close < 0) return;
    const char* name = terminate_value(t, name_value);
    const char* file = terminate_value(t, file_value);
    if (file != nullptr && file[0] == '\0') file = nullptr;
    const Word face = take_number_value(t, kFaceKeyword);
    const Word attributes = take_number_value(t, kAttributesKeyword);
    const Word encode = take_number_value(t, kEncodeKeyword);
    if (face <= 0) return;
    add_font_entry(d, name, file, face, attributes, encode != 0);
}

// One file the directory search found; files that cannot be opened, are
// empty, or whose path does not fit the path area are passed over.
void read_information_file(DataArea& d) {
    char path[kPathBytes];
    if (!font_directory_path(d, path, found_name(d), "")) return;
    const Word handle = file_open(d, path);
    if (handle == 0) return;
    const UWord got = file_read(d, handle, d.file_buffer, kFileBufferBytes);
    if (got != 0) add_information_font(d, InformationText{d.file_buffer, got});
    file_close(d, handle);
}

// Every *.pfi of the font directory, in the order the search returns them.
// The search state is in search_record: nothing done for one file may start
// another search, or find_next would lose its place. Reading a file and
// add_font search for nothing.
void scan_information_files(DataArea& d) {
    char pattern[kPathBytes];
    if (!font_directory_path(d, pattern, kInformationPattern, "")) return;
    for (Word more = find_first(d, pattern); more != 0; more = find_next(d)) read_information_file(d);
}

// Collects the low bytes of int_in[from..end) up to the first word 0 (or
// the separator, when one is given) into out. Returns the index of the word
// that ended the text, or -1 when the text does not fit out.
int collect_text(const DataArea& d, int from, int end, Word separator, char* out) {
    int n = 0;
    int i = from;
    for (; i < end; ++i) {
        const Word w = d.arrays.int_in[i];
        if (w == 0 || (separator != 0 && w == separator)) break;
        if (n == kEscapeTextBytes - 1) return -1;
        out[n++] = static_cast<char>(static_cast<UWord>(w) & 0xFF);
    }
    out[n] = '\0';
    return i;
}

}  // namespace

bool font_directory_path(const DataArea& d, char* path, const char* name, const char* extension) {
    path[0] = '\0';
    return append_text(path, kPathBytes, d.config.font_directory) && append_text(path, kPathBytes, name) &&
           append_text(path, kPathBytes, extension);
}

UWord pool_add_string(DataArea& d, const char* text) {
    const int length = text_length(text) + 1;
    if (length > kFontPoolBytes - d.fonts.font_pool_fill) return kNoPoolString;
    const UWord at = d.fonts.font_pool_fill;
    std::memcpy(d.fonts.font_pool + at, text, static_cast<size_t>(length));
    d.fonts.font_pool_fill = static_cast<UWord>(at + length);
    return at;
}

void add_font_entry(DataArea& d, const char* name, const char* file, Word face, Word attributes, bool reencode) {
    // The entry added first keeps its place.
    if (table_has(d, face, attributes)) return;
    if (d.fonts.font_count >= kFontTableEntries || !pool_has_room(d, name, file)) return;
    FontEntry& entry = d.fonts.font_table[d.fonts.font_count];
    entry.face_id = face;
    entry.flags = static_cast<UWord>(static_cast<UWord>(attributes) & kFontAttributeBits);
    if (file != nullptr) entry.flags = static_cast<UWord>(entry.flags | kFontHasFile);
    if (!reencode) entry.flags = static_cast<UWord>(entry.flags | kKeepEncoding);
    entry.name = pool_add_string(d, name);
    entry.file = file != nullptr ? pool_add_string(d, file) : kNoPoolString;
    d.fonts.font_count = static_cast<Word>(d.fonts.font_count + 1);
    d.fonts.chosen.valid = 0;
}

void build_font_table(DataArea& d) {
    d.fonts.font_count = 0;
    d.fonts.font_pool_fill = 0;
    d.fonts.chosen.valid = 0;
    add_resident_fonts(d);
    scan_information_files(d);
}

bool locate_font_file(DataArea& d, const char* file) {
    char path[kPathBytes];
    if (font_directory_path(d, path, file, kPfbExtension) && find_first(d, path) != 0) {
        d.fonts.font_file_kind = kFontFileIsPfb;
        return true;
    }
    d.fonts.font_file_kind = kFontFileIsPfa;
    return font_directory_path(d, path, file, kPfaExtension) && find_first(d, path) != 0;
}

// Escape 26: flags, face id, an unused word, attribute bits, the encoding
// choice, then the name and an optional "/" and file name, one character a
// word. Names or file names too long for their 66-byte areas add nothing.
void add_font(DataArea& d) {
    const int end = words_given(d) < kIntInWords ? words_given(d) : kIntInWords;
    if (end <= kEscapeNameWord) return;
    char name[kEscapeTextBytes];
    char file[kEscapeTextBytes];
    const int name_end = collect_text(d, kEscapeNameWord, end, kFileSeparator, name);
    if (name_end < 0) return;
    file[0] = '\0';
    if (name_end < end && d.arrays.int_in[name_end] == kFileSeparator) {
        if (collect_text(d, name_end + 1, end, 0, file) < 0) return;
    }
    const Word* in = d.arrays.int_in;
    const bool resident = (in[0] & kResidentFlag) != 0;
    const bool has_file = !resident && file[0] != '\0' && locate_font_file(d, file);
    add_font_entry(d, name, has_file ? file : nullptr, in[1], in[3], in[4] == 0);
}

const char* font_name(const DataArea& d, const FontEntry& entry) { return d.fonts.font_pool + entry.name; }

const char* font_file(const DataArea& d, const FontEntry& entry) {
    if ((entry.flags & kFontHasFile) == 0 || entry.file == kNoPoolString) return nullptr;
    return d.fonts.font_pool + entry.file;
}

}  // namespace zok
