/*
 * Turns a metafile into the calls that play it: an open workstation built from the header, the
 * played records with their points mapped to the page, and an ending. load_metafile() leads
 * through the steps in a fixed order, since the open needs the job file name, the printable area
 * needs the open, and the mapping needs the area. Each call carries its record's number as its
 * line, with 0 for the open, and the dump relies on these numbers to set calls and records side by
 * side. A step that fails leaves an error message and no calls.
 */
#include "host/metafile_player.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <utility>

#include "driver/operations.h"
#include "host/call_script_writer.h"
#include "host/call_words.h"
#include "host/file_bytes.h"
#include "host/open_page.h"
#include "host/operation_names.h"
#include "host/printable_area.h"

namespace zok::host {

namespace {

constexpr int16_t kOpenWorkstation = number(Op::open_workstation);
constexpr int16_t kCloseWorkstation = number(Op::close_workstation);
constexpr int16_t kEscape = number(Op::escape);
constexpr int16_t kPageEndEscape = number(Escape::page_end);
constexpr int16_t kLandscapeEscape = number(Escape::set_landscape);

// The job file name ends before word 101 with at least one 0 word behind it.
constexpr std::size_t kLongestJobFileName = kCustomWidthWord - kJobFileWord - 1;

constexpr const char* kStandardInputLabelStart = "<";
constexpr const char* kJobFileExtension = ".ps";
constexpr const char* kNamelessJobFile = "metafile.ps";

// A record as a call line, before its points are mapped. A count beyond what
// a line may supply is passed on through ctl.
ScriptCall call_of_record(const MetafileRecord& record) {
    // The record number takes the place of a script line; dump_as_call_script() and call_comment()
    // find the record by it.
    ScriptCall call = plain_call(record.number, record.opcode, record.sub);
    // A nonzero sub-function marks itself as given, even where plain_call() did not set the flag.
    call.has_sub = call.has_sub || record.sub != 0;
    call.pts.assign(record.pts.begin(), record.pts.begin() + std::min(record.pts.size(), kScriptArrayWords));
    call.ints.assign(record.ints.begin(), record.ints.begin() + std::min(record.ints.size(), kScriptArrayWords));
    // The words were cut to the array size above, but the count handed on is the record's full
    // one. It counts points, two words each, while the integer count below counts words.
    // CallerArrays::load() applies ctl overrides last, over the counts it takes from the shortened
    // vectors.
    if (record.pts.size() > kScriptArrayWords)
        call.ctl.emplace_back(kPointCountWord, as_word(static_cast<int64_t>(record.point_count())));
    if (record.ints.size() > kScriptArrayWords)
        call.ctl.emplace_back(kIntCountWord, as_word(static_cast<int64_t>(record.ints.size())));
    return call;
}

// A file whose last record is a close gets one close under that record's number. Any other file,
// one without records included, gets a page end and then a close, both under end_number(), which
// call_comment() recognises as the player's own.
void append_ending(std::vector<ScriptItem>& items, const Metafile& file) {
    if (!file.records.empty() && file.records.back().opcode == kCloseWorkstation) {
        items.emplace_back(plain_call(file.records.back().number, kCloseWorkstation));
        return;
    }
    items.emplace_back(plain_call(file.end_number(), kEscape, kPageEndEscape));
    items.emplace_back(plain_call(file.end_number(), kCloseWorkstation));
}

std::string rectangle_text(const WordRectangle& r) {
    return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1);
}

std::string header_description(const MetafileHeader& header) {
    std::string text = header.coordinates == Coordinates::raster ? "raster coordinates (y down)"
                                                                  : "normalised coordinates (y up)";
    if (!header.window.is_unset()) {
        text += ", window " + rectangle_text(header.window);
    } else if (header.coordinates == Coordinates::raster) {
        text += ", no window: the extents " + rectangle_text(header.extents);
    } else {
        text += ", no window: 0..32767 both ways";
    }
    // Both sizes must be nonzero, the same condition under which metafile_open_call() asks for a
    // page size.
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

// Tells the origin of a call by its line alone, so 0 and end_number() must stay reserved for the
// calls the player adds.
std::string call_comment(const ScriptCall& call, const Metafile& file) {
    if (call.line == 0) return "  # the player's own open workstation";
    if (call.line == file.end_number()) return "  # the player's own ending";
    if (call.opcode == kCloseWorkstation) return "  # record " + std::to_string(call.line) + ", the file's close";
    return "  # record " + std::to_string(call.line);
}

// Returns the reason a name cannot go into the open call, or nothing when it can. A NUL is refused
// because the name is stored one character per word and ends at the first 0 word.
std::optional<std::string> job_file_fault(std::string_view name) {
    if (name.empty()) return "the job file needs a name";
    if (name.size() > kLongestJobFileName)
        return "the job file name " + std::string(name) + " is longer than " + std::to_string(kLongestJobFileName) +
               " characters";
    if (name.find('\0') != std::string_view::npos) return "the job file name holds a NUL byte";
    return std::nullopt;
}

}  // namespace

// Expects a name that job_file_fault() accepts: a longer one would run into the custom size words,
// and nothing here checks it.
ScriptCall metafile_open_call(const MetafileHeader& header, std::string_view job_file) {
    ScriptCall open = plain_call(0, kOpenWorkstation);
    open.ints.assign(std::begin(kPlayedOpenFirstWords), std::end(kPlayedOpenFirstWords));
    int page = 0;
    PageHundredths custom{};
    if (header.page_width != 0 && header.page_height != 0) {
        custom = {hundredths_of_inch(header.page_width), hundredths_of_inch(header.page_height)};
        // Without a page size in the header, page stays 0. Otherwise a listed page is preferred,
        // and a size that is not listed goes out as custom. A width of 2100 tenths of a millimetre
        // is about 826.8 hundredths of an inch.
        page = listed_page(custom).value_or(kCustomPageSize);
    }
    // The page sits in the high byte above the output kind: page 3 contributes 0x0300.
    open.ints.push_back(as_word((page << 8) | kFileOutput));
    // Through unsigned char, so that a byte such as 0xE9 becomes 233 and not a negative word.
    for (char c : job_file) open.ints.push_back(static_cast<int16_t>(static_cast<unsigned char>(c)));
    if (page == kCustomPageSize) {
        // The zeros filled in between the name and the width word also end the name.
        open.ints.resize(kCustomHeightWord + 1, 0);
        open.ints[kCustomWidthWord] = held_to_word(custom.width);
        open.ints[kCustomHeightWord] = held_to_word(custom.height);
    }
    return open;
}

// metafile_to_calls() and the dump both ask this, so that the records left out of the calls are
// the ones the dump lists as not played.
bool is_skipped_record(int16_t opcode, int16_t sub) { return !is_played_from_recording(opcode, sub); }

bool starts_in_landscape(const ScriptCall& open, std::span<const ScriptCall> calls_after_open) {
    // Escape 27 reads word 0 of the driver's int_in, which keeps the word of
    // the last call that supplied one.
    int16_t word0 = effective_int_count(open) > 0 && !open.ints.empty() ? open.ints[0] : 0;
    bool landscape = false;
    for (const ScriptCall& call : calls_after_open) {
        const int16_t sub = effective_sub(call);
        // Only the settings ahead of the first other call count; a landscape escape behind it no
        // longer changes the answer.
        if (!is_job_setting(call.opcode, sub)) return landscape;
        // Taken before the escape is looked at, so that an escape supplying its own word uses it.
        // One that supplies none uses the word left by an earlier call: after an open whose first
        // word is 1, a bare escape 27 means landscape. A count raised through ctl with no words
        // given reads as 0.
        if (effective_int_count(call) > 0) word0 = call.ints.empty() ? 0 : call.ints[0];
        if (call.opcode == kEscape && sub == kLandscapeEscape) landscape = word0 != 0;
    }
    return landscape;
}

std::vector<ScriptItem> metafile_to_calls(const Metafile& file, const ScriptCall& open, PrintableArea opened_area,
                                          FitMode fit) {
    // The records are gathered unmapped first, because the orientation is known only from the
    // leading calls, and the mapping needs the area in that orientation.
    std::vector<ScriptCall> played;
    for (const MetafileRecord& record : file.records)
        if (!is_skipped_record(record.opcode, record.sub)) played.push_back(call_of_record(record));
    const PrintableArea area = page_area(opened_area, starts_in_landscape(open, played));
    const CoordinateMapping mapping(file.header, area, fit);
    std::vector<ScriptItem> items;
    // Room for the open and an ending of at most two calls.
    items.reserve(played.size() + 3);
    items.emplace_back(open);
    for (ScriptCall& call : played) {
        mapping.map_points(call.opcode, call.sub, call.pts);
        items.emplace_back(std::move(call));
    }
    append_ending(items, file);
    return items;
}

std::string dump_as_call_script(const Metafile& file, std::string_view file_name,
                                 const std::vector<ScriptItem>& calls) {
    std::string out = "# " + std::string(file_name) + " as a call script: " + header_description(file.header) +
                      ", " + plural(file.records.size(), "record", "records") + ".\n" +
                      "# Points are in device units of the page that the open below asks for.\n";
    std::size_t next_record = 0;
    for (const ScriptItem& item : calls) {
        const ScriptCall& call = std::get<ScriptCall>(item);
        for (; next_record < file.records.size() && file.records[next_record].number < call.line; ++next_record) {
            const MetafileRecord& record = file.records[next_record];
            if (is_skipped_record(record.opcode, record.sub)) out += skipped_record_comment(record);
        }
        out += call_script_line(call) + call_comment(call, file) + "\n";
    }
    return out;
}

// Keeps the label's stem: "out/chart.met" gives "chart.ps". An empty label, or one that starts
// with "<", has no usable file name and gets the fixed one.
std::string default_job_file(std::string_view metafile_label) {
    if (metafile_label.empty() || metafile_label.rfind(kStandardInputLabelStart, 0) == 0) return kNamelessJobFile;
    const std::string stem = std::filesystem::path(metafile_label).stem().string();
    if (stem.empty()) return kNamelessJobFile;
    return stem + kJobFileExtension;
}

// Replaces an unsuitable name whole and does not repair it: "my chart.ps" becomes "metafile.ps".
// Length is left to job_file_fault().
std::string dos_job_file(std::string_view host_job_file) {
    // No drive, no directory, no blank: nothing DOS would read as more than a
    // name in the current directory.
    const bool plain = !host_job_file.empty() &&
                       std::all_of(host_job_file.begin(), host_job_file.end(), [](char c) {
                           // isalnum() is undefined for negative values, hence the cast.
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                       });
    return plain ? std::string(host_job_file) : kNamelessJobFile;
}

LoadedMetafile load_metafile(std::span<const uint8_t> bytes, std::string_view label, const MetafileSettings& settings) {
    LoadedMetafile out;
    const MetafileParse parsed = read_metafile(bytes, label);
    if (!parsed.ok()) {
        out.errors.push_back(parsed.error->message());
        return out;
    }
    // A name from the settings is used as it stands; only the name derived from the label goes
    // through dos_job_file().
    const std::string job_file = settings.job_file.value_or(dos_job_file(default_job_file(label)));
    if (const std::optional<std::string> fault = job_file_fault(job_file)) {
        out.errors.push_back(std::string(label) + ": error: " + *fault);
        return out;
    }
    const ScriptCall open = metafile_open_call(parsed.metafile.header, job_file);
    std::string why;
    // Asked with the very open call that is played below, so that the points are mapped to the
    // page that call requests.
    const std::optional<PrintableArea> area = printable_area_of(open, settings.host_home_dir, std::nullopt, &why);
    if (!area) {
        out.errors.push_back(std::string(label) + ": error: cannot learn the printable area of the page: " + why);
        return out;
    }
    out.calls = metafile_to_calls(parsed.metafile, open, *area, settings.fit);
    // Made from the finished calls, so the dump shows the mapped points and not those stored in
    // the file.
    out.dump = dump_as_call_script(parsed.metafile, label, out.calls);
    return out;
}

// The path doubles as the label: it appears in the messages and supplies the default job file
// name.
LoadedMetafile load_metafile_file(std::string_view path, const MetafileSettings& settings) {
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = read_file_bytes(path, &why);
    if (!bytes) return {{}, {}, {std::string(path) + ": error: cannot read: " + why}};
    return load_metafile(*bytes, path, settings);
}

}  // namespace zok::host
