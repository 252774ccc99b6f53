// How a metafile is played: the player opens the workstation itself (the page
// the header asks for, the job to a file), plays every record that is a
// device call, ends the page and closes. The points are mapped onto the
// printable area that open workstation reports; to learn it before the
// records play, printable_area_of() makes the same open on a driver of its
// own with the job discarded, so the real run is one plain list of calls that
// the player plays (and traces) like any script.
//
// A file is read in two passes, record by record, never held whole: the
// first checks every record (a faulty file plays nothing) and learns what the
// calls need to know beforehand (whether the page starts in landscape, how
// the file ends); the second reads the records again and hands them on, one
// call at a time, to the player or to the dump.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/call_script.h"
#include "host/metafile/metafile_format.h"
#include "host/metafile/metafile_mapping.h"
#include "host/script/script_items.h"

namespace zok::host {

// The first values that open workstation gives line type, colours, marker,
// text font, fill and so on: the environment's usual ones (the call-script
// format's example). A metafile does not hold them.
inline constexpr int16_t kPlayedOpenFirstWords[] = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2};

// The player's own open workstation for a file: the page of the header
// (word 8 and 9) when it sets one, else the default page; the job to the
// DOS file job_file in the current directory. Line 0.
ScriptCall metafile_open_call(const MetafileHeader& header, std::string_view job_file);

// Records that belong to the recording, not to the drawing: open and close
// workstation, and escapes above 31 other than 101.
bool is_skipped_record(int16_t opcode, int16_t sub);

// The calls that play the file: `open` (from metafile_open_call), every
// record that is not skipped with its points mapped (line = record number),
// then a page end and a close workstation (line = the end mark's number). A
// file whose last record is a close workstation had its page ended by that
// close, so the closing call takes its number and no page end is added.
// opened_area is what `open` reports; the points are mapped onto it, or onto
// it turned a quarter when the calls select landscape before the page starts.
// Counts above what one call line may supply are passed on with ctl.
std::vector<ScriptItem> metafile_to_calls(const Metafile& file, const ScriptCall& open, PrintableArea opened_area,
                                          FitMode fit);

// Whether the page of a job starts in landscape: escape 27 with a nonzero
// word 0 among the job settings that come before the first other call.
bool starts_in_landscape(const ScriptCall& open, std::span<const ScriptCall> calls_after_open);

// The same, learnt one call at a time.
class LandscapeWatch {
public:
    explicit LandscapeWatch(const ScriptCall& open);
    // The next call after the open; calls after the first one that is not a
    // job setting change nothing.
    void see(const ScriptCall& call);
    bool landscape() const { return landscape_; }
    // No later call can change the answer.
    bool settled() const { return settings_over_; }

private:
    int16_t word0_ = 0;
    bool settings_over_ = false;
    bool landscape_ = false;
};

// The records of a file, one at a time: from a list in memory or from a
// reader going through the file.
class MetafileRecords {
public:
    virtual ~MetafileRecords() = default;
    // The next record, nullptr at the end (or at a fault, which the source
    // keeps); the record lives until the next call.
    virtual const MetafileRecord* next() = 0;
    virtual void rewind() = 0;
};

// What the first pass learns.
struct MetafileSurvey {
    int records = 0;
    int16_t last_opcode = 0;   // of the last record, when there is one
    bool landscape = false;
};

MetafileSurvey survey_metafile(MetafileRecords& records, const ScriptCall& open);

// Told of every record that is not played, in file order, as the calls are
// handed out (the dump makes them comments). The file's own closing record,
// which the ending stands for, is not among them.
class SkippedRecords {
public:
    virtual ~SkippedRecords() = default;
    virtual void skipped(const MetafileRecord& record) = 0;
};

// The calls of metafile_to_calls, one at a time, from the records; the open
// first and the ending last. opened_area is what `open` reports.
class MetafileCalls final : public ScriptItemSource {
public:
    MetafileCalls(MetafileRecords& records, const MetafileHeader& header, const MetafileSurvey& survey,
                  const ScriptCall& open, PrintableArea opened_area, FitMode fit);

    bool next(ScriptItemView& item) override;
    void rewind() override;
    void listen(SkippedRecords* listener) { listener_ = listener; }

private:
    bool next_record(ScriptItemView& item);
    bool next_ending(ScriptItemView& item);

    MetafileRecords& records_;
    MetafileSurvey survey_;
    ScriptCall open_;
    CoordinateMapping mapping_;
    SkippedRecords* listener_ = nullptr;
    enum class Stage { open, records, ending, done } stage_ = Stage::open;
    int ending_calls_given_ = 0;
    ScriptCall call_;
};

// The file as a call script that plays the same job: the calls of
// metafile_to_calls, each marked with its record, and the skipped records as
// comments.
std::string dump_as_call_script(const Metafile& file, std::string_view file_name,
                                 const std::vector<ScriptItem>& calls);

struct MetafileSettings {
    std::string host_home_dir;
    FitMode fit = FitMode::keep_proportions;
    std::optional<std::string> job_file{};   // the DOS name; default: dos_job_file(default_job_file(label))
};

struct LoadedMetafile {
    std::vector<ScriptItem> calls{};
    std::string dump{};                   // the equivalent call script
    std::vector<Diagnostic> errors{};

    bool ok() const { return errors.empty(); }
};

// The job file of a metafile: the host file name's base with ".ps", in the
// host's current directory ("metafile.ps" when the name gives none). It is a
// host name: "C:pic.zmf" gives the file "C:pic.ps" here, never drive C:.
std::string default_job_file(std::string_view metafile_label);

// The DOS name the player's open workstation asks for (the host sends the
// job to the host file itself): the host file name when DOS reads it as a
// plain name in the current directory, else "metafile.ps".
std::string dos_job_file(std::string_view host_job_file);

// A metafile checked whole by the first pass, its printable area learnt,
// ready to be played or dumped by the second. Nothing of the file is held but
// its header and the record being read.
class PreparedMetafile {
public:
    // Reads the file at path (or held in bytes, labelled label) record by
    // record; nullptr with the messages in *errors when it cannot be played.
    static std::unique_ptr<PreparedMetafile> open(std::string_view path, const MetafileSettings& settings,
                                                  std::vector<Diagnostic>* errors,
                                                  std::size_t block_bytes = MetafileFile::kDefaultBlockBytes);
    // The file open on fd (which stays the caller's), labelled label.
    static std::unique_ptr<PreparedMetafile> from_descriptor(int fd, std::string_view label,
                                                             const MetafileSettings& settings,
                                                             std::vector<Diagnostic>* errors);
    static std::unique_ptr<PreparedMetafile> from_bytes(std::span<const uint8_t> bytes, std::string_view label,
                                                        const MetafileSettings& settings,
                                                        std::vector<Diagnostic>* errors);
    ~PreparedMetafile();

    // The calls to play (the second pass), from the first record again at
    // every rewind().
    ScriptItemSource& calls() { return *calls_; }
    // The file as a call script, written as the records are read.
    void write_dump(std::ostream& out);
    // A fault met in the second pass: the file changed after it was checked.
    std::optional<Diagnostic> late_error() const;

private:
    class Records;
    PreparedMetafile() = default;
    static std::unique_ptr<PreparedMetafile> prepare(std::unique_ptr<MetafileBytes> owned, MetafileBytes& bytes,
                                                     std::string_view label, const MetafileSettings& settings,
                                                     std::vector<Diagnostic>* errors);

    std::unique_ptr<MetafileBytes> owned_bytes_;
    std::unique_ptr<MetafileRecordReader> reader_;
    std::unique_ptr<Records> records_;
    std::unique_ptr<MetafileCalls> calls_;
    std::string label_;
    MetafileHeader header_{};
    MetafileSurvey survey_{};
};

// Reads the metafile at path (or held in bytes, labelled label), learns the
// printable area and gives the calls to play and the dump, gathered from a
// PreparedMetafile.
LoadedMetafile load_metafile(std::span<const uint8_t> bytes, std::string_view label, const MetafileSettings& settings);
LoadedMetafile load_metafile_file(std::string_view path, const MetafileSettings& settings);

}  // namespace zok::host
