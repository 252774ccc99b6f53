/*
 * Turns the first job of a call script into the bytes of a metafile: a header, one record for each
 * call behind the open workstation, and an end mark. There are two routes to the same layout. One
 * works on items held in a vector and builds the bytes in memory; the other reads a stream twice,
 * first to learn the page and collect the notes, then to write records in blocks. Both need the
 * printable area and the page's orientation before the first byte, because the header and the
 * scaling of the points depend on them. Both use the same helpers for header, records and scale,
 * so a change to the layout there reaches both, while the rules for where a job starts and ends
 * are written out separately in each.
 */
#include "host/metafile/metafile_recorder.h"

#include <algorithm>
#include <fstream>
#include <cstring>
#include <cerrno>
#include <iterator>

#include "driver/operations.h"
#include "host/script/call_words.h"
#include "host/file_bytes.h"
#include "host/metafile/metafile_player.h"
#include "host/play/open_page.h"
#include "host/play/printable_area.h"

namespace zok::host {

namespace {

constexpr int16_t kOpenWorkstation = number(Op::open_workstation);
constexpr int16_t kCloseWorkstation = number(Op::close_workstation);

// What one call line may supply for one array.
constexpr std::size_t kLargestRecordedIntCount = kScriptArrayWords;
// A point takes two words, so the limit on points is half the limit on ints.
constexpr std::size_t kLargestRecordedPointCount = kScriptArrayWords / 2;

// n / d rounded down (n ≥ 0, d > 0).
int64_t divide_down(int64_t n, int64_t d) { return n / d; }

// The low byte goes first whatever the byte order of the host: 0x1234 is written as 34 12.
void put_word(std::vector<uint8_t>& out, uint16_t word) {
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>(word >> 8));
}

// The cast keeps the bits of negative words, so -2 goes out as FE FF.
void put_words(std::vector<uint8_t>& out, std::span<const int16_t> words) {
    for (int16_t word : words) put_word(out, static_cast<uint16_t>(word));
}

void put_rectangle(std::vector<uint8_t>& out, const WordRectangle& r) {
    put_words(out, std::vector<int16_t>{r.x0, r.y0, r.x1, r.y1});
}

// Device units to the file's units: the identity for raster files; for
// normalised ones the longer side of the area becomes 0..32767, y turned over.
class RecordedScale {
public:
    // The 1 in the maximum keeps longest_ a valid divisor when both sides of the area are 0.
    RecordedScale(PrintableArea area, Coordinates coordinates)
        : normalised_(coordinates == Coordinates::normalised),
          longest_(std::max<int64_t>({area.largest_x, area.largest_y, 1})),
          top_(normalised_ ? window_side(area.largest_y) : 0) {}

    // The normalised window's side for an area side: the longer one is 32767
    // and the shorter is rounded down, so that playing the file back keeps
    // the scale of the longer side exactly.
    int16_t window_side(int64_t side) const { return held_to_word(divide_down(side * kNormalisedLargest, longest_)); }

    // The left edge is 0 in both systems, so a position in x is scaled just like a length.
    int16_t position_x(int16_t x) const { return normalised_ ? length(x) : x; }
    // Normalised y counts from the other edge. With an area of 2000 by 1500, top_ is 1500 * 32767
    // / 2000 = 24575 rounded down, so y = 0 becomes 24575.
    int16_t position_y(int16_t y) const { return normalised_ ? held_to_word(top_ - int64_t{length(y)}) : y; }
    // Scales without moving the origin. Both axes are divided by the same longest_, so proportions
    // survive: with longest_ at 2000, a length of 100 becomes 1638 in either direction.
    int16_t length(int16_t v) const {
        return normalised_ ? held_to_word(divide_rounded(int64_t{v} * kNormalisedLargest, longest_)) : v;
    }

    // Works in place on x, y pairs. The loop condition leaves a last word without a partner as it
    // is.
    void map_points(int16_t opcode, int16_t sub, std::vector<int16_t>& pts) const {
        for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
            // Some points carry sizes and not positions, depending on opcode and sub. Treating
            // such a pair as a position would turn its y over and spoil the size.
            const bool length_point = point_role(opcode, sub, i / 2) == PointRole::length;
            pts[i] = length_point ? length(pts[i]) : position_x(pts[i]);
            pts[i + 1] = length_point ? length(pts[i + 1]) : position_y(pts[i + 1]);
        }
    }

private:
    // The order of these members matters: they are initialised as declared, and top_ is computed
    // by window_side(), which already reads longest_.
    bool normalised_;
    int64_t longest_;
    int64_t top_;
};

// The area must be the one the page has after any turn to landscape, the same that the scale for
// the records is made from; otherwise window and points disagree.
MetafileHeader recorded_header(PrintableArea area, Coordinates coordinates, PageHundredths page) {
    MetafileHeader header;
    header.header_words = kRecordedHeaderWords;
    header.version = kRecordedVersion;
    header.coordinates = coordinates;
    header.page_width = static_cast<uint16_t>(tenths_of_millimetre(page.width));
    header.page_height = static_cast<uint16_t>(tenths_of_millimetre(page.height));
    if (coordinates == Coordinates::raster) {
        header.extents = {0, 0, area.largest_x, area.largest_y};
        // Raster points keep the device's y, so the window names largest_y at its first corner and
        // 0 at its second.
        header.window = {0, area.largest_y, area.largest_x, 0};
    } else {
        const RecordedScale scale(area, coordinates);
        header.extents = {0, 0, scale.window_side(area.largest_x), scale.window_side(area.largest_y)};
        // Here y is turned over in the points themselves, so the window runs the same way as the
        // extents.
        header.window = header.extents;
    }
    return header;
}

// The order of the words is the file format. The writes before the loop make fourteen words, and
// zeros fill up the rest, so that the first record starts where header_words says the header ends.
void put_header(std::vector<uint8_t>& out, const MetafileHeader& header) {
    put_word(out, kMetafileMark);
    put_word(out, header.header_words);
    put_word(out, header.version);
    put_word(out, static_cast<uint16_t>(header.coordinates));
    put_rectangle(out, header.extents);
    put_word(out, header.page_width);
    put_word(out, header.page_height);
    put_rectangle(out, header.window);
    for (std::size_t k = kMeaningfulHeaderWords; k < header.header_words; ++k) put_word(out, 0);
}

// A record is a head of four words (opcode, number of points, number of ints, sub), then the
// points, then the ints. Two points and one int make 4 + 4 + 1 = 9 words, or 18 bytes.
void put_record(std::vector<uint8_t>& out, const ScriptCall& call, const RecordedScale& scale) {
    const int16_t sub = effective_sub(call);
    // The counts are cut to the limits before anything is written, since the head must name
    // exactly the words that follow; a reader finds the next record by them.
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

Diagnostic note(std::string_view script, int line, const std::string& what) {
    return {Severity::note, Place::script(std::string(script), line), what};
}

// Placed on the script as a whole, as there is no call whose line could be named. Both routes use
// it, so they report the same words.
Diagnostic no_workstation(std::string_view script) {
    return {Severity::error, Place::file(std::string(script)),
            "the script opens no workstation: a metafile records one job"};
}

// Leaves out the first and last entries of the table, as the comparison in
// has_played_first_values() does; the note then lists just the values compared: "1 1 3 1 1 1 0 0
// 1".
std::string first_words_text() {
    std::string text;
    for (std::size_t k = 1; k + 1 < std::size(kPlayedOpenFirstWords); ++k) {
        if (k > 1) text += ' ';
        text += std::to_string(kPlayedOpenFirstWords[k]);
    }
    return text;
}

// Words 1 to 9 of open workstation: the first values of the attributes.
bool has_played_first_values(const ScriptCall& open) {
    std::vector<int16_t> ints = counted_words(open.ints, effective_int_count(open));
    // Pads a short open with zeros so the loop can index the words without a check. A word not
    // given therefore compares as 0.
    ints.resize(std::max(ints.size(), std::size(kPlayedOpenFirstWords)), 0);
    for (std::size_t k = 1; k + 1 < std::size(kPlayedOpenFirstWords); ++k)
        if (ints[k] != kPlayedOpenFirstWords[k]) return false;
    return true;
}

// The calls of the first job: behind its open workstation up to its close
// workstation (included) or up to the next open.
struct FirstJob {
    std::size_t open_index = 0;
    // These point into the item vector given to first_job(), which must outlive the job and must
    // not be resized meanwhile.
    std::vector<const ScriptCall*> calls{};
    std::size_t end_index = 0;   // the first item behind the job
    bool closed = false;
};

// Gives nothing when no item opens a workstation. For home, call, open, draw, close, call it gives
// open_index 2, the calls draw and close, end_index 5 and closed true.
std::optional<FirstJob> first_job(const std::vector<ScriptItem>& items) {
    FirstJob job;
    while (job.open_index < items.size()) {
        const auto* call = std::get_if<ScriptCall>(&items[job.open_index]);
        if (call != nullptr && call->opcode == kOpenWorkstation) break;
        ++job.open_index;
    }
    if (job.open_index == items.size()) return std::nullopt;
    job.end_index = job.open_index + 1;
    for (; job.end_index < items.size(); ++job.end_index) {
        const auto* call = std::get_if<ScriptCall>(&items[job.end_index]);
        // A home directive inside the job is passed over without ending it;
        // note_what_is_left_out() reports it.
        if (call == nullptr) continue;
        // A second open ends the job before it is added: end_index stays on it and closed stays
        // false.
        if (call->opcode == kOpenWorkstation) break;
        job.calls.push_back(call);
        if (call->opcode == kCloseWorkstation) {
            job.closed = true;
            // The break skips the loop's own increment, so the close must be stepped over here or
            // it would be reported as a call behind the job.
            ++job.end_index;
            break;
        }
    }
    return job;
}

// Home directives are noted wherever they stand, even behind the job, and these notes come before
// the one about later calls. survey_script() keeps the same order.
void note_what_is_left_out(Recording& out, const std::vector<ScriptItem>& items, const FirstJob& job,
                           std::string_view script) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto* home = std::get_if<HomeDirective>(&items[i])) {
            out.notes.push_back(note(script, home->line,
                                     "home directive not recorded: a metafile plays with the home directory of "
                                     "the player"));
        } else if (i < job.open_index) {
            // An item that is not a home directive is a call, so this std::get does not throw.
            out.notes.push_back(note(script, std::get<ScriptCall>(items[i]).line,
                                     "call before the first open workstation not recorded"));
        }
    }
    for (std::size_t i = job.end_index; i < items.size(); ++i) {
        if (const auto* call = std::get_if<ScriptCall>(&items[i])) {
            out.notes.push_back(note(script, call->line,
                                     "the calls from here on are not recorded: a metafile holds one job"));
            // One note covers the whole remainder, so only the first call behind the job is named.
            break;
        }
    }
}

void note_what_plays_otherwise(Recording& out, const ScriptCall& open, const FirstJob& job, std::string_view script) {
    if (!has_played_first_values(open))
        out.notes.push_back(note(script, open.line,
                                 "the first values of open workstation (ints 1 to 9) are not recorded: a metafile "
                                 "plays with " + first_words_text()));
    for (const ScriptCall* call : job.calls)
        if (call->opcode != kCloseWorkstation && is_skipped_record(call->opcode, effective_sub(*call)))
            out.notes.push_back(note(script, call->line, "recorded, but a metafile player skips this call"));
    // An open with nothing behind it gets no note, and the test for empty calls also guards
    // back().
    if (!job.closed && !job.calls.empty())
        out.notes.push_back(note(script, job.calls.back()->line,
                                 "the job is not closed: the metafile plays with a page end and a close behind it"));
}

}  // namespace

// The result points into items and lives no longer than they do; nullptr means that the script
// opens no workstation.
const ScriptCall* first_open_workstation(const std::vector<ScriptItem>& items) {
    for (const ScriptItem& item : items)
        if (const auto* call = std::get_if<ScriptCall>(&item); call != nullptr && call->opcode == kOpenWorkstation)
            return call;
    return nullptr;
}

// The last directive ahead of the first open wins. Directives behind that open are never reached,
// and without an open the last one of the whole script is given.
std::optional<std::string> home_before_first_open(const std::vector<ScriptItem>& items) {
    std::optional<std::string> home;
    for (const ScriptItem& item : items) {
        if (const auto* directive = std::get_if<HomeDirective>(&item)) home = directive->dos_path;
        const auto* call = std::get_if<ScriptCall>(&item);
        if (call != nullptr && call->opcode == kOpenWorkstation) break;
    }
    return home;
}

// Builds the file in memory and touches no disk. Without an open, error is set and no bytes are
// produced. opened_area is the area as the open reports it, not yet turned.
Recording record_metafile(const std::vector<ScriptItem>& items, PrintableArea opened_area, Coordinates coordinates,
                          std::string_view script_name) {
    Recording out;
    const std::optional<FirstJob> job = first_job(items);
    if (!job) {
        out.error = no_workstation(script_name);
        return out;
    }
    const ScriptCall& open = std::get<ScriptCall>(items[job->open_index]);
    note_what_is_left_out(out, items, *job, script_name);
    note_what_plays_otherwise(out, open, *job, script_name);

    std::vector<ScriptCall> calls;
    // Copied because starts_in_landscape() takes the calls side by side, while the job holds only
    // pointers.
    for (const ScriptCall* call : job->calls) calls.push_back(*call);
    // Must be settled before the header and the scale, which both take their sides from this area.
    const PrintableArea area = page_area(opened_area, starts_in_landscape(open, calls));
    put_header(out.bytes, recorded_header(area, coordinates, page_of_open(open)));
    const RecordedScale scale(area, coordinates);
    for (const ScriptCall& call : calls) put_record(out.bytes, call, scale);
    // The end mark is the same word that starts the header.
    put_word(out.bytes, kMetafileMark);
    return out;
}

namespace {

// The outcome once the metafile is written, or failed to be (fault).
RecordOutcome& finish_outcome(RecordOutcome& outcome, std::string_view metafile_path,
                              const std::optional<std::string>& fault) {
    if (fault) {
        outcome.messages.push_back(
            {Severity::error, Place::nowhere(), "cannot write the metafile " + std::string(metafile_path) + ": " + *fault});
        // Set only when the writing itself failed. The earlier returns of the callers add an error
        // message without it, so the two kinds of failure can be told apart.
        outcome.write_failed = true;
    } else {
        outcome.written = true;
    }
    return outcome;
}

}  // namespace

// The metafile is not touched until the recording is complete in memory, so a script without an
// open, or a page whose area cannot be learnt, leaves an existing file as it was.
RecordOutcome record_script_to_file(const std::vector<ScriptItem>& items, std::string_view script_label,
                                    std::string_view host_home_dir, Coordinates coordinates,
                                    std::string_view metafile_path) {
    RecordOutcome outcome;
    const ScriptCall* open = first_open_workstation(items);
    if (open == nullptr) {
        outcome.messages.push_back(no_workstation(script_label));
        return outcome;
    }
    std::string why;
    const std::optional<PrintableArea> area =
        printable_area_of(*open, host_home_dir, home_before_first_open(items), &why);
    if (!area) {
        outcome.messages.push_back({Severity::error, Place::script(std::string(script_label), open->line),
                                    "cannot learn the printable area of the page: " + why});
        return outcome;
    }
    Recording recording = record_metafile(items, *area, coordinates, script_label);
    outcome.messages = std::move(recording.notes);
    if (recording.error) {
        outcome.messages.push_back(*recording.error);
        return outcome;
    }
    return finish_outcome(outcome, metafile_path, write_file_bytes(metafile_path, recording.bytes));
}

// Holds only what record_metafile() needs: the home directives, the calls up to the end of the
// first job, and one call behind it so that the note about left out calls still has its line.
// Open, draw, close, A, B, home is kept as open, draw, close, A, home.
std::vector<ScriptItem> items_for_recording(ScriptItemSource& items) {
    std::vector<ScriptItem> kept;
    enum class Part { before_job, in_job, after_job, after_first_call } part = Part::before_job;
    ScriptItemView item;
    while (items.next(item)) {
        if (item.home != nullptr) {
            kept.emplace_back(*item.home);
            continue;
        }
        const int16_t opcode = item.call->opcode;
        // A second open ends the job and is itself the first call behind it, so the state changes
        // before the call is kept.
        if (part == Part::in_job && opcode == kOpenWorkstation) part = Part::after_job;
        if (part == Part::after_first_call) continue;
        kept.emplace_back(*item.call);
        // This test comes before the close is looked at below. The other way round, the close
        // would count as the first call behind the job and the real one would be dropped.
        if (part == Part::after_job) part = Part::after_first_call;
        if (part == Part::before_job && opcode == kOpenWorkstation) {
            part = Part::in_job;
        } else if (part == Part::in_job && opcode == kCloseWorkstation) {
            part = Part::after_job;
        }
    }
    return kept;
}

namespace {

// What the first pass over a script stream learns: the first open and the
// home in force for it, whether the job starts in landscape, and the notes,
// in the order a recording of the held items gives them.
struct StreamSurvey {
    // Held as a copy, since the second pass reads the stream again while the open is still needed.
    std::optional<ScriptCall> open;
    std::optional<std::string> home;
    bool landscape = false;
    // The notes are kept in three parts because they are found in script order but reported by
    // kind: a home directive behind the job is met after after_job is set, yet is listed before
    // it.
    std::vector<Diagnostic> left_out;      // home directives, calls before the open
    std::optional<Diagnostic> after_job;   // the first call behind the job
    std::vector<Diagnostic> plays_otherwise;
};

StreamSurvey survey_script(ScriptItemSource& items, std::string_view script) {
    StreamSurvey survey;
    enum class Part { before_job, in_job, after_job } part = Part::before_job;
    // Empty until the first open is met, because the watch is made from that call.
    std::optional<LandscapeWatch> watch;
    int last_line = 0;
    bool closed = false, any_call = false;
    ScriptItemView item;
    while (items.next(item)) {
        if (item.home != nullptr) {
            survey.left_out.push_back(note(script, item.home->line,
                                           "home directive not recorded: a metafile plays with the home directory "
                                           "of the player"));
            // Later directives are noted too, but only those ahead of the open decide the home
            // used to learn the area.
            if (part == Part::before_job) survey.home = item.home->dos_path;
            continue;
        }
        const ScriptCall& call = *item.call;
        // The second open falls straight into the branch below and becomes the call that after_job
        // names.
        if (part == Part::in_job && call.opcode == kOpenWorkstation) part = Part::after_job;
        if (part == Part::after_job) {
            if (!survey.after_job)
                survey.after_job = note(script, call.line, "the calls from here on are not recorded: a metafile holds one job");
            continue;
        }
        if (part == Part::before_job) {
            if (call.opcode != kOpenWorkstation) {
                survey.left_out.push_back(note(script, call.line, "call before the first open workstation not recorded"));
                continue;
            }
            survey.open = call;
            watch.emplace(call);
            part = Part::in_job;
            continue;
        }
        any_call = true;
        last_line = call.line;
        if (!watch->settled()) watch->see(call);
        // The close is taken first because is_skipped_record() covers it too, and it should not be
        // noted as a skipped call.
        if (call.opcode == kCloseWorkstation) {
            closed = true;
            part = Part::after_job;
        } else if (is_skipped_record(call.opcode, effective_sub(call))) {
            survey.plays_otherwise.push_back(note(script, call.line, "recorded, but a metafile player skips this call"));
        }
    }
    // Must return before the watch is read, which is still empty when no open was found.
    if (!survey.open) return survey;
    survey.landscape = watch->landscape();
    // Known since the open, but put in front here so that it precedes the notes on skipped calls,
    // as in note_what_plays_otherwise().
    if (!has_played_first_values(*survey.open))
        survey.plays_otherwise.insert(survey.plays_otherwise.begin(),
                                      note(script, survey.open->line,
                                           "the first values of open workstation (ints 1 to 9) are not recorded: a "
                                           "metafile plays with " + first_words_text()));
    if (!closed && any_call)
        survey.plays_otherwise.push_back(
            note(script, last_line, "the job is not closed: the metafile plays with a page end and a close behind it"));
    return survey;
}

// The metafile written as its records come, in blocks: a script of any size
// takes the same memory.
class MetafileWriter {
public:
    // Creating the writer empties an existing file at once, so it is made only after the checks
    // that can refuse the script. Binary mode keeps bytes that look like line ends unchanged.
    explicit MetafileWriter(std::string_view path) : file_(std::string(path), std::ios::binary | std::ios::trunc) {}
    // Callers append here directly and call flush_if_full() after a record; without that the whole
    // file would gather in memory.
    std::vector<uint8_t>& bytes() { return bytes_; }
    void flush_if_full() {
        if (bytes_.size() >= kBlockBytes) flush();
    }
    // A failed write is not reported here. The stream keeps its failed state, later writes do
    // nothing, and close() finds it.
    void flush() {
        file_.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        bytes_.clear();
    }
    // Nothing, or why the file could not be written whole.
    std::optional<std::string> close() {
        // Writes the last partial block, which never reached the limit. The state is tested after
        // the file is closed, because buffered bytes may fail only then; a file that could not be
        // opened shows up here as well.
        flush();
        file_.close();
        if (file_) return std::nullopt;
        return errno != 0 ? std::strerror(errno) : "write error";
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    std::ofstream file_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

// Two passes over the stream: the first learns the page and the notes, the
// second writes each record of the first job as it comes; nothing of the
// script is held but the call in hand.
RecordOutcome record_script_to_file(ScriptItemSource& items, std::string_view script_label,
                                    std::string_view host_home_dir, Coordinates coordinates,
                                    std::string_view metafile_path) {
    RecordOutcome outcome;
    // Reads the stream to its end, past the first job too, since home directives there still get a
    // note.
    StreamSurvey survey = survey_script(items, script_label);
    if (!survey.open) {
        outcome.messages.push_back(no_workstation(script_label));
        return outcome;
    }
    const ScriptCall& open = *survey.open;
    std::string why;
    const std::optional<PrintableArea> opened_area = printable_area_of(open, host_home_dir, survey.home, &why);
    if (!opened_area) {
        outcome.messages.push_back({Severity::error, Place::script(std::string(script_label), open.line),
                                    "cannot learn the printable area of the page: " + why});
        return outcome;
    }
    // Joined in the order the route over held items gives. When the area cannot be learnt, only
    // the error is reported and the notes are dropped.
    outcome.messages = std::move(survey.left_out);
    if (survey.after_job) outcome.messages.push_back(*survey.after_job);
    for (Diagnostic& message : survey.plays_otherwise) outcome.messages.push_back(std::move(message));

    const PrintableArea area = page_area(*opened_area, survey.landscape);
    // Cleared before the file is opened, so that close() does not take an older error number for
    // the reason of a failure.
    errno = 0;
    MetafileWriter writer(metafile_path);
    put_header(writer.bytes(), recorded_header(area, coordinates, page_of_open(open)));
    const RecordedScale scale(area, coordinates);
    // The survey has used up the stream. The source must give the same calls again, as area and
    // orientation come from the first pass.
    items.rewind();
    bool in_job = false;
    ScriptItemView item;
    while (items.next(item)) {
        if (item.call == nullptr) continue;
        const ScriptCall& call = *item.call;
        if (!in_job) {
            // The open is not written as a record: its page is already in the header, and a player
            // makes an open of its own.
            in_job = call.opcode == kOpenWorkstation;
            continue;
        }
        // Tested before writing, so a second open stays out of the file; the close below is tested
        // after writing, so it becomes the job's last record.
        if (call.opcode == kOpenWorkstation) break;
        put_record(writer.bytes(), call, scale);
        writer.flush_if_full();
        if (call.opcode == kCloseWorkstation) break;
    }
    put_word(writer.bytes(), kMetafileMark);
    return finish_outcome(outcome, metafile_path, writer.close());
}

}  // namespace zok::host
