/*
 * Turns binary metafiles into driver calls and call scripts into metafiles. For playing, the bytes
 * are parsed into a header and records, an open workstation call is derived from the header, and
 * the points are mapped to the page before the calls and their text dump are returned. For
 * recording, the first job of a script is scaled the other way and written as header, records and
 * end mark. Both directions first make a trial open on a temporary driver, because no point can be
 * scaled until the printable area is known. They also share the rules for landscape and for
 * telling lengths from positions.
 */
#include "host/metafile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "driver/host_access.h"
#include "driver/operations.h"
#include "host/operation_names.h"
#include "host/player.h"

namespace zok::host {

namespace {

constexpr std::size_t kWordBytes = 2;
constexpr int16_t kOpenWorkstation = number(Op::open_workstation);
constexpr int16_t kCloseWorkstation = number(Op::close_workstation);
constexpr int16_t kEscape = number(Op::escape);
constexpr int16_t kPageEndEscape = number(Escape::page_end);
constexpr int16_t kLandscapeEscape = number(Escape::set_landscape);

// The call's control words that a script line may set with ctl.
constexpr int kPointCountWord = 1;
constexpr int kIntCountWord = 3;
constexpr int kSubFunctionWord = 5;
constexpr int kHandleWord = 6;
constexpr int16_t kWorkstationHandle = 1;

// Open workstation: word 11 chooses page (high byte) and output (low byte);
// the job file name follows from word 12; a custom page size is read from
// words 101 and 102 in hundredths of an inch.
constexpr std::size_t kPageAndOutputWord = 11;
constexpr std::size_t kJobFileWord = 12;
constexpr std::size_t kCustomWidthWord = 101;
constexpr std::size_t kCustomHeightWord = 102;
// The page byte that stands for a custom size instead of a listed page; words 101 and 102 are
// consulted for this value alone.
constexpr int kCustomPageSize = 255;
constexpr int kFileOutput = 0;
// The output byte of the trial open, which is made to learn the printable area and not to print.
constexpr int kDiscardOutput = 3;
// Custom sizes whose largest coordinate (3 · size − 1) fits 16 bits.
constexpr int64_t kLargestCustomSize = 10922;
// The job file name ends before word 101 with at least one 0 word behind it.
constexpr std::size_t kLongestJobFileName = kCustomWidthWord - kJobFileWord - 1;
// One device unit is 1/300 inch, the custom size counts hundredths.
constexpr int64_t kDeviceUnitsPerHundredth = 3;

// What one call line may supply for one array.
constexpr std::size_t kLargestRecordedIntCount = kScriptArrayWords;
// A point takes two words, so the array holds half as many points as words.
constexpr std::size_t kLargestRecordedPointCount = kScriptArrayWords / 2;

// A label that starts with this is no path, so default_job_file derives no name from it.
constexpr const char* kStandardInputLabelStart = "<";
constexpr const char* kJobFileExtension = ".ps";
constexpr const char* kNamelessJobFile = "metafile.ps";

// The detour through unsigned keeps a word with its top bit set from being shifted as a negative
// number, so the result lies between 0 and 255.
uint16_t high_byte(int16_t word) { return static_cast<uint16_t>(static_cast<uint16_t>(word) >> 8); }
// Keeps the low 16 bits, so a value above 32767 becomes the negative word with the same bits:
// 40000 is stored as -25536.
int16_t as_word(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

// ---- Arithmetic of the mapping ----------------------------------------------

// n / d rounded to the nearest integer, halves away from zero (d > 0).
int64_t divide_rounded(int64_t n, int64_t d) {
    // Doubling both sides adds half a divisor without losing the half of an odd one: 5 / 2 gives
    // (10 + 2) / 4 = 3. A negative n is rounded through its positive counterpart, so -5 / 2 gives
    // -3.
    if (n >= 0) return (2 * n + d) / (2 * d);
    return -((-2 * n + d) / (2 * d));
}

// n / d rounded down (n ≥ 0, d > 0).
int64_t divide_down(int64_t n, int64_t d) { return n / d; }

// A coordinate beyond 16 bits is held at the nearest end of the range.
int16_t held_to_word(int64_t value) {
    // Clamped and not wrapped: 40000 becomes 32767, whereas a wrap would throw the point to the
    // negative side of the origin.
    return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

// ---- Calls as the driver sees them --------------------------------------------

std::optional<int16_t> control_override(const ScriptCall& call, int index) {
    // The first matching entry wins if a line sets the same word twice.
    for (const auto& [k, v] : call.ctl)
        if (k == index) return v;
    return std::nullopt;
}

// A count as the entry takes it: the ctl override when given, else what the
// line supplies; an unsigned 16-bit number.
std::size_t effective_count(const ScriptCall& call, int index, std::size_t supplied) {
    // The cast makes an override of -1 count as 65535. The result can therefore exceed what the
    // line supplies, so callers size their arrays with counted_words or cap the count.
    if (const std::optional<int16_t> v = control_override(call, index)) return static_cast<uint16_t>(*v);
    return supplied;
}

std::size_t effective_point_count(const ScriptCall& call) {
    // Whole points are counted, so five words supply two points and the odd word is left out.
    return effective_count(call, kPointCountWord, call.pts.size() / 2);
}
std::size_t effective_int_count(const ScriptCall& call) {
    return effective_count(call, kIntCountWord, call.ints.size());
}
// Point roles and the landscape escape depend on the sub-function, so an override of word 5 has to
// be resolved before either is looked up.
int16_t effective_sub(const ScriptCall& call) { return control_override(call, kSubFunctionWord).value_or(call.sub); }

// The first `count` words of a caller array: what the line supplies, then
// the zeros of the rest of the array.
std::vector<int16_t> counted_words(const std::vector<int16_t>& supplied, std::size_t count) {
    std::vector<int16_t> words(count, 0);
    // The copy stops at the shorter length: for supplied words 7 8 9, a count of 2 gives 7 8 and a
    // count of 5 gives 7 8 9 0 0.
    std::copy_n(supplied.begin(), std::min(count, supplied.size()), words.begin());
    return words;
}

// ---- Reading --------------------------------------------------------------------

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Parses one metafile in a forward pass. A failing check stores its reason and returns false up
// the chain, so read() hands out either the complete file or just the error. The object holds
// views of the bytes and the name, which must outlive it, and read() moves the result out, so an
// object serves for one reading.
class MetafileReader {
public:
    MetafileReader(std::span<const uint8_t> bytes, std::string_view name) : bytes_(bytes), name_(name) {}

    MetafileParse read() {
        // The order matters: the first record is found through the header length, so records are
        // read only behind a header that passed its checks.
        if (read_header() && read_records()) return {std::move(file_), std::nullopt};
        return {{}, std::move(error_)};
    }

private:
    // Returns false so that a check can store its error and leave its method in one statement.
    bool fail(std::size_t offset, std::string what) {
        error_ = MetafileError{std::string(name_), offset, std::move(what)};
        return false;
    }

    // Answers 0 at or beyond the end, where the unsigned subtraction would otherwise wrap to a
    // huge number.
    std::size_t bytes_after(std::size_t offset) const { return offset >= bytes_.size() ? 0 : bytes_.size() - offset; }

    // The low byte comes first whatever the byte order of the host, so the bytes 34 12 give
    // 0x1234. Nothing is checked here: the caller must already know that both bytes lie inside the
    // file.
    uint16_t word_at(std::size_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }

    // Like word_at this trusts its caller; read_record compares both counts with the remaining
    // bytes before it comes here.
    std::vector<int16_t> words_at(std::size_t offset, std::size_t count) const {
        std::vector<int16_t> words(count);
        for (std::size_t i = 0; i < count; ++i) words[i] = static_cast<int16_t>(word_at(offset + kWordBytes * i));
        return words;
    }

    // Word k of the header; a word that a shorter header lacks is 0.
    uint16_t header_word(std::size_t k) const {
        return k < file_.header.header_words ? word_at(kWordBytes * k) : 0;
    }
    int16_t signed_header_word(std::size_t k) const { return static_cast<int16_t>(header_word(k)); }

    WordRectangle header_rectangle(std::size_t first) const {
        return {signed_header_word(first), signed_header_word(first + 1), signed_header_word(first + 2),
                signed_header_word(first + 3)};
    }

    bool read_header() {
        if (!is_metafile(bytes_)) return fail(0, "not a metafile: the file does not start with the mark 0xFFFF");
        // The mark takes two bytes and the length two more, so a file of two or three bytes ends
        // here.
        if (bytes_after(kWordBytes) < kWordBytes)
            return fail(kWordBytes, "the file ends inside the header, before its length (word 1)");
        MetafileHeader& header = file_.header;
        header.header_words = word_at(kWordBytes);
        if (header.header_words < kShortestHeaderWords)
            return fail(kWordBytes, "header length " + std::to_string(header.header_words) + " is below " +
                                        std::to_string(kShortestHeaderWords) + " words");
        // Once this holds, header_word can read every word below header_words without a further
        // bounds check. A length of 20 words, for example, needs a file of at least 40 bytes.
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
        // Tested before the cast, so that coordinates holds one of its two named values. Later
        // code tests for one of them and takes the other for granted.
        if (flag != static_cast<uint16_t>(Coordinates::normalised) && flag != static_cast<uint16_t>(Coordinates::raster))
            return fail(3 * kWordBytes, "coordinate flag " + std::to_string(flag) +
                                            " is neither 0 (normalised) nor 2 (raster)");
        header.coordinates = static_cast<Coordinates>(flag);
        header.extents = header_rectangle(4);
        header.page_width = header_word(8);
        header.page_height = header_word(9);
        header.window = header_rectangle(10);
        return true;
    }

    // Records follow the header back to back up to the end mark; what lies
    // behind the end mark (padding of a block, an end-of-file byte) is not
    // read.
    bool read_records() {
        std::size_t offset = kWordBytes * file_.header.header_words;
        for (int number = 1;; ++number) {
            const std::size_t left = bytes_after(offset);
            if (left == 0) return fail(offset, "the file ends without the end mark 0xFFFF");
            if (left < kWordBytes)
                return fail(offset, "the file ends inside record " + std::to_string(number) + ", in its opcode");
            // The end mark stands alone without counts, so it is looked for before a record head
            // is demanded. For the same reason 0xFFFF cannot serve as an opcode.
            if (word_at(offset) == kMetafileMark) {
                file_.end_offset = offset;
                return true;
            }
            if (!read_record(offset, number)) return false;
        }
    }

    // Reads opcode, point count, integer count and sub-function, then the points, then the integer
    // words, and moves offset behind them. Two points and three integer words add 8 + 6 = 14 bytes
    // to the head. On failure offset stays where it was and no record is added.
    bool read_record(std::size_t& offset, int number) {
        const std::size_t head_bytes = kWordBytes * kRecordHeadWords;
        const std::size_t left = bytes_after(offset);
        const std::string record = "record " + std::to_string(number);
        if (left < head_bytes)
            return fail(offset, "the file ends inside " + record + ": its opcode and counts take " +
                                    std::to_string(head_bytes) + " bytes, " + std::to_string(left) + " remain");
        // Each count is at most 65535, so the byte sizes computed from them cannot overflow.
        const std::size_t points = word_at(offset + kWordBytes);
        const std::size_t ints = word_at(offset + 2 * kWordBytes);
        const std::size_t after_head = left - head_bytes;
        const std::size_t point_bytes = 2 * kWordBytes * points;
        if (point_bytes > after_head)
            return fail(offset + kWordBytes, record + " counts " + plural(points, "point", "points") + " (" +
                                                 std::to_string(point_bytes) + " bytes), but only " +
                                                 plural(after_head, "byte follows", "bytes follow") +
                                                 " its opcode and counts");
        const std::size_t int_bytes = kWordBytes * ints;
        // The points are known to fit by now, so this subtraction cannot wrap below zero.
        if (int_bytes > after_head - point_bytes)
            return fail(offset + 2 * kWordBytes, record + " counts " + plural(ints, "integer word", "integer words") +
                                                     " (" + std::to_string(int_bytes) + " bytes), but only " +
                                                     plural(after_head - point_bytes, "byte follows", "bytes follow") +
                                                     " its points");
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

// ---- Pages --------------------------------------------------------------------

// A page size in hundredths of an inch, as the custom size of open
// workstation counts it.
struct PageHundredths {
    int64_t width = 0;
    int64_t height = 0;
};

PageHundredths hundredths_of(const ListedPageSize& size) {
    // The listed numbers are largest coordinates, counted from 0, so a side has one unit more: a
    // largest_x of 2549 gives 2550 / 3 = 850 hundredths.
    return {(size.largest_x + 1) / kDeviceUnitsPerHundredth, (size.largest_y + 1) / kDeviceUnitsPerHundredth};
}

// A tenth of a millimetre is 1/254 inch.
int64_t tenths_of_millimetre(int64_t hundredths) { return divide_rounded(hundredths * 254, 100); }
// Tenths of a millimetre are the finer unit, so a size survives the way into a header and back:
// 827 hundredths are written as 2101 tenths, and 2101 tenths are read as 827 hundredths. Thanks to
// this, listed_page can find a recorded page again by exact comparison.
int64_t hundredths_of_inch(int64_t tenths) { return divide_rounded(tenths * 100, 254); }

// The bound is sharp: 10922 gives a largest coordinate of 32765, while 10923 would give 32768, one
// more than a word holds. Zero is refused too, which covers sizes that the call does not supply.
bool custom_size_fits(int64_t hundredths) { return hundredths >= 1 && hundredths <= kLargestCustomSize; }

// The page that an open workstation asks for, as the driver chooses it.
PageHundredths page_of_open(const ScriptCall& open) {
    // The effective count decides which words exist here, so a ctl override can hide words that
    // the line supplies or add zero words behind them.
    const std::vector<int16_t> ints = counted_words(open.ints, effective_int_count(open));
    // A call too short to hold word 11 names no page and gets the first listed one.
    if (ints.size() <= kPageAndOutputWord) return hundredths_of(listed_page_sizes()[0]);
    const uint16_t page = high_byte(ints[kPageAndOutputWord]);
    if (page == kCustomPageSize) {
        // Words that the call does not supply are those of a fresh driver: 0.
        const int64_t width = ints.size() > kCustomWidthWord ? ints[kCustomWidthWord] : 0;
        const int64_t height = ints.size() > kCustomHeightWord ? ints[kCustomHeightWord] : 0;
        // Both sides must fit; one bad side drops the other as well, and the first listed page is
        // used.
        if (custom_size_fits(width) && custom_size_fits(height)) return {width, height};
        return hundredths_of(listed_page_sizes()[0]);
    }
    // A page number beyond the list falls back to the first page, which also keeps the index in
    // range.
    return hundredths_of(listed_page_sizes()[page < listed_page_sizes().size() ? page : 0]);
}

// The index of the first listed page of that size, if one is.
std::optional<int> listed_page(PageHundredths page) {
    for (int i = 0; i < static_cast<int>(listed_page_sizes().size()); ++i) {
        const PageHundredths listed = hundredths_of(listed_page_sizes()[i]);
        // Width and height are compared in this order, so a page with its sides swapped does not
        // match the upright entry.
        if (listed.width == page.width && listed.height == page.height) return i;
    }
    return std::nullopt;
}

// ---- The player's own calls ---------------------------------------------------

ScriptCall plain_call(int line, int16_t opcode, int16_t sub = 0) {
    ScriptCall call;
    // For calls made from a metafile this is a record number, 0 for the player's open, or
    // end_number() for its own ending. call_comment and dump_as_call_script rely on these values.
    call.line = line;
    call.opcode = opcode;
    call.sub = sub;
    call.has_sub = has_sub_functions(opcode);
    return call;
}

// A record as a call line, before its points are mapped. A count beyond what
// a line may supply is passed on through ctl.
ScriptCall call_of_record(const MetafileRecord& record) {
    ScriptCall call = plain_call(record.number, record.opcode, record.sub);
    // A sub-function that the file sets is kept even where the operation is not known to have any.
    call.has_sub = call.has_sub || record.sub != 0;
    call.pts.assign(record.pts.begin(), record.pts.begin() + std::min(record.pts.size(), kScriptArrayWords));
    call.ints.assign(record.ints.begin(), record.ints.begin() + std::min(record.ints.size(), kScriptArrayWords));
    // A count above 32767 goes into ctl as a negative word, and effective_count reads it back as
    // unsigned, so 40000 points stay 40000.
    if (record.pts.size() > kScriptArrayWords)
        call.ctl.emplace_back(kPointCountWord, as_word(static_cast<int64_t>(record.point_count())));
    if (record.ints.size() > kScriptArrayWords)
        call.ctl.emplace_back(kIntCountWord, as_word(static_cast<int64_t>(record.ints.size())));
    return call;
}

void append_ending(std::vector<ScriptItem>& items, const Metafile& file) {
    // If the last record is a close workstation, one close under that record's number ends the
    // job. Otherwise, also for a file without records, a page end and a close are added under
    // end_number(), which marks them as the player's own.
    if (!file.records.empty() && file.records.back().opcode == kCloseWorkstation) {
        items.emplace_back(plain_call(file.records.back().number, kCloseWorkstation));
        return;
    }
    items.emplace_back(plain_call(file.end_number(), kEscape, kPageEndEscape));
    items.emplace_back(plain_call(file.end_number(), kCloseWorkstation));
}

// ---- Call-script text -----------------------------------------------------------

// The integer words from the operation's first text word on are characters,
// shown as str.
std::optional<std::size_t> text_start(int16_t opcode, int16_t sub) {
    const int first = first_text_word(opcode, sub);
    // A negative word number means that the operation takes no text, so its integer words are
    // written as numbers throughout.
    if (first < 0) return std::nullopt;
    return static_cast<std::size_t>(first);
}

// Space to tilde in ASCII; control codes and words beyond a byte stay visible as numbers in the
// dump.
bool is_shown_as_text(int16_t word) { return word >= 32 && word <= 126; }

void append_numbers(std::string& out, std::string_view section, std::span<const int16_t> words) {
    out += ' ';
    out += section;
    for (int16_t word : words) out += " " + std::to_string(word);
}

void append_string(std::string& out, std::span<const int16_t> words) {
    out += " str \"";
    for (int16_t word : words) {
        // The cast loses nothing, because append_int_words passes runs of words from 32 to 126.
        const char c = static_cast<char>(word);
        // A quote would end the string early and a backslash would act on the character behind it,
        // so both get a backslash in front.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// Integer words as ints sections, with the printable runs of a text as str.
void append_int_words(std::string& out, const ScriptCall& call) {
    const std::span<const int16_t> words(call.ints);
    // Held to the number of words, because a call can be shorter than the place where its text
    // would start.
    const std::size_t first = std::min(text_start(call.opcode, call.sub).value_or(words.size()), words.size());
    if (first > 0) append_numbers(out, "ints", words.first(first));
    std::size_t at = first;
    // Cuts the text wherever printable and other words meet: 72 105 13 10 33 becomes str "Hi" ints
    // 13 10 str "!". The word at the start of a run matches itself, so each pass consumes at least
    // one word and the loop ends.
    while (at < words.size()) {
        const bool text = is_shown_as_text(words[at]);
        std::size_t end = at;
        while (end < words.size() && is_shown_as_text(words[end]) == text) ++end;
        if (text) {
            append_string(out, words.subspan(at, end - at));
        } else {
            append_numbers(out, "ints", words.subspan(at, end - at));
        }
        at = end;
    }
}

std::string call_head(const ScriptCall& call) {
    const std::optional<std::string_view> name = operation_name_of(call.opcode);
    std::string head = name ? std::string(*name) : std::to_string(call.opcode);
    // An operation with sub-functions shows the number even when it is 0; for others it appears
    // only when it is set.
    if (call.has_sub || call.sub != 0) head += "." + std::to_string(call.sub);
    return head;
}

std::string rectangle_text(const WordRectangle& r) {
    return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1);
}

std::string header_description(const MetafileHeader& header) {
    std::string text = header.coordinates == Coordinates::raster ? "raster coordinates (y down)"
                                                                  : "normalised coordinates (y up)";
    // Follows the same order of choice as effective_window. If the fallback changes there, this
    // text has to change with it.
    if (!header.window.is_unset()) {
        text += ", window " + rectangle_text(header.window);
    } else if (header.coordinates == Coordinates::raster) {
        text += ", no window: the extents " + rectangle_text(header.extents);
    } else {
        text += ", no window: 0..32767 both ways";
    }
    // The page is mentioned under the same condition under which metafile_open_call uses it: both
    // sides set.
    if (header.page_width != 0 && header.page_height != 0) {
        text += ", page " + std::to_string(header.page_width) + " x " + std::to_string(header.page_height) +
                " tenths of a millimetre";
    }
    return text;
}

std::string skipped_record_comment(const MetafileRecord& record) {
    std::string what = record.opcode == kEscape ? "escape " + std::to_string(record.sub)
                                                : std::string(operation_name_of(record.opcode).value_or("opcode"));
    return "# record " + std::to_string(record.number) + " (" + what + ") not played: it belongs to the recording\n";
}

std::string call_comment(const ScriptCall& call, const Metafile& file) {
    if (call.line == 0) return "  # the player's own open workstation";
    // Tested before the opcode, because the player's own close has the same opcode as the file's
    // close and differs only in its line number.
    if (call.line == file.end_number()) return "  # the player's own ending";
    if (call.opcode == kCloseWorkstation) return "  # record " + std::to_string(call.line) + ", the file's close";
    return "  # record " + std::to_string(call.line);
}

// ---- The driver of printable_area_of ---------------------------------------------

// The open as a probe: the same page, the job discarded, the counts as the
// entry takes them.
ScriptCall discarding_open(const ScriptCall& open) {
    // The probe carries no ctl entries. Their effect is worked into the lengths of pts and ints
    // and into the sub-function, since opens() takes the counts from the vectors.
    ScriptCall probe = plain_call(open.line, kOpenWorkstation, effective_sub(open));
    probe.mode = open.mode;
    probe.pts = counted_words(open.pts, 2 * std::min(effective_point_count(open), kLargestRecordedPointCount));
    probe.ints = counted_words(open.ints, std::min(effective_int_count(open), kLargestRecordedIntCount));
    // Word 11 must exist to receive the output byte. The words added are 0, so the probe still
    // asks for the first listed page, as page_of_open has it for so short a call.
    if (probe.ints.size() <= kPageAndOutputWord) probe.ints.resize(kPageAndOutputWord + 1, 0);
    // The page byte stays and the output byte is replaced: 0x0200 becomes 0x0203.
    probe.ints[kPageAndOutputWord] =
        as_word((high_byte(probe.ints[kPageAndOutputWord]) << 8) | static_cast<uint16_t>(kDiscardOutput));
    return probe;
}

using DriverHandle = std::unique_ptr<ZokDriver, void (*)(ZokDriver*)>;

// Makes the open workstation call through the entry, as the player does;
// whether it succeeded, with the caller's int_out filled.
bool opens(ZokDriver& driver, const ScriptCall& open, const std::vector<uint8_t>& descriptor,
           std::vector<int16_t>& int_out) {
    std::vector<int16_t> control(kScriptArrayWords, 0), int_in(kScriptArrayWords, 0), pts_in(kScriptArrayWords, 0),
        pts_out(kScriptArrayWords, 0);
    // The target arrays hold kScriptArrayWords words, and nothing here checks the lengths of ints
    // and pts. The caps in discarding_open are what keep these copies inside them.
    std::copy(open.ints.begin(), open.ints.end(), int_in.begin());
    std::copy(open.pts.begin(), open.pts.end(), pts_in.begin());
    control[0] = kOpenWorkstation;
    control[kPointCountWord] = static_cast<int16_t>(open.pts.size() / 2);
    control[kIntCountWord] = static_cast<int16_t>(open.ints.size());
    control[kSubFunctionWord] = open.sub;
    control[kHandleWord] = kWorkstationHandle;
    const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
    const uint16_t mode = static_cast<uint16_t>(open.mode);
    zok_entry(&driver, &params, mode, mode == 0 ? descriptor.data() : nullptr);
    // The handle was set to 1 before the call, so a 0 found here was written by the entry and
    // means that the open failed.
    return control[kHandleWord] != 0;
}

// ---- Recording ------------------------------------------------------------------

void put_word(std::vector<uint8_t>& out, uint16_t word) {
    // Low byte first, the order that word_at reads back: 0x1234 goes out as 34 12.
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>(word >> 8));
}

void put_words(std::vector<uint8_t>& out, std::span<const int16_t> words) {
    for (int16_t word : words) put_word(out, static_cast<uint16_t>(word));
}

void put_rectangle(std::vector<uint8_t>& out, const WordRectangle& r) {
    // The same order of corners as header_rectangle reads.
    put_words(out, std::vector<int16_t>{r.x0, r.y0, r.x1, r.y1});
}

// Device units to the file's units: the identity for raster files; for
// normalised ones the longer side of the area becomes 0..32767, y turned over.
class RecordedScale {
public:
    // The 1 among the sides keeps longest_ from being 0, so an empty area does not lead to a
    // division by zero.
    RecordedScale(PrintableArea area, Coordinates coordinates)
        : normalised_(coordinates == Coordinates::normalised),
          longest_(std::max<int64_t>({area.largest_x, area.largest_y, 1})),
          top_(normalised_ ? window_side(area.largest_y) : 0) {}

    // The normalised window's side for an area side: the longer one is 32767
    // and the shorter is rounded down, so that playing the file back keeps
    // the scale of the longer side exactly.
    int16_t window_side(int64_t side) const { return held_to_word(divide_down(side * kNormalisedLargest, longest_)); }

    int16_t position_x(int16_t x) const { return normalised_ ? length(x) : x; }
    // Measured down from the top of the window. For an area with largest coordinates 2400 and
    // 3000, y = 0 becomes 32767 and y = 1500 becomes 32767 - 16384 = 16383.
    int16_t position_y(int16_t y) const { return normalised_ ? held_to_word(top_ - int64_t{length(y)}) : y; }
    int16_t length(int16_t v) const {
        // Both directions are divided by the same longer side, which keeps the proportions. A
        // length gets no turning over, as it has no place on the page.
        return normalised_ ? held_to_word(divide_rounded(int64_t{v} * kNormalisedLargest, longest_)) : v;
    }

    void map_points(int16_t opcode, int16_t sub, std::vector<int16_t>& pts) const {
        for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
            // The role goes by the index of the point within its call, hence i / 2. A length
            // treated as a position would be subtracted from the top of the window.
            const bool length_point = point_role(opcode, sub, i / 2) == PointRole::length;
            pts[i] = length_point ? length(pts[i]) : position_x(pts[i]);
            pts[i + 1] = length_point ? length(pts[i + 1]) : position_y(pts[i + 1]);
        }
    }

private:
    // The order of these members counts: top_ is initialised through window_side, which needs
    // normalised_ decided and longest_ already set.
    bool normalised_;
    int64_t longest_;
    int64_t top_;
};

MetafileHeader recorded_header(PrintableArea area, Coordinates coordinates, PageHundredths page) {
    MetafileHeader header;
    header.header_words = kRecordedHeaderWords;
    header.version = kRecordedVersion;
    header.coordinates = coordinates;
    // The largest custom side, 10922 hundredths, gives 27742 tenths of a millimetre, so the cast
    // cuts nothing off.
    header.page_width = static_cast<uint16_t>(tenths_of_millimetre(page.width));
    header.page_height = static_cast<uint16_t>(tenths_of_millimetre(page.height));
    if (coordinates == Coordinates::raster) {
        header.extents = {0, 0, area.largest_x, area.largest_y};
        // In raster coordinates y grows downwards, so the lower left corner, named first, carries
        // the largest y. CoordinateMapping sorts the corners, so this order does not turn the
        // picture over when it is played.
        header.window = {0, area.largest_y, area.largest_x, 0};
    } else {
        const RecordedScale scale(area, coordinates);
        header.extents = {0, 0, scale.window_side(area.largest_x), scale.window_side(area.largest_y)};
        header.window = header.extents;
    }
    return header;
}

void put_header(std::vector<uint8_t>& out, const MetafileHeader& header) {
    // From here the words go out in the positions that read_header_fields asks for by number:
    // extents from word 4, page size in 8 and 9, window from word 10.
    put_word(out, kMetafileMark);
    put_word(out, header.header_words);
    put_word(out, header.version);
    put_word(out, static_cast<uint16_t>(header.coordinates));
    put_rectangle(out, header.extents);
    put_word(out, header.page_width);
    put_word(out, header.page_height);
    put_rectangle(out, header.window);
    // Fills up to the length announced in word 1; a shorter header would make the reader look for
    // the first record in the wrong place.
    for (std::size_t k = kMeaningfulHeaderWords; k < header.header_words; ++k) put_word(out, 0);
}

// Writes the call as the entry would take it: ctl overrides are resolved into the counts and the
// sub-function, and words that the line did not supply become zeros. The counts are capped first
// and then used for the arrays too, so the record's head agrees with what follows it.
void put_record(std::vector<uint8_t>& out, const ScriptCall& call, const RecordedScale& scale) {
    const int16_t sub = effective_sub(call);
    const std::size_t points = std::min(effective_point_count(call), kLargestRecordedPointCount);
    const std::size_t ints = std::min(effective_int_count(call), kLargestRecordedIntCount);
    std::vector<int16_t> pts = counted_words(call.pts, 2 * points);
    scale.map_points(call.opcode, sub, pts);
    put_word(out, static_cast<uint16_t>(call.opcode));
    put_word(out, static_cast<uint16_t>(points));
    put_word(out, static_cast<uint16_t>(ints));
    put_word(out, static_cast<uint16_t>(sub));
    put_words(out, pts);
    put_words(out, counted_words(call.ints, ints));
}

std::string note(std::string_view script, int line, const std::string& what) {
    return std::string(script) + ":" + std::to_string(line) + ": note: " + what;
}

std::string first_words_text() {
    std::string text;
    // The table fills words 0 to 10 of the open, so this runs from 1 to 9. has_played_first_values
    // uses the same bounds, and the two must stay alike, as this text explains that test.
    for (std::size_t k = 1; k + 1 < std::size(kPlayedOpenFirstWords); ++k) {
        if (k > 1) text += ' ';
        text += std::to_string(kPlayedOpenFirstWords[k]);
    }
    return text;
}

// Words 1 to 9 of open workstation: the first values of the attributes.
bool has_played_first_values(const ScriptCall& open) {
    std::vector<int16_t> ints = counted_words(open.ints, effective_int_count(open));
    // A short call is filled up with zeros, so its missing words are compared as 0 and the loop
    // does not read past the end.
    ints.resize(std::max(ints.size(), std::size(kPlayedOpenFirstWords)), 0);
    for (std::size_t k = 1; k + 1 < std::size(kPlayedOpenFirstWords); ++k)
        if (ints[k] != kPlayedOpenFirstWords[k]) return false;
    return true;
}

// The calls of the first job: behind its open workstation up to its close
// workstation (included) or up to the next open.
struct FirstJob {
    std::size_t open_index = 0;
    // These point into the list given to first_job, which has to stay alive and unchanged while
    // the job is used.
    std::vector<const ScriptCall*> calls{};
    std::size_t end_index = 0;   // the first item behind the job
    bool closed = false;
};

std::optional<FirstJob> first_job(const std::vector<ScriptItem>& items) {
    FirstJob job;
    while (job.open_index < items.size()) {
        const auto* call = std::get_if<ScriptCall>(&items[job.open_index]);
        if (call != nullptr && call->opcode == kOpenWorkstation) break;
        ++job.open_index;
    }
    // Without an open there is no job, and the callers report that in their own words.
    if (job.open_index == items.size()) return std::nullopt;
    job.end_index = job.open_index + 1;
    for (; job.end_index < items.size(); ++job.end_index) {
        const auto* call = std::get_if<ScriptCall>(&items[job.end_index]);
        // A home directive inside the job is passed over here and reported by
        // note_what_is_left_out.
        if (call == nullptr) continue;
        // Leaves end_index on the next open and closed at false, so the note about calls left out
        // starts at that open.
        if (call->opcode == kOpenWorkstation) break;
        job.calls.push_back(call);
        if (call->opcode == kCloseWorkstation) {
            job.closed = true;
            // Steps over the close, so that end_index names the first item behind the job on this
            // way out too.
            ++job.end_index;
            break;
        }
    }
    return job;
}

void note_what_is_left_out(Recording& out, const std::vector<ScriptItem>& items, const FirstJob& job,
                           std::string_view script) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Tested before the position, so a home directive gets its note wherever it stands, even
        // inside or behind the job.
        if (const auto* home = std::get_if<HomeDirective>(&items[i])) {
            out.notes.push_back(note(script, home->line,
                                     "home directive not recorded: a metafile plays with the home directory of "
                                     "the player"));
        } else if (i < job.open_index) {
            out.notes.push_back(note(script, std::get<ScriptCall>(items[i]).line,
                                     "call before the first open workstation not recorded"));
        }
    }
    for (std::size_t i = job.end_index; i < items.size(); ++i) {
        if (const auto* call = std::get_if<ScriptCall>(&items[i])) {
            out.notes.push_back(note(script, call->line,
                                     "the calls from here on are not recorded: a metafile holds one job"));
            // One note at the first call behind the job speaks for the rest.
            break;
        }
    }
}

void note_what_plays_otherwise(Recording& out, const ScriptCall& open, const FirstJob& job, std::string_view script) {
    if (!has_played_first_values(open))
        out.notes.push_back(note(script, open.line,
                                 "the first values of open workstation (ints 1 to 9) are not recorded: a metafile "
                                 "plays with " + first_words_text()));
    // A close is exempt from this test, because append_ending sees to the end of a played job
    // itself.
    for (const ScriptCall* call : job.calls)
        if (call->opcode != kCloseWorkstation && is_skipped_record(call->opcode, effective_sub(*call)))
            out.notes.push_back(note(script, call->line, "recorded, but a metafile player skips this call"));
    // The note is attached to the last call, so an open with no calls behind it gets none; back()
    // needs a list that is not empty.
    if (!job.closed && !job.calls.empty())
        out.notes.push_back(note(script, job.calls.back()->line,
                                 "the job is not closed: the metafile plays with a page end and a close behind it"));
}

// An empty file gives an empty vector, which read_header then refuses for its missing mark. why
// must not be null, as the reason is written through it.
std::optional<std::vector<uint8_t>> read_file_bytes(std::string_view path, std::string* why) {
    errno = 0;
    std::ifstream in{std::string(path), std::ios::binary};
    if (!in) {
        *why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        *why = "read error";
        return std::nullopt;
    }
    return bytes;
}

// Why the bytes could not be written, if they could not.
std::optional<std::string> write_file_bytes(std::string_view path, const std::vector<uint8_t>& bytes) {
    // Reset so that the reason returned below does not come from an earlier, unrelated call.
    errno = 0;
    std::ofstream file{std::string(path), std::ios::binary | std::ios::trunc};
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the state is tested, because buffered bytes may fail only when they are
    // flushed.
    file.close();
    if (file) return std::nullopt;
    return errno != 0 ? std::strerror(errno) : "write error";
}

std::optional<std::string> job_file_fault(std::string_view name) {
    // The limit works out as 101 - 12 - 1 = 88 characters: they fill words 12 to 99 and leave word
    // 100 as the closing 0 in front of the custom size.
    if (name.empty()) return "the job file needs a name";
    if (name.size() > kLongestJobFileName)
        return "the job file name " + std::string(name) + " is longer than " + std::to_string(kLongestJobFileName) +
               " characters";
    // The name ends at a 0 word, so a NUL inside it would cut it short without a message.
    if (name.find('\0') != std::string_view::npos) return "the job file name holds a NUL byte";
    return std::nullopt;
}

}  // namespace

// ---- Reading ------------------------------------------------------------------

std::string MetafileError::message() const { return file + ":@" + std::to_string(offset) + ": error: " + what; }

bool is_metafile(std::span<const uint8_t> bytes) {
    // The size is tested first, so an empty or one-byte input is answered without touching its
    // bytes.
    return bytes.size() >= kWordBytes && bytes[0] == (kMetafileMark & 0xFF) && bytes[1] == (kMetafileMark >> 8);
}

bool is_metafile_file(std::string_view path) {
    std::ifstream in{std::string(path), std::ios::binary};
    uint8_t start[kWordBytes] = {};
    // A file that cannot be opened or holds fewer than two bytes fails this read and counts as no
    // metafile, without an error.
    if (!in.read(reinterpret_cast<char*>(start), kWordBytes)) return false;
    return is_metafile(start);
}

MetafileParse read_metafile(std::span<const uint8_t> bytes, std::string_view file_name) {
    return MetafileReader(bytes, file_name).read();
}

// ---- Coordinates ------------------------------------------------------------------

std::optional<FitMode> fit_mode_named(std::string_view name) {
    if (name == "keep") return FitMode::keep_proportions;
    if (name == "stretch") return FitMode::stretch;
    return std::nullopt;
}

namespace {

// The window the file's points live in: the header's, else what the
// coordinate flag implies.
WordRectangle effective_window(const MetafileHeader& header) {
    if (!header.window.is_unset()) return header.window;
    if (header.coordinates == Coordinates::normalised) return {0, 0, kNormalisedLargest, kNormalisedLargest};
    return header.extents;
}

// The scale stays a fraction so that a coordinate is multiplied first and rounded once at the end.
// The denominator must be above 0, as divide_rounded requires.
struct Fraction {
    int64_t numerator;
    int64_t denominator;
};

// The offset that centres a window side of `side` scaled by `scale` on an
// area side of `area`.
int64_t centring_offset(int64_t area, int64_t side, Fraction scale) {
    // Half of what the scaled side leaves free, over a common denominator so that it is rounded
    // once. Area 3000, side 1000 and scale 2/1 give (3000 - 2000) / 2 = 500.
    return divide_rounded(area * scale.denominator - side * scale.numerator, 2 * scale.denominator);
}

}  // namespace

// The window's two corners span a rectangle, whichever corner the file names
// first; the coordinate flag alone says which way y grows. A window without
// width or height (a raster file that sets neither window nor extents) leaves
// the points as they are.
CoordinateMapping::CoordinateMapping(const MetafileHeader& header, PrintableArea area, FitMode fit) {
    const WordRectangle w = effective_window(header);
    // Held in 64 bits because a window can be up to 65535 wide, and divide_rounded doubles
    // products that then exceed 32 bits.
    const int64_t left = std::min(w.x0, w.x1), right = std::max(w.x0, w.x1);
    const int64_t bottom = std::min(w.y0, w.y1), top = std::max(w.y0, w.y1);
    const int64_t width = right - left, height = top - bottom;
    // Returning here also keeps 0 out of the denominators of both scales.
    if (width == 0 || height == 0) return;
    const int64_t area_x = std::max<int64_t>(area.largest_x, 0), area_y = std::max<int64_t>(area.largest_y, 0);
    Fraction scale_x{area_x, width}, scale_y{area_y, height};
    if (fit == FitMode::keep_proportions) {
        // Compares area_x / width with area_y / height by cross multiplication, without rounding.
        // Area 2400 by 3000 and window 1000 by 1000 give 2400000 against 3000000: x is tighter,
        // both axes take 2400/1000, and y is centred with an offset of 300.
        const bool x_is_tighter = area_x * height <= area_y * width;
        scale_x = scale_y = x_is_tighter ? scale_x : scale_y;
    }
    // Device y grows downwards. If the file's y grows upwards, the axis starts at the top of the
    // window and counts backwards, so the window's top edge lands on the smallest device y.
    const bool y_up = header.coordinates == Coordinates::normalised;
    x_ = {left, 1, centring_offset(area_x, width, scale_x), scale_x.numerator, scale_x.denominator};
    y_ = {y_up ? top : bottom, y_up ? -1 : 1, centring_offset(area_y, height, scale_y), scale_y.numerator,
          scale_y.denominator};
}

namespace {

int16_t map_position(const CoordinateMapping::Axis& axis, int16_t v) {
    // With that scale and a window 0 to 1000 whose y grows upwards, y = 750 lies 250 below the top
    // and becomes 300 + 250 * 2400 / 1000 = 900.
    return held_to_word(axis.offset + divide_rounded(axis.sign * (v - axis.origin) * axis.numerator, axis.denominator));
}

int16_t map_length(const CoordinateMapping::Axis& axis, int16_t v) {
    // Only the scale applies, without origin, offset or direction, so a length keeps its sign even
    // where y is turned over.
    return held_to_word(divide_rounded(int64_t{v} * axis.numerator, axis.denominator));
}

}  // namespace

int16_t CoordinateMapping::position_x(int16_t x) const { return map_position(x_, x); }
int16_t CoordinateMapping::position_y(int16_t y) const { return map_position(y_, y); }
int16_t CoordinateMapping::length_x(int16_t length) const { return map_length(x_, length); }
int16_t CoordinateMapping::length_y(int16_t length) const { return map_length(y_, length); }

void CoordinateMapping::map_points(int16_t opcode, int16_t sub, std::vector<int16_t>& pts) const {
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
        // Recording asks point_role in the same way, so a value written as a length is read as one
        // again.
        const bool length = point_role(opcode, sub, i / 2) == PointRole::length;
        pts[i] = length ? length_x(pts[i]) : position_x(pts[i]);
        pts[i + 1] = length ? length_y(pts[i + 1]) : position_y(pts[i + 1]);
    }
}

// ---- Playing --------------------------------------------------------------------

ScriptCall metafile_open_call(const MetafileHeader& header, std::string_view job_file) {
    ScriptCall open = plain_call(0, kOpenWorkstation);
    // The table supplies words 0 to 10. The page word pushed next must land on word 11 and the
    // name on word 12, so the length of the table is part of the layout.
    open.ints.assign(std::begin(kPlayedOpenFirstWords), std::end(kPlayedOpenFirstWords));
    int page = 0;
    PageHundredths custom{};
    // If either side is 0 the file states no page, and page 0, the first listed one, is asked for.
    if (header.page_width != 0 && header.page_height != 0) {
        custom = {hundredths_of_inch(header.page_width), hundredths_of_inch(header.page_height)};
        page = listed_page(custom).value_or(kCustomPageSize);
    }
    // A custom page gives 0xFF00, stored as -256, from which high_byte gets 255 back.
    open.ints.push_back(as_word((page << 8) | kFileOutput));
    // By way of unsigned char, so a byte above 127 becomes a word from 128 to 255 and not a
    // negative one.
    for (char c : job_file) open.ints.push_back(static_cast<int16_t>(static_cast<unsigned char>(c)));
    if (page == kCustomPageSize) {
        // Zeros fill the gap between the name and word 101. The name must have passed
        // job_file_fault, or the sizes written below would overwrite its end.
        open.ints.resize(kCustomHeightWord + 1, 0);
        open.ints[kCustomWidthWord] = held_to_word(custom.width);
        open.ints[kCustomHeightWord] = held_to_word(custom.height);
    }
    return open;
}

bool is_skipped_record(int16_t opcode, int16_t sub) { return !is_played_from_recording(opcode, sub); }

bool starts_in_landscape(const ScriptCall& open, std::span<const ScriptCall> calls_after_open) {
    // Escape 27 reads word 0 of the driver's int_in, which keeps the word of
    // the last call that supplied one.
    int16_t word0 = effective_int_count(open) > 0 && !open.ints.empty() ? open.ints[0] : 0;
    bool landscape = false;
    for (const ScriptCall& call : calls_after_open) {
        const int16_t sub = effective_sub(call);
        // Only settings in front of the first other call count. A landscape escape behind that
        // call does not change the area that the points are scaled to.
        if (!is_job_setting(call.opcode, sub)) return landscape;
        // A call with a count of 0 leaves the word as it was, so a landscape escape without
        // integer words takes its value from an earlier call. A count forced by ctl on a line
        // without words reads 0.
        if (effective_int_count(call) > 0) word0 = call.ints.empty() ? 0 : call.ints[0];
        if (call.opcode == kEscape && sub == kLandscapeEscape) landscape = word0 != 0;
    }
    return landscape;
}

PrintableArea page_area(PrintableArea opened_area, bool landscape) {
    if (!landscape) return opened_area;
    // A turned page swaps its sides: 2400 by 3000 becomes 3000 by 2400. The trial open makes none
    // of the calls behind the open, so its area is the one before turning.
    return {opened_area.largest_y, opened_area.largest_x};
}

std::vector<ScriptItem> metafile_to_calls(const Metafile& file, const ScriptCall& open, PrintableArea opened_area,
                                          FitMode fit) {
    std::vector<ScriptCall> played;
    // The records are filtered before anything is mapped, because the landscape decision needs the
    // played calls and the mapping needs that decision.
    for (const MetafileRecord& record : file.records)
        if (!is_skipped_record(record.opcode, record.sub)) played.push_back(call_of_record(record));
    const PrintableArea area = page_area(opened_area, starts_in_landscape(open, played));
    const CoordinateMapping mapping(file.header, area, fit);
    std::vector<ScriptItem> items;
    // Room for the open and for the ending, which is at most two calls.
    items.reserve(played.size() + 3);
    items.emplace_back(open);
    for (ScriptCall& call : played) {
        // The record's own sub-function is enough here, because call_of_record writes no override
        // for word 5.
        mapping.map_points(call.opcode, call.sub, call.pts);
        items.emplace_back(std::move(call));
    }
    append_ending(items, file);
    return items;
}

std::string call_script_line(const ScriptCall& call) {
    std::string line = call_head(call);
    if (!call.pts.empty()) append_numbers(line, "pts", call.pts);
    append_int_words(line, call);
    for (const auto& [index, value] : call.ctl) line += " ctl " + std::to_string(index) + "=" + std::to_string(value);
    if (call.mode != 0) line += " mode " + std::to_string(call.mode);
    return line;
}

std::string dump_as_call_script(const Metafile& file, std::string_view file_name,
                                 const std::vector<ScriptItem>& calls) {
    std::string out = "# " + std::string(file_name) + " as a call script: " + header_description(file.header) +
                      ", " + plural(file.records.size(), "record", "records") + ".\n" +
                      "# Points are in device units of the page that the open below asks for.\n";
    std::size_t next_record = 0;
    for (const ScriptItem& item : calls) {
        // Expects the list that metafile_to_calls builds, which holds calls alone; std::get would
        // throw on a home directive.
        const ScriptCall& call = std::get<ScriptCall>(item);
        // Calls and records both run in ascending number, so one index moving forward is enough.
        // If record 2 of 3 is skipped, its comment is written when the call of record 3 comes up,
        // which keeps the dump in file order.
        for (; next_record < file.records.size() && file.records[next_record].number < call.line; ++next_record) {
            const MetafileRecord& record = file.records[next_record];
            if (is_skipped_record(record.opcode, record.sub)) out += skipped_record_comment(record);
        }
        out += call_script_line(call) + call_comment(call, file) + "\n";
    }
    return out;
}

std::optional<PrintableArea> printable_area_of(const ScriptCall& open, std::string_view host_home_dir,
                                               const std::optional<std::string>& home_dos_path, std::string* why) {
    const std::string home(host_home_dir);
    // The home directory is tried on a temporary object first, because this step can put a precise
    // reason into why, while a failed driver creation yields just the general message below.
    if (DosPaths paths; !paths.set_home(home, why)) return std::nullopt;
    // The handle destroys the driver on every way out of this function, so the trial open leaves
    // no driver behind.
    DriverHandle driver(zok_driver_create_host(home.c_str()), zok_driver_destroy);
    if (!driver) {
        *why = "cannot set up a driver with the home directory " + home;
        return std::nullopt;
    }
    const std::vector<uint8_t> descriptor =
        home_descriptor(home_dos_path ? *home_dos_path : "C:" + host_platform(*driver).paths().home_dos_path());
    std::vector<int16_t> int_out(kScriptArrayWords, 0);
    if (!opens(*driver, discarding_open(open), descriptor, int_out)) {
        const std::string& reason = host_platform(*driver).last_error();
        *why = "open workstation failed" + (reason.empty() ? std::string() : ": " + reason);
        return std::nullopt;
    }
    // Read only after the open succeeded; after a failure the zeros set above might still stand
    // there and pass for an area.
    return PrintableArea{int_out[0], int_out[1]};
}

// ---- Recording ---------------------------------------------------------------------

const ScriptCall* first_open_workstation(const std::vector<ScriptItem>& items) {
    for (const ScriptItem& item : items)
        if (const auto* call = std::get_if<ScriptCall>(&item); call != nullptr && call->opcode == kOpenWorkstation)
            return call;
    // Null tells the caller that there is no job. Any other result points into items and is valid
    // as long as that list is.
    return nullptr;
}

std::optional<std::string> home_before_first_open(const std::vector<ScriptItem>& items) {
    std::optional<std::string> home;
    for (const ScriptItem& item : items) {
        // A later directive replaces an earlier one, and the loop ends at the open, so the result
        // is the home directory in force for it.
        if (const auto* directive = std::get_if<HomeDirective>(&item)) home = directive->dos_path;
        const auto* call = std::get_if<ScriptCall>(&item);
        if (call != nullptr && call->opcode == kOpenWorkstation) break;
    }
    return home;
}

Recording record_metafile(const std::vector<ScriptItem>& items, PrintableArea opened_area, Coordinates coordinates,
                          std::string_view script_name) {
    Recording out;
    const std::optional<FirstJob> job = first_job(items);
    if (!job) {
        out.error = std::string(script_name) + ": error: the script opens no workstation: a metafile records one job";
        return out;
    }
    const ScriptCall& open = std::get<ScriptCall>(items[job->open_index]);
    // Notes do not stop the recording; a missing open workstation is the one case here that sets
    // error.
    note_what_is_left_out(out, items, *job, script_name);
    note_what_plays_otherwise(out, open, *job, script_name);

    std::vector<ScriptCall> calls;
    // Copied because starts_in_landscape wants the calls in one contiguous span, while the job
    // holds pointers to scattered items.
    for (const ScriptCall* call : job->calls) calls.push_back(*call);
    const PrintableArea area = page_area(opened_area, starts_in_landscape(open, calls));
    // The area is turned for landscape but the page size is that of the open. The landscape escape
    // is itself among the calls recorded, so the header gives the page as it was before turning.
    put_header(out.bytes, recorded_header(area, coordinates, page_of_open(open)));
    const RecordedScale scale(area, coordinates);
    for (const ScriptCall& call : calls) put_record(out.bytes, call, scale);
    // Written even for a job without calls, since read_records refuses a file that ends without
    // it.
    put_word(out.bytes, kMetafileMark);
    return out;
}

// ---- What zokps needs -------------------------------------------------------------

std::string default_job_file(std::string_view metafile_label) {
    // Searching backwards from position 0 looks at the start alone, so this is a test for the
    // prefix.
    if (metafile_label.empty() || metafile_label.rfind(kStandardInputLabelStart, 0) == 0) return kNamelessJobFile;
    // Directories and the last extension go: a label of a/plan.v2.bin gives plan.v2 and thus
    // plan.v2.ps. A label that ends in a slash has no stem and takes the fixed name.
    const std::string stem = std::filesystem::path(metafile_label).stem().string();
    if (stem.empty()) return kNamelessJobFile;
    return stem + kJobFileExtension;
}

LoadedMetafile load_metafile(std::span<const uint8_t> bytes, std::string_view label, const MetafileSettings& settings) {
    LoadedMetafile out;
    const MetafileParse parsed = read_metafile(bytes, label);
    if (!parsed.ok()) {
        out.errors.push_back(parsed.error->message());
        return out;
    }
    // The name is settled and checked before the open call is built, because it becomes part of
    // that call's integer words.
    const std::string job_file = settings.job_file.value_or(default_job_file(label));
    if (const std::optional<std::string> fault = job_file_fault(job_file)) {
        out.errors.push_back(std::string(label) + ": error: " + *fault);
        return out;
    }
    const ScriptCall open = metafile_open_call(parsed.metafile.header, job_file);
    std::string why;
    // The same open serves for the trial and for playing, so the points are scaled to the page
    // that the job will ask for. No DOS path is passed, so the driver's own home directory is
    // used.
    const std::optional<PrintableArea> area = printable_area_of(open, settings.host_home_dir, std::nullopt, &why);
    if (!area) {
        out.errors.push_back(std::string(label) + ": error: cannot learn the printable area of the page: " + why);
        return out;
    }
    out.calls = metafile_to_calls(parsed.metafile, open, *area, settings.fit);
    // Made from the mapped calls and not from the records, so the text shows the device
    // coordinates that are played.
    out.dump = dump_as_call_script(parsed.metafile, label, out.calls);
    return out;
}

LoadedMetafile load_metafile_file(std::string_view path, const MetafileSettings& settings) {
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = read_file_bytes(path, &why);
    if (!bytes) return {{}, {}, {std::string(path) + ": error: cannot read: " + why}};
    return load_metafile(*bytes, path, settings);
}

RecordOutcome record_script_to_file(const std::vector<ScriptItem>& items, std::string_view script_label,
                                    std::string_view host_home_dir, Coordinates coordinates,
                                    std::string_view metafile_path) {
    RecordOutcome outcome;
    // Looked up before record_metafile makes its own check, because the trial open needs this call
    // first.
    const ScriptCall* open = first_open_workstation(items);
    if (open == nullptr) {
        outcome.messages.push_back(std::string(script_label) +
                                   ": error: the script opens no workstation: a metafile records one job");
        return outcome;
    }
    std::string why;
    // Opened with the home directive that precedes the open in the script, although the metafile
    // itself does not keep that directive.
    const std::optional<PrintableArea> area =
        printable_area_of(*open, host_home_dir, home_before_first_open(items), &why);
    if (!area) {
        outcome.messages.push_back(std::string(script_label) + ":" + std::to_string(open->line) +
                                   ": error: cannot learn the printable area of the page: " + why);
        return outcome;
    }
    Recording recording = record_metafile(items, *area, coordinates, script_label);
    // Taken over before the error is looked at, so the notes reach the caller in either case.
    outcome.messages = std::move(recording.notes);
    if (recording.error) {
        outcome.messages.push_back(*recording.error);
        return outcome;
    }
    // The file is touched only once the whole recording stands in memory, so a script that fails
    // earlier leaves an existing file at that path unchanged.
    if (const std::optional<std::string> fault = write_file_bytes(metafile_path, recording.bytes)) {
        outcome.messages.push_back("zokps: cannot write the metafile " + std::string(metafile_path) + ": " + *fault);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

}  // namespace zok::host
