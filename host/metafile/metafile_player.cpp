/*
 * Turns a metafile's records into the calls that play them: an open workstation call built from
 * the header, the played records with their points mapped, and the closing calls. The first pass
 * surveys the records, because the mapping needs the page's orientation before it can convert the
 * first point. After a rewind, MetafileCalls gives the calls out one at a time. PreparedMetafile
 * joins both steps over a reader, and its Records class checks each later pass against sums kept
 * from the first. The dump is written from the same call sequence, so it shows what playing would
 * give.
 */
#include "host/metafile/metafile_player.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <utility>

#include "driver/operations.h"
#include "host/script/call_script_writer.h"
#include "host/script/call_words.h"
#include "host/file_bytes.h"
#include "host/play/open_page.h"
#include "host/script/operation_names.h"
#include "host/play/printable_area.h"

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

// A record as a call line, before its points are mapped, on the storage of
// the last one. A count beyond what a line may supply is passed on through
// ctl.
void call_of_record(const MetafileRecord& record, ScriptCall& call) {
    call.line = record.number;
    call.opcode = record.opcode;
    call.sub = record.sub;
    // A sub number other than 0 is kept even for an opcode that has no sub functions.
    call.has_sub = has_sub_functions(record.opcode) || record.sub != 0;
    call.mode = 0;
    call.pts.assign(record.pts.begin(), record.pts.begin() + std::min(record.pts.size(), kScriptArrayWords));
    call.ints.assign(record.ints.begin(), record.ints.begin() + std::min(record.ints.size(), kScriptArrayWords));
    call.ctl.clear();
    // This count is in points, while the one for ints below is in words. Both are the record's
    // full counts, taken before the cut to kScriptArrayWords.
    if (record.pts.size() > kScriptArrayWords)
        call.ctl.emplace_back(ZOK_CONTROL_POINTS_IN, as_word(static_cast<int64_t>(record.point_count())));
    if (record.ints.size() > kScriptArrayWords)
        call.ctl.emplace_back(ZOK_CONTROL_WORDS_IN, as_word(static_cast<int64_t>(record.ints.size())));
}

// The closing call from next_ending takes this record's number and stands for it, so the record
// must not also be reported as skipped. The test relies on records being numbered from 1 without
// gaps.
bool is_final_close(const MetafileRecord& record, const MetafileSurvey& survey) {
    return record.number == survey.records && record.opcode == kCloseWorkstation;
}

// The records of a file held in memory.
class RecordList final : public MetafileRecords {
public:
    // Keeps a reference, so the vector must outlive the list and stay unchanged while pointers
    // from next are in use.
    explicit RecordList(const std::vector<MetafileRecord>& records) : records_(records) {}
    const MetafileRecord* next() override { return next_ < records_.size() ? &records_[next_++] : nullptr; }
    void rewind() override { next_ = 0; }

private:
    const std::vector<MetafileRecord>& records_;
    std::size_t next_ = 0;
};

std::string rectangle_text(const WordRectangle& r) {
    return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1);
}

std::string header_description(const MetafileHeader& header) {
    std::string text = header.coordinates == Coordinates::raster ? "raster coordinates (y down)"
                                                                  : "normalised coordinates (y up)";
    // These cases follow the choice of window in the mapping: the header's window first, then the
    // extents for raster coordinates or the full range for normalised ones.
    if (!header.window.is_unset()) {
        text += ", window " + rectangle_text(header.window);
    } else if (header.coordinates == Coordinates::raster) {
        text += ", no window: the extents " + rectangle_text(header.extents);
    } else {
        text += ", no window: 0..32767 both ways";
    }
    if (header.page_width != 0 && header.page_height != 0) {
        text += ", page " + std::to_string(header.page_width) + " x " + std::to_string(header.page_height) +
                " tenths of a millimetre";
    }
    return text;
}

std::string skipped_record_comment(const MetafileRecord& record) {
    // Escapes are told apart by their sub number, other records by the operation's name; an opcode
    // without a name is shown as plain "opcode".
    std::string what = record.opcode == kEscape ? "escape " + std::to_string(record.sub)
                                                : std::string(operation_name_of(record.opcode).value_or("opcode"));
    return "# record " + std::to_string(record.number) + " (" + what + ") not played: it belongs to the recording\n";
}

// Tells the player's own calls from the file's by number: 0 is the open, one past the last record
// is the added ending. In a file of 5 records, a close numbered 5 is the file's and a close
// numbered 6 is the player's.
std::string call_comment(const ScriptCall& call, int end_number) {
    if (call.line == 0) return "  # the player's own open workstation";
    if (call.line == end_number) return "  # the player's own ending";
    if (call.opcode == kCloseWorkstation) return "  # record " + std::to_string(call.line) + ", the file's close";
    return "  # record " + std::to_string(call.line);
}

std::string dump_heading(const MetafileHeader& header, std::string_view file_name, std::size_t records) {
    return "# " + std::string(file_name) + " as a call script: " + header_description(header) + ", " +
           plural(records, "record", "records") + ".\n" +
           "# Points are in device units of the page that the open below asks for.\n";
}

std::optional<std::string> job_file_fault(std::string_view name) {
    if (name.empty()) return "the job file needs a name";
    if (name.size() > kLongestJobFileName)
        return "the job file name " + std::string(name) + " is longer than " + std::to_string(kLongestJobFileName) +
               " characters";
    // The name is ended by a 0 word in the open call, so a NUL inside it would cut it short.
    if (name.find('\0') != std::string_view::npos) return "the job file name holds a NUL byte";
    return std::nullopt;
}

}  // namespace

ScriptCall metafile_open_call(const MetafileHeader& header, std::string_view job_file) {
    ScriptCall open = plain_call(0, kOpenWorkstation);
    open.ints.assign(std::begin(kPlayedOpenFirstWords), std::end(kPlayedOpenFirstWords));
    // Page 0 stays when the header lacks a width or a height. A size that is in the list gets its
    // number there, any other becomes a custom page with its measures in words of their own.
    int page = 0;
    PageHundredths custom{};
    if (header.page_width != 0 && header.page_height != 0) {
        custom = {hundredths_of_inch(header.page_width), hundredths_of_inch(header.page_height)};
        page = listed_page(custom).value_or(kCustomPageSize);
    }
    // The page number goes in the high byte and the kind of output in the low byte: page 3 adds
    // 768 to kFileOutput.
    open.ints.push_back(as_word((page << 8) | kFileOutput));
    // Going through unsigned char keeps bytes above 127 positive: 0xE4 becomes 228, not -28.
    for (char c : job_file) open.ints.push_back(static_cast<int16_t>(static_cast<unsigned char>(c)));
    if (page == kCustomPageSize) {
        // Fills the gap between the name and the custom size with 0 words, which also end the
        // name. It must come after the name has been appended, since the two words below are set
        // by fixed index.
        open.ints.resize(kCustomHeightWord + 1, 0);
        open.ints[kCustomWidthWord] = held_to_word(custom.width);
        open.ints[kCustomHeightWord] = held_to_word(custom.height);
    }
    return open;
}

bool is_skipped_record(int16_t opcode, int16_t sub) { return !is_played_from_recording(opcode, sub); }

LandscapeWatch::LandscapeWatch(const ScriptCall& open)
    // Escape 27 reads word 0 of the driver's int_in, which keeps the word of
    // the last call that supplied one.
    : word0_(effective_int_count(open) > 0 && !open.ints.empty() ? open.ints[0] : 0) {}

// Follows the job settings that come directly after the open. The first call of another kind
// settles the result, so a landscape escape after it changes nothing.
void LandscapeWatch::see(const ScriptCall& call) {
    if (settings_over_) return;
    const int16_t sub = effective_sub(call);
    if (!is_job_setting(call.opcode, sub)) {
        settings_over_ = true;
        return;
    }
    // Must come before the escape is looked at, since the escape may supply the word itself. If it
    // supplies none, the word left by an earlier setting or by the open decides. A count announced
    // without any ints reads as 0.
    if (effective_int_count(call) > 0) word0_ = call.ints.empty() ? 0 : call.ints[0];
    if (call.opcode == kEscape && sub == kLandscapeEscape) landscape_ = word0_ != 0;
}

// Applies to a list of calls the same rule that survey_metafile applies to records, so both find
// the same orientation.
bool starts_in_landscape(const ScriptCall& open, std::span<const ScriptCall> calls_after_open) {
    LandscapeWatch watch(open);
    for (const ScriptCall& call : calls_after_open) watch.see(call);
    return watch.landscape();
}

// Reads to the end even when the orientation is settled, because the count and the last opcode
// depend on the whole file. A fault looks like the end here, so the caller must ask the source for
// one before it uses the survey.
MetafileSurvey survey_metafile(MetafileRecords& records, const ScriptCall& open) {
    MetafileSurvey survey;
    LandscapeWatch watch(open);
    ScriptCall call;
    while (const MetafileRecord* record = records.next()) {
        ++survey.records;
        // Set before the skip below, so that a closing record counts as the last one even if it is
        // not played.
        survey.last_opcode = record->opcode;
        // Skipped records are not sent to the driver, so they neither change word 0 nor end the
        // run of settings.
        if (watch.settled() || is_skipped_record(record->opcode, record->sub)) continue;
        call_of_record(*record, call);
        watch.see(call);
    }
    survey.landscape = watch.landscape();
    return survey;
}

// The survey must be complete, as its orientation fixes the mapping for good: an opened area of
// 5000 by 7000 is mapped onto as 7000 by 5000 in landscape. The records must stand at their start,
// for nothing is rewound here.
MetafileCalls::MetafileCalls(MetafileRecords& records, const MetafileHeader& header, const MetafileSurvey& survey,
                             const ScriptCall& open, PrintableArea opened_area, FitMode fit)
    : records_(records),
      survey_(survey),
      open_(open),
      mapping_(header, page_area(opened_area, survey.landscape), fit) {}

// The source and the stage go back together; otherwise the open would be followed by whatever
// records were left. The listener stays as it is.
void MetafileCalls::rewind() {
    records_.rewind();
    stage_ = Stage::open;
    ending_calls_given_ = 0;
}

// The item points into this object, and the next step overwrites a record's or an ending's call,
// so a caller that wants to keep a call must copy it. False is returned only once the ending has
// been given, and again on each further call until a rewind.
bool MetafileCalls::next(ScriptItemView& item) {
    item = {};
    switch (stage_) {
        case Stage::open:
            stage_ = Stage::records;
            item.call = &open_;
            return true;
        case Stage::records:
            if (next_record(item)) return true;
            // Records that stop on a fault also lead here, so the closing calls still follow. The
            // caller has to ask for the fault separately.
            stage_ = Stage::ending;
            return next_ending(item);
        case Stage::ending: return next_ending(item);
        case Stage::done: break;
    }
    return false;
}

bool MetafileCalls::next_record(ScriptItemView& item) {
    while (const MetafileRecord* record = records_.next()) {
        if (is_skipped_record(record->opcode, record->sub)) {
            if (listener_ != nullptr && !is_final_close(*record, survey_)) listener_->skipped(*record);
            continue;
        }
        call_of_record(*record, call_);
        // The points mapped are the call's own copy; the record keeps the file's coordinates.
        mapping_.map_points(call_.opcode, call_.sub, call_.pts);
        item.call = &call_;
        return true;
    }
    return false;
}

// A file whose last record is a close workstation had its page ended by that
// close, so the closing call takes its number and no page end is added.
bool MetafileCalls::next_ending(ScriptItemView& item) {
    // For a file of 10 records without a close at its end, a page end and a close follow, both
    // numbered 11. If record 10 is a close, a single close numbered 10 follows.
    const bool closed_by_file = survey_.records > 0 && survey_.last_opcode == kCloseWorkstation;
    const int end_number = survey_.records + 1;
    const int calls = closed_by_file ? 1 : 2;
    if (ending_calls_given_ >= calls) {
        stage_ = Stage::done;
        return false;
    }
    const bool page_end = !closed_by_file && ending_calls_given_ == 0;
    call_ = page_end ? plain_call(end_number, kEscape, kPageEndEscape)
                     : plain_call(closed_by_file ? survey_.records : end_number, kCloseWorkstation);
    ++ending_calls_given_;
    item.call = &call_;
    return true;
}

std::vector<ScriptItem> metafile_to_calls(const Metafile& file, const ScriptCall& open, PrintableArea opened_area,
                                          FitMode fit) {
    RecordList records(file.records);
    const MetafileSurvey survey = survey_metafile(records, open);
    // The survey has used up the list, and MetafileCalls starts wherever the records stand.
    records.rewind();
    MetafileCalls calls(records, file.header, survey, open, opened_area, fit);
    std::vector<ScriptItem> items;
    // The three extra places are for the open, the page end and the close.
    items.reserve(file.records.size() + 3);
    ScriptItemView item;
    while (calls.next(item)) items.emplace_back(*item.call);
    return items;
}

// Expects the calls in the order metafile_to_calls gives them, each item holding a ScriptCall.
// Both lists are walked side by side by record number.
std::string dump_as_call_script(const Metafile& file, std::string_view file_name,
                                 const std::vector<ScriptItem>& calls) {
    std::string out = dump_heading(file.header, file_name, file.records.size());
    std::size_t next_record = 0;
    for (const ScriptItem& item : calls) {
        const ScriptCall& call = std::get<ScriptCall>(item);
        // Writes the skipped records that lie before this call. A file's final close has the same
        // number as the closing call, so the strict comparison keeps it from being listed as not
        // played.
        for (; next_record < file.records.size() && file.records[next_record].number < call.line; ++next_record) {
            const MetafileRecord& record = file.records[next_record];
            if (is_skipped_record(record.opcode, record.sub)) out += skipped_record_comment(record);
        }
        out += call_script_line(call) + call_comment(call, file.end_number()) + "\n";
    }
    return out;
}

// Takes the last part of the path with its final extension replaced: "art/logo.v2.gem" gives
// "logo.v2.ps". An empty label, one for standard input or a path without a file name gives the
// fixed name.
std::string default_job_file(std::string_view metafile_label) {
    if (metafile_label.empty() || metafile_label.rfind(kStandardInputLabelStart, 0) == 0) return kNamelessJobFile;
    const std::string stem = std::filesystem::path(metafile_label).stem().string();
    if (stem.empty()) return kNamelessJobFile;
    return stem + kJobFileExtension;
}

// Replaces an unsuitable name whole instead of mending it: "my logo.ps" becomes "metafile.ps"
// because of the blank. The length is not looked at here; job_file_fault does that.
std::string dos_job_file(std::string_view host_job_file) {
    // No drive, no directory, no blank: nothing DOS would read as more than a
    // name in the current directory.
    const bool plain = !host_job_file.empty() &&
                       std::all_of(host_job_file.begin(), host_job_file.end(), [](char c) {
                           // isalnum is undefined for negative values, so a char above 127 has to
                           // pass through unsigned char first.
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                       });
    return plain ? std::string(host_job_file) : kNamelessJobFile;
}

// ---- Two passes over a file ---------------------------------------------------

// The records as the reader goes through the file; a fault stops them and
// stays behind. The first pass keeps a checksum of every block of records;
// each later pass reads a block ahead and plays none of it unless it is the
// block the first pass saw, so a file changed between the passes stops
// before any record that differs is played.
class PreparedMetafile::Records final : public MetafileRecords {
public:
    // The reader is only borrowed and must outlive this object.
    explicit Records(MetafileRecordReader& reader, std::string label) : reader_(reader), label_(std::move(label)) {}

    // The first pass holds a single record, so its pointer lasts until the next call. Later passes
    // hand out records from a block that has already been checked as a whole.
    const MetafileRecord* next() override {
        if (first_pass_) return next_of_first_pass();
        if (taken_ == block_.size() && !read_checked_block()) return nullptr;
        return &block_[taken_++];
    }
    void rewind() override {
        // Stores the sum of a last block that is not full: 300 records leave two sums, for 256 and
        // 44 records. This rewind also ends the first pass for good, so that pass must have
        // reached the end of the file before it.
        if (first_pass_ && in_block_ != 0) block_sums_.push_back(sum_);
        first_pass_ = false;
        reader_.rewind();
        // Allows reading again, but the fault is kept on purpose of its reader: one met while
        // writing a dump is still there after the rewind.
        stopped_ = false;
        blocks_read_ = 0;
        block_.clear();
        taken_ = 0;
    }
    const std::optional<MetafileError>& fault() const { return fault_; }

private:
    static constexpr std::size_t kBlockRecords = 256;

    // FNV-1a over the record's words, folded into the running sum.
    static uint64_t folded(uint64_t sum, const MetafileRecord& record) {
        auto fold = [&sum](uint64_t value) {
            // Takes the bytes lowest first by shifting, so the order does not depend on the
            // machine's own byte order.
            for (int i = 0; i < 8; ++i) {
                sum ^= (value >> (8 * i)) & 0xFF;
                sum *= 1099511628211ull;
            }
        };
        fold(static_cast<uint64_t>(record.offset));
        // The casts to 16 bits stop a negative opcode from spreading ones over the sub number
        // above it. Opcode 5 with sub 2 folds as 131077.
        fold(static_cast<uint16_t>(record.opcode) | static_cast<uint64_t>(static_cast<uint16_t>(record.sub)) << 16);
        // Folding the counts tells apart records whose words are the same but divided differently,
        // such as points 1 2 with int 3 and point 1 with ints 2 3.
        fold(record.pts.size() << 32 | record.ints.size());
        for (const int16_t word : record.pts) fold(static_cast<uint16_t>(word));
        for (const int16_t word : record.ints) fold(static_cast<uint16_t>(word));
        return sum;
    }

    // After the end or a fault the reader is not asked again until a rewind. Both give false, and
    // only fault_ tells them apart.
    bool read_one(MetafileRecord& record) {
        if (stopped_) return false;
        const MetafileRecordReader::Step step = reader_.next(record);
        if (step == MetafileRecordReader::Step::record) return true;
        stopped_ = true;
        if (step == MetafileRecordReader::Step::fault) fault_ = reader_.error();
        return false;
    }

    const MetafileRecord* next_of_first_pass() {
        if (!read_one(record_)) return nullptr;
        // Each block starts from the same value, as in read_checked_block, so a later pass can
        // compare one block without the sums before it.
        sum_ = folded(in_block_ == 0 ? kSumStart : sum_, record_);
        if (++in_block_ == kBlockRecords) {
            block_sums_.push_back(sum_);
            in_block_ = 0;
        }
        return &record_;
    }

    // The next block, checked against the first pass; false at the end or
    // when it differs (a fault then).
    bool read_checked_block() {
        block_.resize(kBlockRecords);
        std::size_t got = 0;
        uint64_t sum = kSumStart;
        while (got < kBlockRecords && read_one(block_[got])) sum = folded(sum, block_[got++]);
        // A short block is cut to what was read, so next cannot hand out records left from the
        // block before.
        block_.resize(got);
        taken_ = 0;
        const bool known = blocks_read_ < block_sums_.size();
        // No records and no sum left means that this pass ends where the first did, or that both
        // are empty: a normal end.
        if (got == 0 && !known) return false;
        // Covers three differences: more records than before, fewer, and a changed block. If 256
        // records were checked and there are now 257, the second block has no sum; if 300 were
        // checked and 256 remain, the second sum has no records.
        if (!known || got == 0 || block_sums_[blocks_read_] != sum) {
            // The place reported is the start of the block, so the first record that differs may
            // lie up to 255 records further on.
            const std::size_t at = got != 0 ? block_.front().offset : 0;
            fault_ = MetafileError{label_, at, "the records from here on differ from those checked"};
            stopped_ = true;
            block_.clear();
            return false;
        }
        ++blocks_read_;
        return true;
    }

    static constexpr uint64_t kSumStart = 14695981039346656037ull;
    MetafileRecordReader& reader_;
    std::string label_;
    MetafileRecord record_;
    bool stopped_ = false;
    std::optional<MetafileError> fault_;
    bool first_pass_ = true;
    uint64_t sum_ = kSumStart;
    std::size_t in_block_ = 0;
    std::vector<uint64_t> block_sums_;
    std::size_t blocks_read_ = 0;
    std::vector<MetafileRecord> block_;
    std::size_t taken_ = 0;
};

// Defined here because destroying the records needs the complete Records class, which only this
// source file has.
PreparedMetafile::~PreparedMetafile() = default;

std::unique_ptr<PreparedMetafile> PreparedMetafile::open(std::string_view path, const MetafileSettings& settings,
                                                         std::vector<Diagnostic>* errors, std::size_t block_bytes) {
    std::string why;
    std::unique_ptr<MetafileFile> file = MetafileFile::open(path, &why, block_bytes);
    if (!file) {
        errors->push_back({Severity::error, Place::file(std::string(path)), "cannot read: " + why});
        return nullptr;
    }
    // The reference is taken before the pointer is moved from, since the order in which arguments
    // are evaluated is not fixed. The object itself stays where it is.
    MetafileBytes& bytes = *file;
    return prepare(std::move(file), bytes, path, settings, errors);
}

// The label stands in for a path in messages and supplies the default job file name.
std::unique_ptr<PreparedMetafile> PreparedMetafile::from_descriptor(int fd, std::string_view label,
                                                                    const MetafileSettings& settings,
                                                                    std::vector<Diagnostic>* errors) {
    std::string why;
    std::unique_ptr<MetafileFile> file = MetafileFile::from_descriptor(fd, &why);
    if (!file) {
        errors->push_back({Severity::error, Place::file(std::string(label)), "cannot read: " + why});
        return nullptr;
    }
    MetafileBytes& bytes = *file;
    return prepare(std::move(file), bytes, label, settings, errors);
}

std::unique_ptr<PreparedMetafile> PreparedMetafile::from_bytes(std::span<const uint8_t> bytes, std::string_view label,
                                                               const MetafileSettings& settings,
                                                               std::vector<Diagnostic>* errors) {
    auto memory = std::make_unique<MetafileMemory>(bytes);
    MetafileBytes& held = *memory;
    return prepare(std::move(memory), held, label, settings, errors);
}

// Runs the first pass and builds the calls. On failure it adds one diagnostic and returns null, so
// a caller that gets an object has a file whose records were read through once without a fault.
std::unique_ptr<PreparedMetafile> PreparedMetafile::prepare(std::unique_ptr<MetafileBytes> owned, MetafileBytes& bytes,
                                                            std::string_view label, const MetafileSettings& settings,
                                                            std::vector<Diagnostic>* errors) {
    std::unique_ptr<PreparedMetafile> out(new PreparedMetafile());
    out->owned_bytes_ = std::move(owned);
    out->label_ = std::string(label);
    out->reader_ = std::make_unique<MetafileRecordReader>(bytes, label);
    if (!out->reader_->read_header()) {
        errors->push_back(out->reader_->error()->diagnostic());
        return nullptr;
    }
    out->header_ = out->reader_->header();
    out->records_ = std::make_unique<Records>(*out->reader_, out->label_);
    // A job file name from the settings is taken as given, without the DOS check; only the name
    // derived from the label goes through it.
    const std::string job_file = settings.job_file.value_or(dos_job_file(default_job_file(label)));
    const std::optional<std::string> job_fault = job_file_fault(job_file);
    // A faulty name is left out here so that the survey can still run. A fault in the records is
    // then reported ahead of the one in the name.
    const ScriptCall open = metafile_open_call(out->header_, job_fault ? std::string() : job_file);
    out->survey_ = survey_metafile(*out->records_, open);
    // Must be asked before the survey is used, because a fault ended the survey early and its
    // counts cover only the records before it.
    if (out->records_->fault()) {
        errors->push_back(out->records_->fault()->diagnostic());
        return nullptr;
    }
    if (job_fault) {
        errors->push_back({Severity::error, Place::file(std::string(label)), *job_fault});
        return nullptr;
    }
    std::string why;
    const std::optional<PrintableArea> area = printable_area_of(open, settings.host_home_dir, std::nullopt, &why);
    if (!area) {
        errors->push_back({Severity::error, Place::file(std::string(label)),
                           "cannot learn the printable area of the page: " + why});
        return nullptr;
    }
    // Ends the first pass and stores its last sum. Without it the calls would find the records
    // used up.
    out->records_->rewind();
    out->calls_ = std::make_unique<MetafileCalls>(*out->records_, out->header_, out->survey_, open, *area, settings.fit);
    return out;
}

// A fault in the first pass makes prepare return null, so one found here arose in a later pass.
// Ask after the calls have run out, since they end in the usual way even on a fault.
std::optional<Diagnostic> PreparedMetafile::late_error() const {
    if (!records_->fault()) return std::nullopt;
    Diagnostic late = records_->fault()->diagnostic();
    late.text += " (the file changed after it was checked)";
    return late;
}

namespace {

// The dump, written line by line as the calls and the records not played
// come.
class DumpWriter final : public SkippedRecords {
public:
    DumpWriter(std::ostream& out, int end_number) : out_(out), end_number_(end_number) {}
    void skipped(const MetafileRecord& record) override { out_ << skipped_record_comment(record); }
    void call(const ScriptCall& call) { out_ << call_script_line(call) << call_comment(call, end_number_) << '\n'; }

private:
    std::ostream& out_;
    int end_number_;
};

// Without a prepared file, the result goes back with the errors already collected in it. Otherwise
// the records are read twice more, once for the dump and once for the calls, and a fault in either
// reading is added at the end.
LoadedMetafile gathered(std::unique_ptr<PreparedMetafile> prepared, LoadedMetafile out) {
    if (!prepared) return out;
    std::ostringstream dump;
    prepared->write_dump(dump);
    out.dump = dump.str();
    ScriptItemView item;
    while (prepared->calls().next(item)) out.calls.emplace_back(*item.call);
    if (const std::optional<Diagnostic> late = prepared->late_error()) out.errors.push_back(*late);
    return out;
}

}  // namespace

// Starts from the beginning and leaves the calls there again, so a position reached while playing
// is lost. Skipped records reach the writer while next looks for the following call, which puts
// their comments before that call, in file order.
void PreparedMetafile::write_dump(std::ostream& out) {
    out << dump_heading(header_, label_, static_cast<std::size_t>(survey_.records));
    DumpWriter writer(out, survey_.records + 1);
    calls_->rewind();
    calls_->listen(&writer);
    ScriptItemView item;
    while (calls_->next(item)) writer.call(*item.call);
    // The writer is a local object, so the calls must let go of it before it is destroyed.
    calls_->listen(nullptr);
    calls_->rewind();
}

LoadedMetafile load_metafile(std::span<const uint8_t> bytes, std::string_view label, const MetafileSettings& settings) {
    LoadedMetafile out;
    // Errors are written into the result before it is moved into gathered, so this has to be a
    // separate statement.
    std::unique_ptr<PreparedMetafile> prepared = PreparedMetafile::from_bytes(bytes, label, settings, &out.errors);
    return gathered(std::move(prepared), std::move(out));
}

LoadedMetafile load_metafile_file(std::string_view path, const MetafileSettings& settings) {
    LoadedMetafile out;
    std::unique_ptr<PreparedMetafile> prepared = PreparedMetafile::open(path, settings, &out.errors);
    return gathered(std::move(prepared), std::move(out));
}

}  // namespace zok::host
