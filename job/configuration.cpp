// The configuration file PST*.CNF of the home directory. The file has no
// lines or sections: the first 1024 bytes are read and eight keywords are
// looked up anywhere in them, the first occurrence of each counting, even
// inside another word. Every setting starts from its default at each reading.
#include "job/configuration.h"

#include <cstring>

#include "core/arithmetic.h"
#include "core/file_utils.h"

namespace zok {

namespace {

constexpr char kConfigurationPattern[] = "PST*.CNF";
constexpr char kDefaultFontDirectory[] = "..\\FONTS\\";
constexpr char kFontDirectoryKeyword[] = "psfonts(";
constexpr char kEofTypeKeyword[] = "eoftype(";
constexpr char kImageTypeKeyword[] = "imgtype(";
constexpr char kMarginsKeyword[] = "margins(";
constexpr char kResidentFontsKeyword[] = "resfont(";
constexpr char kDscFormKeyword[] = "dscform(";
constexpr char kFontMemoryKeyword[] = "fontmem(";
constexpr char kPictureDataKeyword[] = "epsdata(";
constexpr char kBinaryValue[] = "BINARY";
constexpr char kGlobalValue[] = "GLOBAL";
constexpr char kMacValue[] = "MAC";
constexpr char kCompactValue[] = "COMPACT";
constexpr char kValueEnd[] = ")";
constexpr char kBackslash = '\\';

// A file from which this many bytes or fewer could be read is ignored whole.
constexpr UWord kShortestConfiguration = 8;
constexpr Word kDefaultMargin = 75;
constexpr int kMarginCount = 4;
// Margins beyond this many points either way are held there, so their
// conversion stays inside 16 bits.
constexpr Word kLargestMarginPoints = kLargestExactPoints;
// Clearing this bit turns a lower-case letter into its upper-case form.
constexpr uint8_t kCaseBit = 0x20;

// The bytes read from the file: buf[0..len).
struct ConfigurationText {
    const uint8_t* buf;
    int len;
};

int text_length(const char* text) { return static_cast<int>(std::strlen(text)); }

// Position of the value behind the keyword's first occurrence, or -1.
int find_value(const ConfigurationText& t, const char* keyword) {
    return find_in_buffer(t.buf, t.len, keyword, text_length(keyword));
}

uint8_t upper_case(uint8_t c) { return static_cast<uint8_t>(c & ~kCaseBit); }

// Whether the value at pos begins with the upper-case word, letters compared
// without regard to case. A value too short for the word, with the end of
// the data inside it, is not the word.
bool value_begins_with(const ConfigurationText& t, int pos, const char* word) {
    const int n = text_length(word);
    if (pos < 0 || pos + n > t.len) return false;
    for (int i = 0; i < n; ++i) {
        if (upper_case(t.buf[pos + i]) != static_cast<uint8_t>(word[i])) return false;
    }
    return true;
}

void set_defaults(DriverConfiguration& c, Word host_dsc_form, Word host_binary_pictures) {
    c.font_directory[0] = '\0';
    c.send_eof_byte = 1;
    c.expand_images = 1;
    c.extra_resident_fonts = 0;
    for (Word& margin : c.margins) margin = kDefaultMargin;
    c.dsc_form = host_dsc_form == kDscForm ? kDscForm : 0;
    c.global_fonts = 0;
    c.binary_pictures = host_binary_pictures != 0 ? 1 : 0;
}

// The value runs up to the first ")". One without ")" in the bytes read, or
// too long for the field with its backslash and NUL, is refused, so the
// default directory applies.
void take_font_directory(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kFontDirectoryKeyword);
    if (start < 0) return;
    const int close = find_in_buffer(t.buf + start, t.len - start, kValueEnd, 1);
    if (close < 0) return;
    const int length = close - 1;
    const bool ends_with_backslash = length > 0 && t.buf[start + length - 1] == kBackslash;
    const int needed = length + (ends_with_backslash ? 1 : 2);
    if (needed > kFontDirectoryBytes) return;
    std::memcpy(c.font_directory, t.buf + start, static_cast<size_t>(length));
    int end = length;
    if (!ends_with_backslash) c.font_directory[end++] = kBackslash;
    c.font_directory[end] = '\0';
}

void take_eof_type(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kEofTypeKeyword);
    if (start < 0) return;
    c.send_eof_byte = value_begins_with(t, start, kMacValue) ? 0 : 1;
}

void take_image_type(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kImageTypeKeyword);
    if (start < 0) return;
    c.expand_images = value_begins_with(t, start, kCompactValue) ? 0 : 1;
}

// "L" and "W" in either case, then "+" exactly.
bool asks_for_extra_fonts(const ConfigurationText& t, int pos) {
    if (pos + 3 > t.len) return false;
    return upper_case(t.buf[pos]) == 'L' && upper_case(t.buf[pos + 1]) == 'W' && t.buf[pos + 2] == '+';
}

void take_resident_fonts(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kResidentFontsKeyword);
    if (start < 0) return;
    if (asks_for_extra_fonts(t, start)) c.extra_resident_fonts = 1;
}

// Points to device units; the clamp keeps the product inside 16 bits.
Word margin_from_points(Word points) {
    Word v = points;
    if (v > kLargestMarginPoints) v = kLargestMarginPoints;
    if (v < -kLargestMarginPoints) v = -kLargestMarginPoints;
    return points_to_units(v);
}

// Four numbers, each read from where the previous one stopped; the end of
// the bytes read ends a number like a NUL, so missing ones read as 0.
void take_margins(DriverConfiguration& c, const ConfigurationText& t) {
    int pos = find_value(t, kMarginsKeyword);
    if (pos < 0) return;
    for (int i = 0; i < kMarginCount; ++i) {
        Word points = 0;
        pos = parse_decimal(t.buf, pos, t.len, points);
        c.margins[i] = margin_from_points(points);
    }
}

// The version of the page-comment form: 3, or 3 with a fraction (3.0), after
// any blanks; only 3 is known. Another value leaves the form as it was, so
// it cannot take back what the host asked for.
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool names_version_3(const ConfigurationText& t, int pos) {
    while (pos < t.len && t.buf[pos] <= ' ') ++pos;
    if (pos >= t.len || t.buf[pos] != '3') return false;
    return pos + 1 >= t.len || !is_digit(t.buf[pos + 1]);
}

void take_dsc_form(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kDscFormKeyword);
    if (start < 0) return;
    if (names_version_3(t, start)) c.dsc_form = kDscForm;
}

void take_font_memory(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kFontMemoryKeyword);
    if (start < 0) return;
    if (value_begins_with(t, start, kGlobalValue)) c.global_fonts = 1;
}

// "BINARY" copies included pictures byte for byte; another value leaves the
// copy as it was, so it cannot take back what the host asked for.
void take_picture_data(DriverConfiguration& c, const ConfigurationText& t) {
    const int start = find_value(t, kPictureDataKeyword);
    if (start < 0) return;
    if (value_begins_with(t, start, kBinaryValue)) c.binary_pictures = 1;
}

void take_keywords(DriverConfiguration& c, const ConfigurationText& t) {
    take_font_directory(c, t);
    take_eof_type(c, t);
    take_image_type(c, t);
    take_margins(c, t);
    take_resident_fonts(c, t);
    take_dsc_form(c, t);
    take_font_memory(c, t);
    take_picture_data(c, t);
}

// Reads the first configuration file of the home directory, if any.
void read_configuration_file(DataArea& d) {
    char path[kPathBytes];
    if (!build_home_path(d, path, kConfigurationPattern)) return;
    if (find_first(d, path) == 0) return;
    if (!build_home_path(d, path, found_name(d))) return;
    const Word handle = file_open(d, path);
    if (handle == 0) return;
    const UWord got = file_read(d, handle, d.file_buffer, kFileBufferBytes);
    if (got > kShortestConfiguration) take_keywords(d.config, ConfigurationText{d.file_buffer, got});
    file_close(d, handle);
}

// FONTS beside the driver's own directory. A home directory too long for a
// path leaves the field empty: the fonts are then looked for in the current
// directory.
void set_default_font_directory(DataArea& d) {
    char path[kPathBytes];
    if (!build_home_path(d, path, kDefaultFontDirectory)) return;
    static_assert(kPathBytes <= kFontDirectoryBytes, "a home path always fits the font directory field");
    std::memcpy(d.config.font_directory, path, sizeof path);
}

}  // namespace

void read_configuration(DataArea& d) {
    set_defaults(d.config, d.host_dsc_form, d.host_binary_pictures);
    read_configuration_file(d);
    if (d.config.font_directory[0] == '\0') set_default_font_directory(d);
}

}  // namespace zok
